"""_IoddVarAccess and _IoddSysAccess: variables and system commands as attributes."""

import inspect

import pytest

from helpers.halvex import Halvex
from helpers.iodd import Iodd
from velmora.base import Pellisk as P

INIT_DOC = "Constructor.\n\nArgs:\n    halvex: an Halvex object"


@pytest.fixture
def hvx():
    iodd = Iodd(variables={"Temperature": 40, "Switch point 1": (60, 1), "Gerätename": 18},
                singleValues={2: {"Device reset": 128, "Back-to-box": 131, "Teach": 10}})
    return Halvex(values={"Temperature": 21.5}, iodd=iodd,
                  errors={0x80: "Service not available", 0x8023: "Access denied"})


@pytest.mark.parametrize("cls", [P._IoddVarAccess, P._IoddSysAccess])
def test_class_surface(cls, hvx):
    assert str(inspect.signature(cls)) == "(halvex)"
    assert cls.__init__.__doc__ == INIT_DOC
    assert cls.__bases__ == (object,)
    proxy = cls(halvex=hvx)
    assert object.__getattribute__(proxy, "__dict__") == {"_hvx": hvx}
    assert hvx.calls == []


# ---------------------------------------------------------------- variables

def test_read_variable(hvx):
    var = P._IoddVarAccess(hvx)
    assert var.Temperature == 21.5
    assert hvx.calls == [("read", ("Temperature",), {})]
    assert P._IoddVarAccess.__getattr__.__doc__ == "Read variable."


def test_read_errors_pass_and_hasattr(hvx):
    var = P._IoddVarAccess(hvx)
    with pytest.raises(P.IOLinkException):
        var.Unknown
    with pytest.raises(P.IOLinkException):
        hasattr(var, "Unknown")  # only an AttributeError makes hasattr false
    hvx.answers["read"] = AttributeError("no such variable")
    assert not hasattr(var, "Unknown")


@pytest.mark.parametrize("name", ["__class__", "__doc__", "__repr__", "_hvx", "__dict__"])
def test_ordinary_attributes_are_not_forwarded(hvx, name):
    getattr(P._IoddVarAccess(hvx), name)
    getattr(P._IoddSysAccess(hvx), name)
    assert hvx.calls == []


def test_write_variable_success(hvx):
    var = P._IoddVarAccess(hvx)
    var.Temperature = 25
    assert hvx.calls == [("write", ("Temperature", 25), {})]  # getError not called
    assert hvx.values["Temperature"] == 25


@pytest.mark.parametrize("code, text", [
    (128, "Error 0x0080: Service not available"),
    (0x8023, "Error 0x8023: Access denied"),
    (0x12345, "Error 0x12345: Unknown error 74565"),
])
def test_write_error_code_raises(hvx, code, text):
    hvx.answers["write"] = code
    with pytest.raises(P.HalvexException) as info:
        P._IoddVarAccess(hvx).Temperature = 1
    assert str(info.value) == text
    assert hvx.calls[1] == ("getError", (code,), {})


def test_assigning_hvx_writes_a_variable(hvx):
    var = P._IoddVarAccess(hvx)
    var._hvx = "other"
    assert hvx.calls == [("write", ("_hvx", "other"), {})]
    assert var._hvx is hvx


def test_dir_lists_variable_names(hvx):
    var = P._IoddVarAccess(hvx)
    assert dir(var) == ["Geraetename", "Switch_point_1", "Temperature"]
    assert hvx.calls == [("getVariableNames", (), {"sort": True, "matlabNaming": True})]


def test_proxy_without_api_object_fails_cleanly():
    var = P._IoddVarAccess.__new__(P._IoddVarAccess)
    with pytest.raises(AttributeError):
        var.Temperature


# ----------------------------------------------------------- system commands

def test_dir_lists_converted_command_names(hvx):
    assert dir(P._IoddSysAccess(hvx)) == ["Back_to_box", "Device_reset", "Teach"]
    assert hvx.calls == [("getValueNames", (2,), {"sort": True})]


def test_dir_of_a_device_without_commands():
    hvx = Halvex(iodd=Iodd(singleValues={2: {}}))
    assert dir(P._IoddSysAccess(hvx)) == []


@pytest.mark.parametrize("name, doc", [
    ("Device_reset", "System command 128 (0x80) : Device reset"),
    ("Teach", "System command 10 (0xA) : Teach"),
])
def test_command_attribute_is_a_documented_callable(hvx, name, doc):
    cmd = getattr(P._IoddSysAccess(hvx), name)
    assert cmd.__doc__ == doc
    assert hvx.called() == ["getValue", "getValue"]
    assert hvx.calls[0][1] == (2, name)
    hvx.calls.clear()
    assert cmd() is None
    assert hvx.calls == [("sysCmd", (name,), {})]


def test_each_read_makes_a_new_callable(hvx):
    sys_access = P._IoddSysAccess(hvx)
    first, second = sys_access.Teach, sys_access.Teach
    assert first is not second
    hvx.answers["sysCmd"] = "done"
    assert first() == "done" and hvx.called().count("sysCmd") == 1


def test_command_value_without_hex_form_fails(hvx):
    hvx.answers["getValue"] = "ten"
    with pytest.raises(ValueError):
        P._IoddSysAccess(hvx).Teach


def test_unknown_command_fails_with_the_api_error(hvx):
    with pytest.raises(P.HalvexException):
        P._IoddSysAccess(hvx).Launch
    assert hvx.called() == ["getValue"]


@pytest.mark.parametrize("name", ["Teach", "_hvx", "anything"])
def test_assignment_refused(hvx, name):
    sys_access = P._IoddSysAccess(hvx)
    with pytest.raises(P.HalvexException) as info:
        setattr(sys_access, name, 1)
    assert str(info.value) == "Set attribute for system command accessor not allowed"
    assert hvx.calls == []
    assert object.__getattribute__(sys_access, "_hvx") is hvx
