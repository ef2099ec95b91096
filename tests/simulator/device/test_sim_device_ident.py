"""Identification record, identifier matching, device events and the printed
form of the simulated device core."""

import json

import pytest

from helpers.iodd import IoddModel, string, var
from helpers.sim_world import SimWorld
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource
NO_IODD_INFO = {
    "vendorName": b"Velmora UG", "vendorText": b"Tobrel", "productName": b"IODD-less Simulator",
    "productId": b"simNoIODD", "productText": b"Simulation without IODD",
    "serialNumber": b"12345678", "hardwareRevision": b"N001", "firmwareRevision": b"1.8.0",
    "applicationSpecificTag": b"sim"}


@pytest.fixture
def world(monkeypatch):
    w = SimWorld(monkeypatch)
    yield w
    w.close()


def described(**kwargs):
    kwargs.setdefault("identity", {"vendorId": 1, "deviceId": 2})
    kwargs.setdefault("ioddFile", "x.xml")
    return IoddModel([string(0x50, "Location", 16, default="Hall 3"),
                      var(0x51, "Counter", bitLen=16)], **kwargs)


def test_identification_of_a_device_without_iodd(world):
    core = world.core()
    assert core.getDeviceInfo() == NO_IODD_INFO
    assert list(core.getDeviceInfo()) == list(NO_IODD_INFO)
    assert core.iodd._logger.lines("rw") == ["reading index %d" % i for i in range(16, 25)] * 2


@pytest.mark.parametrize("indexes, expected", [
    (18, {"productName": b"IODD-less Simulator"}),
    ([18, 0x99], {"productName": b"IODD-less Simulator"}),
    ([0x50, 18], {"Location": b"Hall 3", "productName": b"IODD-less Simulator"}),
    (0x51, {"Counter": b"\x00\x00"}),
])
def test_chosen_indexes(world, indexes, expected):
    core = world.core(IoddModel([string(0x50, "Location", 16, default="Hall 3"),
                                 var(0x51, "Counter", bitLen=16)]))
    assert core.getDeviceInfo(indexes) == expected


def test_empty_values_give_none(world):
    core = world.core(described())  # identification defaults are empty texts
    assert core.getDeviceInfo() is None
    assert core.getDeviceInfo(18) is None


def test_a_failing_read_leaves_none_for_its_name(world, monkeypatch):
    core = world.core()
    iodd = core.iodd
    real = type(core).read

    def read(self, index, *a):
        if index == 17:
            raise P.IOLinkException("Access denied", iodd)
        return real(self, index, *a)
    monkeypatch.setattr(type(core), "read", read)
    info = core.getDeviceInfo()
    assert info["vendorText"] is None and info["productName"] == b"IODD-less Simulator"
    errors = iodd._errorHandler.getErrorList()
    assert len(errors) == 1 and "Access denied" in str(errors[0])
    assert iodd._logger.lines("error") == ["Access denied (error code 32803)"]


def test_values_through_the_iodd_object_when_index_16_is_empty(world):
    iodd = described()
    core = world.core(iodd)
    core.readDefaultIfEmpty = core.readZeroIfEmpty = False
    assert core.read(16) is None
    reads = []
    iodd._dev = type("Dev", (), {"read": lambda self, index: reads.append(index) or b"Text"})()
    assert core.getDeviceInfo([18, 0x50]) == {"productName": "Text", "Location": "Text"}
    assert reads == [18, 0x50] and iodd._logger.lines("rw") == []


def test_sim_device_reads_through_the_iodd_object(world):
    iodd = described(isSimDevice=True)
    core = world.core(iodd)
    iodd._dev = type("Dev", (), {"read": lambda self, index: b"from iodd"})()
    assert core.isSimDevice() is True
    assert core.getDeviceInfo(0x50) == {"Location": "from iodd"}


def test_index_16_refused_propagates(world):
    iodd = IoddModel()
    del iodd._variables[16]
    with pytest.raises(P.IOLinkException, match="Index not available"):
        world.core(iodd).getDeviceInfo()


@pytest.mark.parametrize("pattern, matched", [
    ("iodd-less simulator", True), ("IODD-LESS.*", True), ("IODD-less", False),
    ("12345678", True), ("nothing", False)])
def test_match_identifier(world, pattern, matched):
    assert world.core().matchIdentifier(pattern) is matched


def test_match_without_identification(world):
    assert world.core(described()).matchIdentifier(".*") is False


def test_match_of_an_invalid_pattern(world):
    import re
    with pytest.raises(re.error):
        world.core().matchIdentifier("(")


# ------------------------------------------------------------ events

def test_events_go_through_the_master(world):
    dev = world.device()
    dev.core.triggerEvent(0x1234, ET.WARNING, EM.APPEARED, ES.DEVICE, 2)
    assert world.master.events[-1] == (0, 0x1234, ET.WARNING, EM.APPEARED, ES.DEVICE, 2)


@pytest.mark.parametrize("where", ["no master", "unplugged master"])
def test_events_of_a_device_not_plugged_in(world, where):
    if where == "no master":
        core = world.core()
    else:
        core = world.device().core
        world.master.unplug()
    before = list(world.master.events)
    with pytest.raises(P.SimNotPluggedinException) as e:
        core.triggerEvent(1, ET.ERROR, EM.APPEARED, ES.DEVICE)
    assert str(e.value) == "Simulation device or master not plugged in"
    assert world.master.events == before


# ------------------------------------------------------- printed form

def test_printed_form_of_an_invalid_core(world):
    core = world.core()
    core._valid = False
    assert repr(core) == json.dumps({"SimCore": "invalid"}, indent=4)


def test_printed_form_on_no_master(world):
    info = json.loads(repr(world.core()))["SimCore"]
    assert list(info) == ["address", "port", "driverInfo", "masterInfo", "mode", "connected",
                          "pluggedin", "deviceInfo"]
    assert (info["address"], info["port"], info["masterInfo"]) == ("undefined",) * 3
    assert info["driverInfo"] == {"name": "Sim", "version": "1.8.0", "build": "0010",
                                  "date": "2025/09/05"}
    assert info["deviceInfo"]["productName"] == "IODD-less Simulator"
    assert (info["mode"], info["connected"], info["pluggedin"]) == ("Simulation", False, False)


def test_printed_form_of_values_that_are_not_text(world):
    core = world.core()
    core.data[21] = b"\x00\xff\x01"
    core.data[17] = "Grüße".encode() + bytes(3)
    info = json.loads(repr(core))["SimCore"]["deviceInfo"]
    assert "Grüße" in repr(core)  # non-ASCII kept
    assert (info["vendorText"], info["serialNumber"]) == ("Grüße", "0x00FF01")
    assert core.getDeviceInfo(21) == {"serialNumber": b"\x00\xff\x01"}  # raw in the record
    assert core.matchIdentifier("grüße") and core.matchIdentifier("0x00ff01")


def test_printed_form_with_an_unplugged_master(world):
    dev = world.device()
    world.master.unplug()
    info = json.loads(repr(dev.core))["SimCore"]
    assert info["masterInfo"] == info["deviceInfo"] == "Communication failed"
    assert info["address"] == "sim" and info["pluggedin"] is True
