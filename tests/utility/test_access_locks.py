"""AccessLocks: the two local locks of index 12 through the API object."""

import inspect

import pytest

from helpers.halvex import Halvex
from velmora.base import Pellisk as P

LOCKS = [("localParameterizationLock", 3, "Local parameterization access lock."),
         ("localUserInterfaceLock", 4, "Local user interface access lock.")]


@pytest.fixture
def hvx():
    return Halvex(values={(12, 3): False, (12, 4): True,
                          12: {"Local user interface": "Locked", "Datenhaltung": "Entsperrt",
                               "Parametrierung über Kommunikation": False}},
                  errors={0x8033: "Parameter length overrun"})


def test_class_surface(hvx):
    assert str(inspect.signature(P.AccessLocks)) == "(hvx)"
    assert vars(P.AccessLocks(hvx=hvx)) == {"_hvx": hvx}
    assert P.AccessLocks.__repr__.__doc__ == "Returns the object data in JSON-format"


@pytest.mark.parametrize("name, sub, doc", LOCKS)
def test_read_calls_read_with_index_and_subindex(hvx, name, sub, doc):
    assert getattr(P.AccessLocks(hvx), name) is hvx.values[(12, sub)]
    assert hvx.calls == [("read", (12, sub), {})]
    prop = vars(P.AccessLocks)[name]
    assert prop.__doc__.splitlines()[0] == doc
    assert prop.fset.__doc__ is None


@pytest.mark.parametrize("name, sub, doc", LOCKS)
def test_write_calls_write_with_the_value_unchanged(hvx, name, sub, doc):
    locks = P.AccessLocks(hvx)
    setattr(locks, name, "Locked")
    assert hvx.calls == [("write", (12, sub, "Locked"), {})]
    assert hvx.values[(12, sub)] == "Locked"


@pytest.mark.parametrize("code, text", [
    (0x8033, "Error 0x8033: Parameter length overrun"),
    (128, "Error 0x0080: Unknown error 128"),
    (0x18033, "Error 0x18033: Unknown error 98355"),
])
def test_write_error_code_raises(hvx, code, text):
    hvx.answers["write"] = code
    with pytest.raises(P.HalvexException) as info:
        P.AccessLocks(hvx).localUserInterfaceLock = True
    assert str(info.value) == text
    assert hvx.called() == ["write", "getError"]
    assert hvx.calls[1] == ("getError", (code,), {})


@pytest.mark.parametrize("error", [P.IOLinkException(0x8011, None), P.NotSupportedError()])
def test_read_and_write_errors_pass(hvx, error):
    hvx.answers["read"] = hvx.answers["write"] = error
    locks = P.AccessLocks(hvx)
    with pytest.raises(type(error)):
        locks.localParameterizationLock
    with pytest.raises(type(error)):
        locks.localParameterizationLock = False


def test_json_text_of_the_whole_parameter(hvx):
    assert repr(P.AccessLocks(hvx)) == """{
    "AccessLocks": {
        "Local user interface": "Locked",
        "Datenhaltung": "Entsperrt",
        "Parametrierung über Kommunikation": false
    }
}"""
    assert hvx.calls == [("read", (12,), {})]


@pytest.mark.parametrize("error, text", [
    (P.IOLinkException(0x8011, None), "IO-Link error code 0x8011"),
    (P.NotSupportedError(), "Not supported by this master"),
    (P.HalvexException("Zugriff verweigert"), "Zugriff verweigert"),
])
def test_json_shows_halvex_errors_as_text(hvx, error, text):
    hvx.answers["read"] = error
    assert repr(P.AccessLocks(hvx)) == '{\n    "AccessLocks": "%s"\n}' % text


def test_json_other_errors_pass(hvx):
    hvx.answers["read"] = TypeError("bad")
    with pytest.raises(TypeError):
        repr(P.AccessLocks(hvx))
