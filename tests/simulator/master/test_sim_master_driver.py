"""The simulation master driver: construction, connection, port count and plug states."""

import json

import pytest

from helpers.simulation import SimLab
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

M = K.IoddMasterDriver
Mode = M.Mode
QUIET = {"eventCheckPeriod": 0}

CORE_LISTS = {
    "_iolMode": -1, "_cfgPortMode": Mode.INACTIVE, "_cfgDioMode": M.DioMode.INPUT,
    "_cfgDsMode": M.DataStorageCfg.DISABLED, "_cfgIolRev": M.IolVersion.IOL_11,
    "_cfgInspLevel": M.InspectionLevel.NO_CHECK, "_cfgVid": 0, "_cfgDid": 0,
    "_cfgPdInBytes": 32, "_cfgPdOutBytes": 32, "_dataStorage": None,
    "evPdOutStatus": [False, True], "pdOut": bytearray(1), "_digitalOutput": 0,
}
DRIVER_LISTS = {"_inspLevels": None, "_portModes": None, "_dioModes": None, "events": None,
                "eventCounters": 0}


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options=QUIET)
    yield lab
    lab.close()


def registry():
    return K.IoddBaseDriver.commonDrivers


def port_lists(master):
    lists = {name: getattr(master.core, name) for name in CORE_LISTS}
    lists.update({name: getattr(master, name) for name in DRIVER_LISTS})
    return lists


class TestConstruction:
    def test_defaults(self, lab):
        master = S.SimMasterDriver(lab.base, "d", QUIET)
        assert master.numPorts == master.core.numPorts == 16
        for name, value in {**CORE_LISTS, **DRIVER_LISTS}.items():
            assert port_lists(master)[name] == [value] * 16, name
        assert len({id(entry) for entry in master.core.evPdOutStatus}) == 16
        assert master._eventCollections is None
        assert master.pluggedin() and not master.connected()
        assert registry().getMasterDriver("d") is master
        assert 'Created simulation master "d".' in lab.logger.lines("info")

    def test_shares_state_with_its_core(self, lab):
        master, core = lab.master, lab.master.core
        for name in ("_inspLevels", "_portModes", "_dioModes", "_commThreadLock"):
            assert getattr(master, name) is getattr(core, name)
        assert master.commands is M._emptyCommands
        assert not isinstance(master, S.SimMasterCore)

    def test_connect_at_construction(self, lab):
        master = S.SimMasterDriver(lab.base, "c", QUIET, True, 2)
        assert master.connected() and registry().getActiveMasterDriver("c") is master
        assert registry().getMasterDriver("c") is master

    @pytest.mark.parametrize("address, error, text", [
        (None, P.HalvexException, "Missing simulation master address."),
        ("", P.HalvexException, "Missing simulation master address."),
        (7, P.HalvexException, "Simulation master address has to be a string."),
    ])
    def test_bad_addresses(self, lab, address, error, text):
        with pytest.raises(error, match=f"^{text}$"):
            S.SimMasterDriver(lab.base, address)

    def test_duplicate_address_leaves_no_active_master(self, lab):
        with pytest.raises(P.DriverException):
            S.SimMasterDriver(lab.base, "sim", QUIET, True)
        assert not registry().checkActiveMasterDriver("sim")
        assert registry().getMasterDriver("sim") is lab.master

    def test_failed_registration_undoes_the_connection(self, lab, monkeypatch):
        def refuse(self, address, drv):
            raise P.DriverException(f"Master already registered for {address}.")
        monkeypatch.setattr(type(registry()), "addMasterDriver", refuse)
        with pytest.raises(P.DriverException, match="already registered"):
            S.SimMasterDriver(lab.base, "late", QUIET, True)
        assert not registry().checkActiveMasterDriver("late")


class TestPortCount:
    def test_limits(self, lab):
        master = lab.master
        master.setNumPorts(1024)
        assert len(master.core._cfgPortMode) == 1024 == len(master.events)
        with pytest.raises(P.HalvexException,
                           match=r"^Max. number of ports exceeded \(max. 1024\)$"):
            master.setNumPorts(1025)
        with pytest.raises(P.HalvexException, match=r"^Max. number of ports exceeded"):
            S.SimMasterDriver(lab.base, "huge", QUIET, False, 1025)
        with pytest.raises(P.HalvexException, match="^Invalid number of ports: -1$"):
            master.setNumPorts(-1)
        assert master.numPorts == 1024 == len(master._portModes)

    def test_same_count_changes_nothing(self, lab):
        master = lab.master
        master.core._cfgVid[3] = 99
        before = {name: list(value) for name, value in port_lists(master).items()}
        master.setNumPorts(4)
        assert {name: list(value) for name, value in port_lists(master).items()} == before

    def test_shrink(self, lab):
        master = lab.new_master("big", numPorts=16)
        dev = lab.device(8, master=master)
        with pytest.raises(P.HalvexException, match=(
                "^Cannot remove connected ports. Please disconnect them first.$")):
            master.setNumPorts(8)
        assert master.numPorts == 16
        master.removeSimDevice(dev)
        lab.device(7, master=master)
        master.setNumPorts(8)
        assert master.numPorts == master.core.numPorts == 8
        assert all(len(value) == 8 for value in port_lists(master).values())

    def test_event_collections_follow(self, lab):
        master = lab.master
        master._eventCollections = [None] * 4
        master.setNumPorts(6)
        assert master._eventCollections == [None] * 6
        master.setNumPorts(2)
        assert master._eventCollections == [None] * 2


class TestConnect:
    def test_activates_inactive_ports(self, lab):
        master = lab.master
        master.core._cfgPortMode[1] = Mode.PREOPERATE
        master.connect()
        assert master.getPortModes() == [Mode.OPERATE, Mode.PREOPERATE, Mode.OPERATE,
                                         Mode.OPERATE]
        assert registry().getActiveMasterDriver("sim") is master and master.core._connected

    @pytest.mark.parametrize("options, mode", [
        ({"activatePorts": "off"}, Mode.INACTIVE), ({"portMode": "preoperate"}, Mode.PREOPERATE),
        ({"activatePorts": "once", "portMode": "Operate"}, Mode.OPERATE),
    ])
    def test_options(self, lab, options, mode):
        master = lab.master
        master.connect(options)
        assert master.getPortModes() == [mode] * 4
        master.disconnect()
        master.connect()
        assert master.getPortModes() == [Mode.OPERATE if mode == Mode.INACTIVE else mode] * 4

    def test_refusals(self, lab):
        master = lab.master
        master.connect()
        with pytest.raises(P.DriverException, match="^Master already connected: sim$"):
            master.connect()
        master.disconnect()
        master.unplug()
        with pytest.raises(P.SimNotPluggedinException,
                           match="^Simulation device or master not plugged in$"):
            master.connect()
        master.core._valid = False
        with pytest.raises(P.DriverException, match="^Simulation master instance is invalid$"):
            master.connect()

    @pytest.mark.parametrize("options", [{"portMode": "fast"}, {"portMode": 5}])
    def test_failed_connect_leaves_nothing(self, lab, options):
        master = lab.master
        stat = K.IoddBaseDriver.globalStat.getMasterStatistics(master)
        before = stat.masterConnectDuration.count
        with pytest.raises(Exception):
            master.connect(options)
        assert not master.connected() and not master.core._connected
        assert not registry().checkActiveMasterDriver("sim")
        assert stat.masterConnectDuration.count == before

    def test_event_timer(self, monkeypatch):
        lab = SimLab(monkeypatch, clock=True)
        try:
            lab.master.connect(check=True)
            assert lab.master._eventTimer is None
            lab.master.disconnect()
            lab.master.connect()
            assert lab.master._eventTimer is not None
            stat = K.IoddBaseDriver.globalStat.getMasterStatistics(lab.master)
            assert stat.masterConnectDuration.count == 2
        finally:
            lab.close()


class TestDisconnect:
    def test_disconnect(self, lab):
        master = lab.master
        master.connect()
        master.disconnect()
        assert not master.connected() and not master.core._connected
        assert master.core._iolMode == [-1] * 4
        assert not registry().checkActiveMasterDriver("sim")
        with pytest.raises(P.DriverException, match='^Master "sim" already disconnected.$'):
            master.disconnect()
        master.disconnect(removeDriverOrigin=True)

    def test_port_mode_on_disconnect(self, lab):
        master = lab.master
        master.connect()
        master.disconnect({"disconnectPortMode": "inactive"})
        assert master.core._cfgPortMode == [Mode.INACTIVE] * 4

    def test_refused_disconnect_keeps_event_polling(self, monkeypatch):
        lab = SimLab(monkeypatch, clock=True)
        try:
            master = lab.master
            master.connect()
            dev = lab.device(1)
            dev.connect()
            timer = master._eventTimer
            with pytest.raises(P.HalvexException, match="^Master has active connections"):
                master.disconnect()
            assert master._eventTimer is timer and timer.is_alive()
            assert master.connected() and master.core._iolMode[1] == 2
            master.disconnect(force=True)
            assert not dev.connected() and master._eventTimer is None
        finally:
            lab.close()


class TestPlugStates:
    def test_simulated_loss_of_the_master(self, lab):
        master = lab.master
        master.connect()
        master.unplug(force=True)
        assert master.connected() and master.hasConnectionError()
        with pytest.raises(P.CommunicationFailedError):
            master.read(0, 16)
        with pytest.raises(P.DriverException,
                           match=r"^Master not found: sim - Simulator \(Quendra\)$"):
            master.reconnect()
        master.plugin()
        assert master.reconnect() is None
        assert master.readProcessData(0, None) == bytearray(1)

    def test_forwarding(self, lab):
        master = lab.master
        assert master.isValid() and master.checkValid() is None and master.hasIolink(0) == -1
        lab.base.close()
        assert not master.isValid()


def test_hooks_of_the_common_contract(lab):
    master = lab.master
    master._wrongDevice[1] = True
    master._lostDevice[2] = True
    assert master._getWrongDeviceInfo(0) is None and master._getWrongDeviceInfo(1) is True
    assert master.getLostDeviceInfo(0) is False and master.getLostDeviceInfo(2) is True
    doc = json.loads(repr(master))
    assert list(doc) == ["SimMasterDriver"] and doc["SimMasterDriver"]["connected"] is False
