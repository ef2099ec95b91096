"""The demo device model on a simulated port: what the demonstration relies on."""

import pytest

from helpers.iodd import DEMO_EVENTS, demo_iodd
from helpers.sim_world import SimWorld
from velmora.base import _KorrinBase as K

ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource


@pytest.fixture
def dev(monkeypatch):
    world = SimWorld(monkeypatch)
    dev = world.device(demo_iodd())
    dev.connect()
    yield dev
    world.close()


def test_identity_and_identification(dev):
    page = dev.getCachedPage1()
    assert (page["Vendor ID"], page["Device ID"]) == (0x0A55, 0x00D3E0)
    assert (dev.pdInByteLength, dev.pdOutByteLength) == (4, 1)
    info = dev.getDeviceInfo()
    assert info["productName"] == b"Demo level sensor" and info["serialNumber"] == b"DEMO0001"
    assert dev.matchIdentifier("demo level.*")


def test_parameters(dev):
    iodd = dev.iodd
    assert iodd._readEx(0x40, data={0x40: dev.read(0x40)}) == 500
    dev.write(0x40, 0, (750).to_bytes(2, "big"))
    dev.write(0x41, 2, b"\x03")
    dev.write(0x43, 0, b"Tank 2")
    assert iodd._readEx(0x41, data={0x41: dev.read(0x41)}) == {
        "Logic": False, "Mode": 3, "Reserved": 0, "Hysteresis": 0}
    assert dev.read(0x43) == b"Tank 2" + bytes(26)
    assert dev.read(0x44) == (23).to_bytes(2, "big")


def test_data_storage_and_commands(dev):
    record = dev.read(3)
    assert int.from_bytes(record[2:6], "big") == 2 + 2 + 8 + 32
    assert record[6:10] != bytes(4)
    dev.write(2, 0, b"\x80")  # device reset
    assert dev.read(0x40) == (500).to_bytes(2, "big")


def test_process_data_and_events(dev):
    dev.setReadProcessData([[10, 100, 21, 1], [11, 100, 22, 0]])
    samples = [dev.iodd._parseProcessDataIn(dev.readProcessData()) for _ in range(2)]
    assert samples[0] == {"Level": 10, "Quality": 100, "Temperature": 21, "Switch": True}
    dev.writeProcessData(b"\x01")
    code = next(iter(DEMO_EVENTS))
    dev.triggerEvent(code, ET.WARNING, EM.APPEARED, ES.DEVICE)
    assert dev.master.events[-1][1] == code
    assert dev.iodd._getEventNameDescr(code) == DEMO_EVENTS[code]
