"""The REST-IP master driver's life cycle: construction with its command set, connect
(port count, activation, registration, priming of the event log), check mode,
disconnect, failed connects, and the master's JSON form."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.clock import FakeClock
from helpers.rest import (OPTIONS, FakeRestMaster, close_master, fake_master,  # noqa: F401
                          rest_base, rest_setting)

Mode = KB.IoddMasterDriver.Mode
GW, MASTER1 = "/iolink/v1/gateway/", "/iolink/v1/masters/1/"


def test_requests_of_a_connect(rest_setting, rest_base, fake_master):
    master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
    try:
        assert fake_master.paths() == [
            GW + "identification", MASTER1 + "identification",        # construction
            GW + "identification", MASTER1 + "identification",        # connect: master info
            MASTER1 + "capabilities",
            *[MASTER1 + f"ports/{p}/configuration" for p in (1, 2, 3, 4)],
            GW + "events?bottom=1"]                                   # priming
        assert master.connected() and master.numPorts == 4
        assert master._portModes == [Mode.OPERATE] * 4 and master._portsActivated == [True] * 4
        registry = rest_setting.registry
        assert registry.getMasterDriver(fake_master.address) is master
        assert registry.checkActiveMasterDriver(fake_master.address)
        assert rest_base.isConnected(fake_master.address)
        assert master._commThreadLock is rest_base._threadLock
        assert master._eventTimer is None and master.eventCheckPeriod == 0
        detected = "%s: %s ports detected" % (fake_master.address, 4)
        assert detected in rest_setting.logger.lines("debug")
        assert master.stat.masterConnectDuration.count == 1
    finally:
        close_master(master)


@pytest.mark.parametrize("mac, cls", [
    ("00:19:31:aa:bb:cc", "BalluffRestMasterCommands"),
    ("00:06:77:aa:bb:cc", "SickRestMasterCommands"),
    ("00-19-31-aa-bb-cc", "RestMasterCommands"),
    ("00:02:01:aa:bb:cc", "RestMasterCommands"),
])
def test_command_set_by_mac_address(rest_base, mac, cls):
    with FakeRestMaster(mac=mac) as m:
        master = rest_base.getMaster(m.address, OPTIONS)
        assert type(master.commands) is getattr(K.RestMasterDriver, cls)
        assert master.commands._master is master
        assert len(m.requests) == 4  # constructing the set sends nothing


def test_check_mode(rest_setting, rest_base, fake_master):
    master = rest_base.getMaster(fake_master.address, OPTIONS)
    assert not master.connected() and master.numPorts == 0
    assert master._masterInfo["Mac Address"] == fake_master.mac
    assert rest_setting.registry.getMasterDriver(fake_master.address) is master
    assert not rest_setting.registry.checkActiveMasterDriver(fake_master.address)
    assert not rest_base.isConnected(fake_master.address)
    assert fake_master.paths("POST") == []


class TestConnect:
    def test_twice(self, rest_base, fake_master):
        master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        with pytest.raises(P.DriverException,
                           match=f"^Master {fake_master.address} already connected.$"):
            master.connect(OPTIONS)
        assert master.connected()
        master.disconnect()
        with pytest.raises(P.DriverException, match="already disconnected.$"):
            master.disconnect()
        master.connect({"activatePorts": "off"})  # once more on the same object
        assert master.connected() and master.numPorts == 4
        master.disconnect()

    def test_port_count_failure_registers_nothing(self, rest_setting, rest_base, fake_master):
        fake_master.capabilities["numberOfPorts"] = 0
        with pytest.raises(P.MasterMalfunctionException):
            rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        assert not rest_setting.registry.checkMasterDriver(fake_master.address)
        assert not rest_setting.registry.checkActiveMasterDriver(fake_master.address)

    @pytest.mark.parametrize("count", [None, -1, 5000, "4"])
    def test_port_counts_no_master_has(self, rest_base, fake_master, count):
        fake_master.capabilities["numberOfPorts"] = count
        with pytest.raises(P.MasterMalfunctionException):
            rest_base.getMaster(fake_master.address, OPTIONS, connect=True)

    def test_failed_connect_is_undone(self, rest_setting, rest_base, fake_master):
        fake_master.script("/iolink/v1/gateway/events", (500, {"code": 101, "text": "down"}))
        with pytest.raises(P.RequestException, match="down"):
            rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        assert not rest_setting.registry.checkActiveMasterDriver(fake_master.address)
        assert not rest_setting.registry.checkMasterDriver(fake_master.address)
        assert not rest_base.isConnected(fake_master.address)

    def test_priming(self, rest_base, fake_master):
        fake_master.event(port=0, code=1)
        master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        assert fake_master.paths()[-1] == GW + "events?bottom=1"
        assert rest_base._lastEvent[fake_master.address]["message"]["code"] == 1
        master.disconnect()

    def test_no_priming_with_read_latest(self, rest_setting, fake_master):
        base = K.RestIpBaseDriver(options={"interfaces": "127.0.0.1", "eventReadLatest": 2})
        try:
            master = base.getMaster(fake_master.address, OPTIONS, connect=True)
            assert not any("events" in p for p in fake_master.paths())
            master.disconnect()
        finally:
            base.close()

    def test_priming_with_an_event_timer_and_once_per_address(self, rest_base, fake_master):
        rest_base.debugEventTimer = 1  # made, not started
        master = rest_base.getMaster(fake_master.address, {"general": {"activatePorts": "off"}},
                                     connect=True)
        try:
            assert master._eventTimer is not None
            assert fake_master.paths()[-1] == GW + "events?bottom=1"
        finally:
            master.disconnect()
        assert master._eventTimer is None
        fake_master.requests.clear()
        master.connect(OPTIONS)  # the address was seen: no second priming
        assert not any("events" in p for p in fake_master.paths())
        master.disconnect()

    def test_event_check_period_minimum(self, rest_base, fake_master):
        master = rest_base.getMaster(fake_master.address,
                                     {"general": {"activatePorts": "off", "eventCheckPeriod": 0.2}})
        assert master.eventCheckPeriod == 1.0


class TestDisconnect:
    def test_port_modes_by_option(self, rest_setting, rest_base, fake_master, monkeypatch):
        FakeClock().install(monkeypatch)
        master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        master.disconnect({"disconnectPortMode": "inactive"})
        assert [p.mode for p in fake_master.ports] == ["DEACTIVATED"] * 4
        assert not master.connected()
        assert not rest_setting.registry.checkActiveMasterDriver(fake_master.address)
        assert not rest_base.isConnected(fake_master.address)

    def test_unknown_port_mode_is_logged(self, rest_setting, rest_base, fake_master):
        master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        fake_master.requests.clear()
        master.disconnect({"disconnectPortMode": "sideways"})
        assert not master.connected() and fake_master.paths("POST") == []
        assert rest_setting.logger.lines("info")

    def test_devices_open(self, rest_setting, rest_base, fake_master):
        master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        device = K.RestIp(master, 1, None)
        device.connect()
        with pytest.raises(P.HalvexException, match="Use force to disconnect anyway."):
            master.disconnect()
        assert master.connected() and device.connected()
        master.disconnect(force=True)
        assert not master.connected() and not device.connected()
        assert not rest_setting.registry.checkActiveMasterDriver(fake_master.address)


class TestJsonForm:
    def test_connected_master(self, rest_base, fake_master):
        master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
        master._masterInfo = None
        fake_master.requests.clear()
        record = json.loads(repr(master))["IoddMasterDriver"]
        assert list(record) == ["address", "driverInfo", "masterInfo", "portInfo", "connected"]
        assert record["portInfo"] == ["OPERATE"] * 4 and record["connected"] is True
        assert record["masterInfo"]["Product Name"] == "Acme REST Master"
        assert len(fake_master.requests) == 2  # master info read once
        repr(master)
        assert len(fake_master.requests) == 2
        master.disconnect()

    @pytest.mark.parametrize("modes, shown", [([], []), (None, "undefined"),
                                              ([Mode.INACTIVE, "X"], ["INACTIVE", "X"])])
    def test_port_info(self, rest_base, fake_master, modes, shown):
        master = rest_base.getMaster(fake_master.address, OPTIONS)
        master._portModes = modes
        assert json.loads(repr(master))["IoddMasterDriver"]["portInfo"] == shown

    def test_closed_base_driver(self, rest_base, fake_master):
        master = rest_base.getMaster(fake_master.address, OPTIONS)
        rest_base.close()
        fake_master.requests.clear()
        assert json.loads(repr(master)) == {"IoddMasterDriver": "invalid"}
        assert fake_master.requests == []
