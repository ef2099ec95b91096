"""Ports an ifm master lacks: every operation of the family's own that names ports
refuses them with "Port out of range: ..." in the caller's numbering before anything
is sent (the master would be asked for /iolinkmaster/port[p+1]/ otherwise)."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.ifm import FakeIfmMaster, IfmPort

M = K.IfmMasterDriver
F = KB.MultiDataFunc
UPLOAD = M.DataStorageCmd.UPLOAD
DS = (310, 1000, 0, [], {}, None)

# The operations on a 4-port master, each naming a port p it lacks.
OPERATIONS = [pytest.param(op, id=name) for name, op in [
    ("read", lambda m, p: m.read(p, 16)),
    ("write", lambda m, p: m.write(p, 2, 0, b"\x05", None)),
    ("getPortMode", lambda m, p: m.getPortMode(p)),
    ("getPortConfig", lambda m, p: m.getPortConfig(p)),
    ("setPortConfig", lambda m, p: m.setPortConfig(p, M.Mode.OPERATE)),
    ("getDeviceInfo", lambda m, p: m.getDeviceInfo([0, p])),
    ("readProcessData", lambda m, p: m.readProcessData(p, None)),
    ("readProcessData-list", lambda m, p: m.readProcessData([0, p], None)),
    ("getWriteProcessData", lambda m, p: m.getWriteProcessData(p, None)),
    ("writeProcessData", lambda m, p: m.writeProcessData([0, p], b"\x01", None)),
    ("transferProcessData", lambda m, p: m.transferProcessData(p, b"\x01", None)),
    ("readDigitalInput", lambda m, p: m.readDigitalInput(p, None)),
    ("getWriteDigitalOutput", lambda m, p: m.getWriteDigitalOutput([p], None)),
    ("writeDigitalOutput", lambda m, p: m.writeDigitalOutput(p, 1, None)),
    ("readSioInput", lambda m, p: m.readSioInput(p, None)),
    ("getWriteSioOutput", lambda m, p: m.getWriteSioOutput(p, None)),
    ("writeSioOutput", lambda m, p: m.writeSioOutput([0, p], 1, None)),
    ("prepareMultiData", lambda m, p: m.prepareMultiData(F.READ_PROCESS_DATA, None, [0, p])),
    ("readEvent", lambda m, p: m.readEvent(p)),
    ("readEvent-list", lambda m, p: m.readEvent([0, p])),
    ("getStatusEventAvailable", lambda m, p: m.getStatusEventAvailable(p)),
    ("getDataStorage", lambda m, p: m.getDataStorage(p)),
    ("setDataStorage", lambda m, p: m.setDataStorage(p, *DS)),
    ("dataStorageCommand", lambda m, p: m.dataStorageCommand(p, UPLOAD)),
]]


@pytest.fixture
def rig(loops):
    return loops(FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=2) for _ in range(4)]))


@pytest.mark.parametrize("operation", OPERATIONS)
@pytest.mark.parametrize("numbering, port, shown", [
    (0, 4, "4 (valid: 0..3)"),
    (1, 4, "5 (valid: 1..4)"),
    (0, 40, "40 (valid: 0..3)"),
])
def test_refused_before_anything_is_sent(rig, operation, numbering, port, shown):
    rig.base.portNumbering = numbering
    with pytest.raises(P.DriverException) as info:
        operation(rig.master, port)
    assert str(info.value) == "Port out of range: " + shown
    assert rig.fake.requests == []


@pytest.mark.parametrize("operation, port", [
    (lambda m, p: m.read(p, 16), -1),                    # a single port counts from 0 only
    (lambda m, p: m.readEvent(p), -1),
    (lambda m, p: m.readProcessData(p, None), -5),       # selections count from the end too
    (lambda m, p: m.readProcessData(p, None), 1.0),      # no port number
    (lambda m, p: m.getPortConfig(p), "1"),
])
def test_other_ports_refused(rig, operation, port):
    with pytest.raises(P.DriverException, match=r"^Port out of range: "):
        operation(rig.master, port)
    assert rig.fake.requests == []


def test_ports_the_master_has_pass(rig):
    rig.fake.ports[3].pdin = "0a"
    assert rig.master.readProcessData(3, None) == b"\x0a"
    assert rig.master.readProcessData(-1, None) == b"\x0a"     # the last port
    assert rig.master.readEvent([3]) == (None, None, False)
