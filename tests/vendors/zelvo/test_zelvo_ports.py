"""Ports a Zelvo master lacks: every operation of the family that takes a port refuses
any but port 0, in the caller's numbering, before anything goes to the master (UDP and
Bluetooth LE alike)."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as KB

from helpers.timeouts import exchange
from helpers.zelvo import udp_env
from helpers.zelvo_ble import ble_env

Mode = KB.IoddMasterDriver.Mode

OPERATIONS = {
    "read": lambda m, p: m.read(p, 0x40),
    "read page": lambda m, p: m.read(p, 0, 0),
    "write": lambda m, p: m.write(p, 0x40, 0, b"\x01", None),
    "readPage1": lambda m, p: m.readPage1(p),
    "readProcessData": lambda m, p: m.readProcessData(p, None),
    "readProcessData list": lambda m, p: m.readProcessData([0, p], None),
    "writeProcessData": lambda m, p: m.writeProcessData(p, b"\x01", None),
    "transferProcessData": lambda m, p: m.transferProcessData(p, b"\x01", None),
    "setWriteProcessDataValid": lambda m, p: m.setWriteProcessDataValid(p, True),
    "getPortMode": lambda m, p: m.getPortMode(p),
    "getPortConfig": lambda m, p: m.getPortConfig(p),
    "setPortConfig": lambda m, p: m.setPortConfig(p, Mode.OPERATE),
    "getDeviceInfo": lambda m, p: m.getDeviceInfo(p),
    "readEvent": lambda m, p: m.readEvent(p),
    "streamProcessDataStartCmd": lambda m, p: m.streamProcessDataStartCmd(p, 500),
    "streamProcessDataStart": lambda m, p: m.streamProcessDataStart(p, sampleTimeMs=500),
}


@pytest.fixture(params=["udp", "ble"])
def env(request, monkeypatch):
    if request.param == "udp":
        with udp_env(monkeypatch) as env:
            env.traffic = lambda: list(env.model.requests)
            yield env
    else:
        with ble_env(monkeypatch, timeout=exchange(0.3)) as env:
            env.traffic = lambda: list(env.peer.gatt)
            yield env


@pytest.mark.parametrize("numbering", [0, 1])
@pytest.mark.parametrize("port", [1, 7, -2])
@pytest.mark.parametrize("name", OPERATIONS)
def test_ports_the_master_lacks_are_refused_before_anything_is_sent(env, name, port,
                                                                    numbering, monkeypatch):
    monkeypatch.setattr(env.base, "portNumbering", numbering)
    before = env.traffic()
    with pytest.raises(P.DriverException) as e:
        OPERATIONS[name](env.master, port)
    shown = port + numbering
    assert str(e.value) == f"Port out of range: {shown} (valid: {numbering}..{numbering})"
    assert env.traffic() == before
    assert not env.master.isStreamingActive()


@pytest.mark.parametrize("name", ["read", "readProcessData", "getPortMode", "getDeviceInfo"])
def test_port_0_is_served(env, name):
    env.model.params[(0x40, 0)] = b"\x05"
    OPERATIONS[name](env.master, 0)
