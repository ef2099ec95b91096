"""The REST device driver: opening a device on a port (page 1, registration, the HTTP
time-out after the cycle time), parameter access, the JSON form, closing."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.rest import (OPTIONS, fake_master, page1, rest_base, rest_master,  # noqa: F401
                          rest_setting)

DEV1 = "/iolink/v1/devices/master1port2/"


@pytest.fixture
def device(rest_master):
    dev = K.RestIp(rest_master, 1, "iodd")
    yield dev
    if dev.connected():
        dev.disconnect()


def test_needs_a_connected_master(rest_base, fake_master):
    master = rest_base.getMaster(fake_master.address, OPTIONS)
    with pytest.raises(P.MasterNotConnectedException, match="^Master not connected$"):
        K.RestIp(master, 0, None)


class TestConnect:
    def test_open(self, rest_setting, rest_master, fake_master, device):
        assert device.connect(iodd="caller") is True
        assert device.connected() and device._connectediodd == "caller"
        assert (device.vendorId, device.deviceId, device.pdInByteLength) == (0x0136, 0x000101, 2)
        assert rest_setting.registry.getPorts(rest_master.address)[1] is device
        assert device.stat.drvConnectDuration.count == 1
        assert fake_master.paths() == [DEV1 + "parameters/0/value?format=byteArray"]

    def test_master_gone_meanwhile(self, rest_master, device):
        rest_master.disconnect()
        with pytest.raises(P.MasterNotConnectedException):
            device.connect()

    def test_no_device(self, rest_setting, rest_master, fake_master, device):
        fake_master.ports[1].device = None
        with pytest.raises(P.DriverException):
            device.connect()
        assert not device.connected()
        assert 1 not in rest_setting.registry.getPorts(rest_master.address)

    def test_second_connect(self, rest_master, device):
        device.connect()
        with pytest.raises(P.DriverException,
                           match=f"^Master {rest_master.address} has already active port 1.$"):
            device.connect()
        assert device.connected()

    def test_disconnect(self, rest_setting, rest_master, device):
        device.connect()
        device.disconnect()
        assert not device.connected() and device._connectediodd is None
        assert 1 not in rest_setting.registry.getPorts(rest_master.address)
        with pytest.raises(P.DriverException):
            device.disconnect()  # not registered any more


class TestTimeout:
    def test_raised_for_a_slow_cycle(self, rest_base, rest_master, fake_master, monkeypatch):
        monkeypatch.setattr(KB.EthBaseDriver, "exist",
                            lambda *a: pytest.fail("the interfaces are not read again"))
        rest_base.debugEventTimer = 1
        interfaces = list(rest_base._addresses)
        pool = rest_base._http
        fake_master.ports[1].device.params[(0, 0)] = page1(cycle=0xAA)  # 99.2 ms
        dev = K.RestIp(rest_master, 1, None)
        dev.connect()
        assert rest_base._httpTimeout == pytest.approx(99.2 * 232 / 1000)
        assert rest_base._http is not pool
        assert rest_base._http.connection_pool_kw["timeout"].total == rest_base._httpTimeout
        assert rest_base.debugEventTimer == 1 and rest_base._addresses == interfaces
        fast = K.RestIp(rest_master, 2, None)
        fast.connect()  # 3.2 ms: never lowered
        assert rest_base._httpTimeout == pytest.approx(99.2 * 232 / 1000)
        dev.disconnect()
        fast.disconnect()

    def test_short_cycle_keeps_the_default(self, rest_base, device):
        pool = rest_base._http
        device.connect()
        assert rest_base._httpTimeout == 10.0 and rest_base._http is pool


class TestAccess:
    def test_not_connected(self, device, fake_master):
        with pytest.raises(P.NotConnectedException, match="^not connected$"):
            device.read(16)
        with pytest.raises(P.NotConnectedException):
            device.write(16, 0, b"x")
        assert fake_master.requests == []

    def test_read_and_write(self, device, fake_master, monkeypatch):
        device.connect()
        seen = []
        real = K.RestIpMasterDriver.read
        monkeypatch.setattr(K.RestIpMasterDriver, "read",
                            lambda self, *a, **k: seen.append(a) or real(self, *a, **k))
        assert device.read(16) == b"Acme"
        assert seen == [(1, 16, 0, device.stat, "iodd")]
        assert device.write(24, 0, b"\x01") == 0
        assert fake_master.ports[1].device.params[(24, 0)] == b"\x01"

    def test_valid_flag_of_the_master(self, rest_master, device):
        assert device.setWriteProcessDataValid(0) == 0  # also while not connected
        assert rest_master._pdOutValid is False


class TestJsonForm:
    def test_fetches_what_it_shows_once(self, rest_master, fake_master, device):
        device.connect()
        rest_master._masterInfo = {}
        fake_master.requests.clear()
        record = json.loads(repr(device))["IoddDriver"]
        assert list(record) == ["address", "port", "driverInfo", "masterInfo", "mode", "connected",
                                "deviceInfo"]
        assert (record["port"], record["mode"], record["connected"]) == (1, "OPERATE", True)
        assert record["deviceInfo"]["productName"] == "Sensor"
        count = len(fake_master.requests)
        assert count == 3  # master info (two) and the device identification
        repr(device)
        assert len(fake_master.requests) == count

    def test_closed_base_driver(self, rest_base, fake_master, device):
        rest_base.close()
        fake_master.requests.clear()
        assert json.loads(repr(device)) == {"IoddDriver": "invalid"}
        assert fake_master.requests == []
