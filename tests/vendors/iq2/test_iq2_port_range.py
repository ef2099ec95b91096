"""Ports an IQ2 master lacks: every operation of the family that takes a port refuses
any port but its one port 0, in the caller's numbering, before a telegram goes out;
over TCP and over USB-serial."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.iq2 import MASTER_OPTIONS, worker_host
from helpers.net import loopback_bind

M = KB.IoddMasterDriver

# Operations on one port, and those on a selection of ports (none, a list or one port,
# which may count from the last one).
SINGLE = {
    "read": lambda m, p: m.read(p, 0x40),
    "write": lambda m, p: m.write(p, 0x40, 0, b"\x01", None),
    "getPortConfig": lambda m, p: m.getPortConfig(p),
    "setPortConfig": lambda m, p: m.setPortConfig(p, M.Mode.OPERATE),
    "getPortMode": lambda m, p: m.getPortMode(p),
    "readEvent": lambda m, p: m.readEvent(p),
    "dataStorageCommand": lambda m, p: m.dataStorageCommand(p, M.DataStorageCmd.UPLOAD),
    "streamProcessDataStartCmd": lambda m, p: m.streamProcessDataStartCmd(p, 100, True),
}
SELECTION = {
    "getDeviceInfo": lambda m, p: m.getDeviceInfo(p),
    "getStatusEventAvailable": lambda m, p: m.getStatusEventAvailable(p),
    "getStatusPdInvalid": lambda m, p: m.getStatusPdInvalid(p),
    "readProcessData": lambda m, p: m.readProcessData(p, None),
    "writeProcessData": lambda m, p: m.writeProcessData(p, b"\x01", None),
    "transferProcessData": lambda m, p: m.transferProcessData(p, b"\x01", None),
    "readSioInput": lambda m, p: m.readSioInput(p, None),
    "writeSioOutput": lambda m, p: m.writeSioOutput(p, 1, None),
}
WRONG = [(1, "1"), (7, "7"), ("0", "'0'"), (0.0, "0.0"), ([0, 1], "1"), ((2,), "2")]


def cases():
    for name in SINGLE:
        for port, shown in WRONG[:4] + [(-1, "-1")]:
            yield pytest.param(SINGLE[name], port, shown, id=f"{name}-{port!r}")
    for name in SELECTION:
        for port, shown in WRONG + [(-2, "-2")]:
            yield pytest.param(SELECTION[name], port, shown, id=f"{name}-{port!r}")


@pytest.fixture(params=["IQ2-IP", "IQ2-USB"])
def wire(request):
    """(master, engine) of either transport."""
    if request.param == "IQ2-IP":
        return request.getfixturevalue("master"), request.getfixturevalue("engine")
    return request.getfixturevalue("usb_master"), request.getfixturevalue("pty").engine


@pytest.mark.parametrize("operation, port, shown", list(cases()))
def test_refused_before_anything_is_sent(wire, operation, port, shown):
    master, engine = wire
    with pytest.raises(P.DriverException) as info:
        operation(master, port)
    assert str(info.value) == f"Port out of range: {shown} (valid: 0..0)"
    assert engine.requests == []


def test_the_port_it_has(wire):
    master, engine = wire
    engine.pdIn = b"\x07"
    assert master.readProcessData([0], None) == b"\x07"
    assert master.readProcessData(-1, None) == b"\x07"          # counted from the last
    assert master.readEvent(0) == (None, None, False)
    assert master.readEvent() == (None, None, False)


def test_numbering_of_the_caller(setting, monkeypatch, peer, engine, clock):
    loopback_bind(monkeypatch, worker_host(1))
    base = K.Iq2IpBaseDriver(options={"interfaces": worker_host(1), "netmask": "/8"},
                             portNumbering=1)
    try:
        master = base.connect(peer.address, MASTER_OPTIONS)
        engine.requests.clear()
        with pytest.raises(P.DriverException, match=r"^Port out of range: 2 \(valid: 1\.\.1\)$"):
            master.read(1, 0x40)
        assert engine.requests == []
    finally:
        base.close()
