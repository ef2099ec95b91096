"""MasterCommands: names collected at construction, has, getNames and the printed form."""

import inspect

import pytest

from helpers.halvex import FakeMaster
from velmora.base import Pellisk as P


class VendorCommands(P.MasterCommands):
    Zap = "class attribute"

    def __init__(self, master=None):
        super().__init__(master)
        self.late = 1  # set after the names were collected

    def reboot(self):
        return "rebooting"

    def getLog(self):
        return []

    @property
    def uptime(self):
        return 5

    def _poll(self):
        pass


class IpCommands(P.MasterCommands):
    def blink(self):
        pass


class FamilyCommands(IpCommands):
    def reboot(self):
        pass


def test_class_surface():
    assert str(inspect.signature(P.MasterCommands)) == "(master=None)"
    assert P.MasterCommands.has.__doc__ == "Returns true iff command cmd available."
    assert P.MasterCommands.getNames.__doc__ == "Returns tuple of command names."
    master = FakeMaster()
    cmds = P.MasterCommands(master)
    assert vars(cmds) == {"_master": master, "_commands": ()}
    assert cmds._master is master
    with pytest.raises(TypeError):
        P.MasterCommands(master, 2)
    with pytest.raises(TypeError):
        P.MasterCommands(driver=master)


def test_plain_base():
    cmds = P.MasterCommands()
    assert cmds.getNames() == ()
    assert [cmds.has(n) for n in ["has", "getNames", None, 1]] == [False] * 4
    assert repr(cmds) == "<master commands>"


def test_names_of_a_python_subclass():
    cmds = VendorCommands(FakeMaster())
    assert cmds.getNames() == ("Zap", "getLog", "reboot", "uptime")
    assert cmds.getNames() is cmds.getNames()
    assert cmds.late == 1 and not cmds.has("late")
    assert [cmds.has(n) for n in ["Zap", "zap", "_poll", "_master", "reboot"]] == [
        True, False, False, False, True]


def test_inherited_names_are_listed_once():
    assert FamilyCommands().getNames() == ("blink", "reboot")


def test_names_are_fixed_at_construction():
    cmds = IpCommands()
    cmds.extra = lambda: None
    IpCommands.added = 1
    try:
        assert cmds.getNames() == ("blink",)
        assert IpCommands().getNames() == ("added", "blink")
    finally:
        del IpCommands.added


@pytest.mark.parametrize("driver, text", [("VAV-OD", "<VAV-OD master commands>"),
                                          ("Türck-IP", "<Türck-IP master commands>")])
def test_printed_form_names_the_driver(driver, text):
    assert repr(VendorCommands(FakeMaster(driver))) == text
    assert str(P.MasterCommands(FakeMaster(driver))) == text


def test_printed_form_passes_driver_errors():
    master = FakeMaster()
    master.answers["driverName"] = P.NotImplementedAbstract()
    with pytest.raises(P.NotImplementedAbstract):
        repr(P.MasterCommands(master))
