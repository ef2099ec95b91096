"""ErrorHandler: texts and codes of handled errors, modes, the stack and the shared logger."""

import datetime
import inspect
import types

import pytest

from velmora.base import Pellisk as P


class Clock:
    """Stands in for the datetime module as Pellisk sees it."""

    def __init__(self):
        self.datetime = self

    def now(self):
        return datetime.datetime(2024, 5, 6, 9, 14, 3, 250000)


@pytest.fixture(autouse=True)
def clock(monkeypatch):
    monkeypatch.setattr(P, "datetime", Clock())


@pytest.fixture
def default_logger(monkeypatch):
    """The logger shared by handlers made without one; its level is restored."""
    logger = inspect.signature(P.ErrorHandler.__init__).parameters["logger"].default
    monkeypatch.setattr(logger, "_logLevel", logger._logLevel)
    return logger


def log_only():
    return P.ErrorHandler("lastError", P.Logger(1))


def test_construction(default_logger):
    h = P.ErrorHandler()
    assert vars(h) == {
        "_mode": 1,
        "maxStackLength": 100,
        "_logger": default_logger,
        "_errorStack": [],
        "_lastErrorCode": 0,
        "_lastError": "",
    }
    assert h.mode == "raise"
    assert P.ErrorHandler.__doc__ == "Halvex error handler."
    assert isinstance(default_logger, P.Logger)
    assert (default_logger._logLevel, default_logger._prefix) == (0, "")


class Coded:
    """Not an exception: carries a message and a code only."""

    def __init__(self, message, code):
        self.message, self.code = message, code


FOUR = ("f.py", 3, 4, "x = (")

# (error, errInfo, logged text, last error, last code)
CASES = [
    (Exception("boom"), None, "boom", "boom", -1),
    (Exception("boom"), "port 2", "boom", "boom", -1),  # errInfo only with a message
    (P.HalvexException("Timeout", 5), None, "Timeout (error code 5)", "Timeout", 5),
    (P.HalvexException("Timeout", 5), "port 2", "Timeout (error code 5) [port 2]", "Timeout", 5),
    (P.HalvexException("Timeout", 5), "", "Timeout (error code 5)", "Timeout", 5),
    (P.HalvexException("Timeout"), None, "Timeout", "Timeout", -1),
    (P.HalvexException("Timeout", -1), 7, "Timeout [7]", "Timeout", -1),
    (P.HalvexException("Timeout", "x"), None, "Timeout", "Timeout", -1),  # no code kept
    (Coded("m", 0), None, "m (error code 0)", "m", 0),
    (Exception("a", 1, None), None, "a 1 None", "a 1 None", -1),
    (Exception("a ", 1, "z\n"), None, "a  1 z", "a  1 z", -1),
    (Exception(), None, "", "", -1),
    (OSError(2, "No such file"), None, "No such file (2)", "No such file", -1),
    (Exception("bad", FOUR), None, 'bad: File "f.py", line 3, col 4: x = (', FOUR, -1),
    (Exception("bad", FOUR[:3]), None, "('f.py', 3, 4) (bad)", FOUR[:3], -1),
    (types.SimpleNamespace(args=["x", "y"]), None, "y (x)", "y", -1),
    (object(), "port 2", "DANGEROUS", "DANGEROUS", -1),
]


@pytest.mark.parametrize("error,info,text,last,code", CASES)
def test_texts_and_codes(capsys, error, info, text, last, code):
    h = log_only()
    assert h.handleError(error, errInfo=info) is None
    assert h.getErrorList() == [text]
    assert h.getLastError() == last
    assert h.getLastErrorCode() == code
    assert capsys.readouterr().out == f"[09:14:03.2] ERROR: {text}\n"


def test_raise_mode_reraises_the_same_object(capsys):
    h = P.ErrorHandler(logger=P.Logger(1))
    error = P.HalvexException("Timeout", 5)
    with pytest.raises(P.HalvexException) as caught:
        h.handleError(error)
    assert caught.value is error
    assert (h.getErrorList(), h.getLastError(), h.getLastErrorCode()) == (
        ["Timeout (error code 5)"],
        "Timeout",
        5,
    )
    assert capsys.readouterr().out == "[09:14:03.2] ERROR: Timeout (error code 5)\n"


@pytest.mark.parametrize(
    "mode,argument,raises",
    [
        ("raise", None, True),
        ("lastError", None, False),
        ("lastError", 1, True),
        ("raise", 2, False),
        ("raise", 0, False),
        ("raise", 5, False),
        ("raise", "raise", False),  # only the number 1 raises
    ],
)
def test_effective_mode(mode, argument, raises):
    h = P.ErrorHandler(mode, P.Logger(0))
    error = ValueError("v")
    if raises:
        with pytest.raises(ValueError) as caught:
            h.handleError(error, argument)
        assert caught.value is error
    else:
        assert h.handleError(error, argument) is None
    assert h.getErrorList() == ["v"]


def test_raising_what_is_not_an_exception():
    h = P.ErrorHandler(logger=P.Logger(0))
    with pytest.raises(TypeError, match="exceptions must derive from BaseException"):
        h.handleError(object())
    assert h.getErrorList() == ["DANGEROUS"]


def test_stack_keeps_the_last_entries():
    h = P.ErrorHandler("lastError", P.Logger(0))
    stack = h.getErrorList()
    for i in range(101):
        h.handleError(Exception(f"e{i}"))
    assert stack is h.getErrorList() is h._errorStack  # the live list
    assert stack == [f"e{i}" for i in range(1, 101)]
    # a lowered limit drops one entry per call, not down to the limit at once
    h.maxStackLength = 3
    h.handleError(Exception("last"))
    assert len(stack) == 100 and stack[0] == "e2" and stack[-1] == "last"


def test_clear_last_error():
    h = log_only()
    h.handleError(P.HalvexException("Timeout", 5))
    h.clearLastError()
    assert (h.getLastError(), h.getLastErrorCode(), h.getErrorList()) == (
        "",
        0,
        ["Timeout (error code 5)"],
    )


def test_mode_property():
    h = P.ErrorHandler(logger=P.Logger(0))
    h.mode = "lastError"
    assert (h.mode, h._mode) == ("lastError", 2)
    h.mode = "raise"
    assert (h.mode, h._mode) == ("raise", 1)
    h._mode = 5
    assert h.mode is None


@pytest.mark.parametrize("value", ["Raise", "LASTERROR", "", 1, None])
def test_invalid_mode(value):
    text = f"invalid mode: {value}"
    h = P.ErrorHandler(logger=P.Logger(0))
    with pytest.raises(Exception) as caught:
        h.mode = value
    assert type(caught.value) is Exception and str(caught.value) == text
    assert h.mode == "raise"

    h.mode = "lastError"
    h.mode = value  # recorded, not raised; the text of its args is stripped
    recorded = text.rstrip()
    assert (h.mode, h.getLastError(), h.getErrorList()[-1]) == ("lastError", recorded, recorded)


def test_invalid_mode_at_construction():
    with pytest.raises(Exception, match=r"^invalid mode: raise!$"):
        P.ErrorHandler("raise!")


def test_log_level_forwarding():
    logger = P.Logger(0)
    h = P.ErrorHandler("lastError", logger)
    h.logLevel = 4
    assert logger.logLevel == h.logLevel == 4
    h.logLevel = "3"
    assert logger.logLevel == 4
    assert (h.getLastError(), h.getLastErrorCode()) == ("logLevel must be integer", -1)
    h.mode = "raise"
    with pytest.raises(TypeError, match=r"^logLevel must be integer$"):
        h.logLevel = 2.0
    assert logger.logLevel == 4


def test_shared_default_logger(capsys, default_logger):
    a, b = P.ErrorHandler(), P.ErrorHandler("lastError")
    assert a._logger is b._logger is default_logger
    b.handleError(Exception("quiet"))  # level 0 prints no errors
    assert capsys.readouterr().out == ""
    a.logLevel = 2
    assert b.logLevel == 2
    b.handleError(Exception("loud"))
    assert capsys.readouterr().out == "[09:14:03.2] ERROR: loud\n"


@pytest.mark.parametrize("message", ["disk at 100%", "disk at 100%%", "%s %d"])
def test_percent_signs_in_a_message_are_kept(capsys, message):
    h = log_only()
    h.handleError(P.HalvexException(message))
    assert (h.getLastError(), h.getLastErrorCode(), h.getErrorList()) == (message, -1, [message])
    assert capsys.readouterr().out == f"[09:14:03.2] ERROR: {message}\n"


@pytest.mark.parametrize(
    "code,text",
    [
        (0x8011, "IO-Link error code 0x8011"),
        (18, "IO-Link error code 0x0012"),
        (0, "IO-Link error code 0x0000"),
        (0x12345, "IO-Link error code 0x12345"),
        ("x", ValueError),
    ],
)
def test_get_error_msg(code, text):
    if isinstance(text, str):
        assert P.ErrorHandler.getErrorMsg(code) == text
    else:
        with pytest.raises(text):
            P.ErrorHandler.getErrorMsg(code)
