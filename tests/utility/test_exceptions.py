"""The exception tree of Pellisk: bases, texts, codes and args."""

import enum
import inspect

import pytest

from velmora.base import Pellisk as P

# (class, base, docstring) in the order the module defines them
TREE = [
    ("NotImplementedAbstract", NotImplementedError, "Not implemented abstract exception"),
    ("NotImplementedYet", NotImplementedError, "Not implemented yet exception"),
    ("HalvexException", Exception, "Base class for Halvex exceptions"),
    ("NonConformIoddException", "HalvexException", "Non conform IODD exception"),
    ("IoddCollectionException", "HalvexException", "IoddCollection exception"),
    ("DriverException", "HalvexException", "Halvex driver exception"),
    ("InvalidDataException", "DriverException", "Invalid data received exception"),
    ("CouldNotOpenMasterException", "DriverException", "Could not open master driver exception"),
    ("InvalidCallException", "DriverException", "Invalid driver call exception"),
    ("MasterException", "DriverException", "Halvex master exception"),
    ("NotConnectedException", "HalvexException", "Not connected exception"),
    ("MasterNotConnectedException", "NotConnectedException", "Master not connected exception"),
    ("NotSupportedError", "DriverException", "Not supported exception"),
    ("CommunicationFailedError", "DriverException", "Communication failed exception"),
    ("MasterMalfunctionException", "DriverException", "Master malfunction exception"),
    ("CommException", "DriverException", "Communication exception"),
    ("RequestException", "DriverException", "Request exception"),
    ("PermissionDeniedException", "RequestException", "Permission denied exception"),
    ("IOLinkException", "HalvexException", "IO-Link exception"),
    ("InvalidIoddException", "HalvexException", "Invalid IODD exception"),
    (
        "NotSupportedBySimDeviceException",
        "HalvexException",
        "Function not supported by simulation device exception",
    ),
    (
        "SimNotPluggedinException",
        "HalvexException",
        "Simulation device or master not plugged in exception",
    ),
    ("NotSimulatorException", "HalvexException", "Not simulator exception"),
    (
        "NotAvailableException",
        "HalvexException",
        "Operation not available exception, check port config",
    ),
    ("NoIoLinkException", "NotAvailableException", "IO-Link not active exception"),
    ("IndexUnavailableException", "HalvexException", "Index unavailable exception."),
    ("TTimeException", "HalvexException", "TTime exception."),
    ("RecordFieldException", "HalvexException", "Record field exception."),
    ("BlockParameterException", "HalvexException", "Block parameter exception"),
    (
        "BlockParameterNotAllowedException",
        "BlockParameterException",
        "Block parameter command not allowed exception",
    ),
    (
        "BlockParameterAlreadyActiveException",
        "BlockParameterException",
        "Block parameter already active exception",
    ),
    (
        "BlockParameterWritingNotActiveException",
        "BlockParameterException",
        "Block parameter writing not active exception",
    ),
    (
        "BlockParameterReadingNotActiveException",
        "BlockParameterException",
        "Block parameter reading not active exception",
    ),
]


@pytest.mark.parametrize("name, base, doc", TREE)
def test_tree(name, base, doc):
    cls = getattr(P, name)
    base = getattr(P, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base,)
    assert cls.__doc__ == doc
    assert (cls.__module__, cls.__qualname__) == ("velmora.base.Pellisk", name)
    assert cls.__init__.__qualname__ == name + ".__init__"
    # only a docstring and a constructor
    assert set(vars(cls)) - {"__module__", "__qualname__", "__doc__", "__weakref__", "__dict__"} == {
        "__init__"
    }


def test_not_implemented_classes_escape_halvex_handlers():
    for cls in (P.NotImplementedAbstract, P.NotImplementedYet):
        with pytest.raises(NotImplementedError):
            try:
                raise cls()
            except P.HalvexException:  # pragma: no cover - must not catch
                pytest.fail("caught by HalvexException")
    assert issubclass(P.BlockParameterReadingNotActiveException, P.HalvexException)


class FakeMaster:
    def __init__(self, info, address="192.168.0.5", name="VAV-OD"):
        self._masterInfo = info
        self.address = address
        self._name = name

    def driverName(self):
        return self._name


class Iodd:
    """Device description double: resolves error texts and codes."""

    def __init__(self, error=None, truth=True):
        self.calls = []
        self._error = error
        self._truth = truth

    def __bool__(self):
        return self._truth

    def _getErrorText(self, number):
        self.calls.append(("text", number))
        return f"text for {number:#x}"

    def _getError(self, message):
        self.calls.append(("code", message))
        if self._error:
            raise self._error
        return 0x8030


NOT_SUPPORTED_NAME = '"readEvent" is not supported by this master'

# (factory, str form, code or missing)
MISSING = object()
TEXTS = [
    (lambda: P.HalvexException("m"), "m", -1),
    (lambda: P.HalvexException("m", 5), "m", 5),
    (lambda: P.HalvexException("m", True), "m", True),
    (lambda: P.HalvexException("m", None), "m", MISSING),
    (lambda: P.HalvexException("m", "7"), "m", MISSING),
    (lambda: P.DriverException("text"), "text", -1),
    (lambda: P.CommException("c"), "c", -1),
    (lambda: P.InvalidCallException("Bad call."), "Bad call. Please send us traceback for analyse.", -1),
    (lambda: P.MasterException("10.0.0.1", b"\x01\xab"), "Master Error (10.0.0.1): 01.ab", -1),
    (lambda: P.MasterException(None, b""), "Master Error (None): ", -1),
    (lambda: P.NotConnectedException(), "not connected", -1),
    (lambda: P.MasterNotConnectedException(), "Master not connected", -1),
    (lambda: P.NotSupportedError(), "Not supported by this master", -1),
    (lambda: P.NotSupportedError(name="readEvent"), NOT_SUPPORTED_NAME, -1),
    (lambda: P.NotSupportedError("own", "readEvent"), "own", -1),
    (lambda: P.NotSupportedError("", ""), "Not supported by this master", -1),
    (lambda: P.CommunicationFailedError(), "Communication failed", -1),
    (lambda: P.RequestException("r"), "r", 0),
    (lambda: P.RequestException("404 Not Found", 404), "404 Not Found", 404),
    (lambda: P.PermissionDeniedException("denied", 401), "denied", 401),
    (lambda: P.InvalidIoddException("a.xml"), 'Not a valid IODD: "a.xml"', -1),
    (lambda: P.InvalidIoddException(3), 'Not a valid IODD: "3"', -1),
    (lambda: P.NotSupportedBySimDeviceException(), "Function not supported by simulation device", -1),
    (lambda: P.SimNotPluggedinException(), "Simulation device or master not plugged in", -1),
    (lambda: P.SimNotPluggedinException("port 2"), "port 2", -1),
    (lambda: P.NotSimulatorException(), "not simulator", -1),
    (lambda: P.NotAvailableException("Process data"), "Process data not active", -1),
    (lambda: P.NoIoLinkException(), "IO-Link not active", -1),
    (lambda: P.BlockParameterNotAllowedException(), "Block parameter command not allowed", -1),
    (lambda: P.BlockParameterAlreadyActiveException(), "Block parameter already active", -1),
    (lambda: P.BlockParameterWritingNotActiveException(), "Block parameter writing not active", -1),
    (lambda: P.BlockParameterReadingNotActiveException(), "Block parameter reading not active", -1),
    (lambda: P.MasterMalfunctionException(FakeMaster({"Product Name": "BNI"})),
     'VAV-OD: master malfunction detected: "BNI" (192.168.0.5). Please restart the master.', -1),
    (lambda: P.MasterMalfunctionException(FakeMaster({})),
     'VAV-OD: master malfunction detected: "None" (192.168.0.5). Please restart the master.', -1),
    # identity not read yet: treated as an empty record
    (lambda: P.MasterMalfunctionException(FakeMaster(None)),
     'VAV-OD: master malfunction detected: "None" (192.168.0.5). Please restart the master.', -1),
]


@pytest.mark.parametrize("make, text, code", TEXTS)
def test_texts_codes_and_args(make, text, code):
    exc = make()
    assert str(exc) == text
    assert exc.message == text
    assert exc.args == (text,)
    assert repr(exc) == f"{type(exc).__name__}({text!r})"
    if code is MISSING:
        assert not hasattr(exc, "code")
    else:
        assert exc.code is code or exc.code == code


@pytest.mark.parametrize(
    "make, text",
    [
        (lambda: P.NotImplementedAbstract(), "Abstract not implemented"),
        (lambda: P.NotImplementedYet(), "Not implemented yet"),
        (lambda: P.NotImplementedYet(None), "Not implemented yet"),
        (lambda: P.NotImplementedYet(""), "Not implemented yet"),
        (lambda: P.NotImplementedYet("later"), "later"),
    ],
)
def test_not_implemented_texts(make, text):
    exc = make()
    assert (str(exc), exc.args) == (text, (text,))
    assert not hasattr(exc, "message") and not hasattr(exc, "code")


def test_message_may_be_any_value():
    payload = {"x": 1}
    exc = P.DriverException(payload)
    assert exc.message is payload and exc.args == (payload,)


def test_code_accepts_integer_enums():
    class Err(enum.IntEnum):
        BAD = 3

    assert P.HalvexException("m", Err.BAD).code is Err.BAD


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: P.NotImplementedAbstract("x"), TypeError),
        (lambda: P.NotConnectedException(1), TypeError),
        (lambda: P.BlockParameterAlreadyActiveException(None), TypeError),
        (lambda: P.DriverException(), TypeError),
        (lambda: P.HalvexException("m", code=1, extra=2), TypeError),
        (lambda: P.InvalidCallException(5), TypeError),
        (lambda: P.NotAvailableException(None), TypeError),
        (lambda: P.MasterException("a", [1, 2]), AttributeError),
        (lambda: P.PermissionDeniedException("only message"), TypeError),
    ],
)
def test_constructor_errors_are_the_interpreters(call, error):
    with pytest.raises(error):
        call()


def test_keywords_and_signatures():
    assert str(inspect.signature(P.HalvexException)) == "(message, code=-1)"
    assert str(inspect.signature(P.RequestException)) == "(message, code=0)"
    assert str(inspect.signature(P.NotSupportedError)) == "(message=None, name=None)"
    assert str(inspect.signature(P.NotImplementedYet)) == "(message='')"
    assert str(inspect.signature(P.NotConnectedException)) == "()"
    assert P.RequestException(message="m", code=3).code == 3
    assert str(P.MasterException(bytesdata=b"\x10", address="COM3")) == "Master Error (COM3): 10"


class TestIOLinkException:
    @pytest.mark.parametrize(
        "message, text, code",
        [
            (0x8011, "IO-Link error code 0x8011", 0x8011),
            ((0x80, 0x11), "IO-Link error code 0x8011", 0x8011),
            ([0x80, 0x11], "IO-Link error code 0x8011", 0x8011),
            ([0x80, 0x11, 0x99], "IO-Link error code 0x8011", 0x8011),
            (5, "IO-Link error code 0x0005", 5),
            (0x12345, "IO-Link error code 0x12345", 0x12345),
        ],
    )
    @pytest.mark.parametrize("iodd", [None, 0, Iodd(truth=False)])
    def test_code_without_iodd(self, message, text, code, iodd):
        exc = P.IOLinkException(message, iodd)
        assert (str(exc), exc.code, exc.args) == (text, code, (text,))
        if isinstance(iodd, Iodd):
            assert iodd.calls == []

    def test_code_with_iodd_takes_its_text(self):
        iodd = Iodd()
        exc = P.IOLinkException((0x80, 0x11), iodd)
        assert (str(exc), exc.code) == ("text for 0x8011", 0x8011)
        assert iodd.calls == [("text", 0x8011)]

    def test_text_with_integer_code_leaves_iodd_alone(self):
        exc = P.IOLinkException("Access denied", 0x8022)
        assert (exc.message, exc.code) == ("Access denied", 0x8022)

    def test_text_resolved_by_iodd(self):
        iodd = Iodd()
        exc = P.IOLinkException("Access denied", iodd)
        assert (exc.message, exc.code, iodd.calls) == ("Access denied", 0x8030, [("code", "Access denied")])

    def test_bytes_are_treated_as_text(self):
        iodd = Iodd()
        P.IOLinkException(b"\x80\x11", iodd)
        assert iodd.calls == [("code", b"\x80\x11")]

    def test_unknown_text_in_iodd_gives_no_code(self):
        exc = P.IOLinkException("nope", Iodd(error=P.HalvexException("unknown")))
        assert exc.code == -1

    def test_other_iodd_failures_pass_out(self):
        with pytest.raises(KeyError):
            P.IOLinkException("nope", Iodd(error=KeyError("x")))

    @pytest.mark.parametrize("code", [None, "text", 1.5])
    def test_text_without_iodd_or_integer_code(self, code):
        exc = P.IOLinkException("Access denied", code)
        assert (str(exc), exc.code) == ("Access denied", -1)

    @pytest.mark.parametrize("message, error", [((0x80,), IndexError), ([], IndexError)])
    def test_short_sequences_fail(self, message, error):
        with pytest.raises(error):
            P.IOLinkException(message, None)

    def test_unformattable_number_fails(self):
        with pytest.raises((TypeError, ValueError)):
            P.IOLinkException([0.5, 1], None)

    def test_caught_as_halvex_exception(self):
        with pytest.raises(P.HalvexException):
            raise P.IOLinkException(0x8011, None)
