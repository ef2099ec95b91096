"""The simulation base driver: the registry of simulated masters and of devices on no master."""

import types

import pytest

from helpers.simulation import SimLab, sim_iodd
from helpers.sim_world import sim_setting
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

INVALID_BASE = ("Simulation base and its components are invalid. "
                "Please create new simulation components!")
QUIET = {"eventCheckPeriod": 0}


@pytest.fixture
def setting(monkeypatch):
    monkeypatch.setattr(S.SimBaseDriver, "_masterSerial", S.SimBaseDriver._masterSerial)
    return sim_setting(monkeypatch)


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options=QUIET)
    yield lab
    lab.close()


def registered(base):
    return K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(type(base))


class TestConstruction:
    def test_defaults_give_the_master_sim(self, setting):
        base = S.SimBaseDriver()
        try:
            assert registered(base) and base.isValid()
            assert base.getSimMasterAddresses() == ["sim"]
            master = base.getMaster("sim")
            assert master.numPorts == 16 and master.core._masterEventMode == "TMG"
            assert master.pluggedin() and not master.connected()
            assert K.IoddBaseDriver.commonDrivers.getMasterDriver("sim") is master
            assert base.getDriverInfo() == {"name": "Sim", "version": "1.8.0", "build": "0010",
                                            "date": "2025/09/05"}
        finally:
            base.close()

    @pytest.mark.parametrize("options, addresses, mode", [
        ({"initMaster": None}, [], None),
        ({"initMaster": ""}, [], None),
        ({"masterEventMode": "std"}, ["sim"], "STD"),
        ({"initMaster": "first", "masterEventMode": "Ifm"}, ["first"], "IFM"),
    ])
    def test_first_master_by_option(self, setting, options, addresses, mode):
        base = S.SimBaseDriver(options=options)
        try:
            assert base.getSimMasterAddresses() == addresses
            if mode:
                assert base.getMaster(addresses[0]).core._masterEventMode == mode
        finally:
            base.close()

    @pytest.mark.parametrize("mode", ["X", 5, None])
    def test_invalid_event_mode_registers_nothing(self, setting, mode):
        with pytest.raises(ValueError, match=f"^Invalid simulation master event mode: {mode}$"):
            S.SimBaseDriver(options={"masterEventMode": mode})
        assert not K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(S.SimBaseDriver)

    def test_one_active_driver_at_a_time(self, setting):
        first = S.SimBaseDriver(options={"initMaster": None})
        with pytest.raises(P.DriverException, match="^Sim already active.$"):
            S.SimBaseDriver()
        first.close()
        second = S.SimBaseDriver()
        assert registered(second)
        second.close()

    def test_failing_first_master_closes_the_driver(self, setting, monkeypatch):
        def refuse(self, *args):
            raise P.HalvexException("no master today")
        monkeypatch.setattr(S.SimBaseDriver, "createSimMasterDriver", refuse)
        created = []
        monkeypatch.setattr(S.SimBaseDriver, "close",
                            lambda self: (created.append(self), K.IoddBaseDriver.close(self)))
        with pytest.raises(P.HalvexException, match="no master today"):
            S.SimBaseDriver()
        assert len(created) == 1 and not created[0]._active
        assert not K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(S.SimBaseDriver)

    def test_statics(self):
        assert S.SimBaseDriver.driverName() == "Sim"
        assert S.SimBaseDriver.getMasterDriverType() is S.SimMasterDriver
        assert S.SimBaseDriver.exist(["/nowhere"]) == ("sim", False, None, None)


class TestMasters:
    def test_lookup_by_address(self, lab):
        a, b = lab.master, lab.new_master("b")
        base = lab.base
        assert base.getSimMasterDrivers() == [a, b]
        assert base.getSimMasterDrivers("sim") is a
        assert base.getSimMasterDrivers(["sim"]) is a
        assert base.getSimMasterDrivers(["sim", "b"]) == [a, b]
        assert base.getSimMasterDrivers([]) == []
        with pytest.raises(P.HalvexException, match='^Simulation master "x" not found.$'):
            base.getSimMasterDrivers(["sim", "x"])
        assert base.isSimMasterDriver("b") and not base.isSimMasterDriver("x")

    def test_single_master_is_listed(self, lab):
        assert lab.base.getSimMasterDrivers() == [lab.master]

    def test_get_master(self, lab):
        bridge = lab.master.getIoddMasterBridge()
        assert lab.base.getMaster(bridge) is lab.master
        master = lab.base.getMaster("sim", {"portMode": "preoperate"}, connect=True)
        assert master.connected()
        assert master.getPortMode(0) == K.IoddMasterDriver.Mode.PREOPERATE
        with pytest.raises(P.CouldNotOpenMasterException,
                           match='^Simulation master "x" not found.$'):
            lab.base.getMaster("x")

    def test_discovery(self, lab):
        b = lab.new_master("b")
        stat = lab.base._getStat("Sim")
        all_before = stat.discoveryAllDuration.count
        addr_before = stat.discoveryAddrDuration.count
        bridges = lab.base.discover()
        assert [x.address for x in bridges] == ["sim", "b"]
        one = lab.base.discover("b")
        assert isinstance(one, K.IoddMasterBridge) and one.address == "b"
        assert one.serial == b.core.serial
        assert lab.base.discover("nowhere") == []
        assert stat.discoveryAllDuration.count == all_before + 1
        assert stat.discoveryAddrDuration.count == addr_before + 2
        with pytest.raises(P.DriverException,
                           match="^Simulator does not support discovery blinking$"):
            lab.base.discoveryBlink("sim")

    def test_discovery_of_one_master_is_a_list(self, lab):
        assert [x.address for x in lab.base.discover()] == ["sim"]

    def test_duplicate_address(self, lab):
        first = lab.new_master("a", numPorts=8)
        with pytest.raises(P.HalvexException, match="^Simulation master is already existing: a$"):
            lab.new_master("a", numPorts=3, masterEventMode="STD")
        assert lab.base.getSimMasterDrivers("a") is first
        assert first.numPorts == 8 and first.core._masterEventMode == "TMG"
        with pytest.raises(P.HalvexException, match="already existing: a$"):
            lab.base.addSimMasterDriver(first)

    def test_remove_master_with_device(self, lab):
        master = lab.master
        master.connect()
        dev = lab.device(1)
        with pytest.raises(P.HalvexException, match=(
                "^Simulation master has attached devices: sim. "
                "Use force to remove also the devices.$")):
            lab.base.removeSimMasterDriver("sim")
        assert lab.base.isSimMasterDriver("sim") and master.getSimDevicePorts() == [1]

        lab.base.removeSimMasterDriver("sim", force=True)
        assert not lab.base.isSimMasterDriver("sim")
        assert not master.isValid() and not master.connected() and not master.pluggedin()
        assert not dev.pluggedin() and not dev.core._valid and dev.master is None
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver("sim")
        assert 'Removed simulation master "sim".' in lab.logger.lines("info")
        with pytest.raises(P.DriverException, match="^Simulation master instance is invalid$"):
            master.checkValid()

    def test_remove_drops_the_higher_layers_master(self, lab):
        registry = K.IoddBaseDriver.commonDrivers
        registry.addIoddMaster(types.SimpleNamespace(_master=lab.master, address="sim"))
        lab.base.removeSimMasterDriver("sim")
        assert registry.getIoddMaster(S.SimBaseDriver, "sim") is None

    def test_remove_unknown(self, lab):
        with pytest.raises(P.HalvexException, match="^Simulation master not found: x$"):
            lab.base.removeSimMasterDriver("x")

    def test_address_can_be_used_again(self, lab):
        lab.base.removeSimMasterDriver("sim")
        again = lab.new_master("sim")
        assert again.isValid() and again.core.serial != lab.master.core.serial


class TestUnpluggedDevices:
    def test_registration(self, lab):
        dev = S.Sim(lab.master, None, sim_iodd())
        assert lab.base._simUnassignedDeviceDrivers == [dev]
        assert lab.base._simUnassignedDevices == [dev.iodd]
        with pytest.raises(P.DriverException, match="^Simulation device already registered$"):
            lab.base.addUnpluggedSimDevice(dev)
        lab.base._deleteUnpluggedSimDevice(dev)
        assert lab.base._simUnassignedDeviceDrivers == [] == lab.base._simUnassignedDevices
        with pytest.raises(P.DriverException, match="^Simulation device not found$"):
            lab.base._deleteUnpluggedSimDevice(dev)

    def test_lists_stay_parallel_with_a_shared_iodd(self, lab):
        iodd = sim_iodd()
        first, second = (S.Sim(lab.master, None, iodd) for _ in range(2))
        lab.base._deleteUnpluggedSimDevice(second)
        assert lab.base._simUnassignedDeviceDrivers == [first]
        assert lab.base._simUnassignedDevices == [iodd]

    def test_filter_by_connection(self, lab):
        lab.master.connect()
        on = lab.device(0)
        off = lab.device(1)
        on.connect()
        on.unplug(force=True)
        off.unplug()
        base = lab.base
        assert base.getUnpluggedSimDevices() == [on.iodd, off.iodd]
        assert base.getUnpluggedSimDevices(True) == [on.iodd]
        assert base.getUnpluggedSimDevices(False) == [off.iodd]

    def test_remove(self, lab):
        lab.master.connect()
        dev = lab.device(0)
        dev.connect()
        dev.unplug(force=True)
        with pytest.raises(P.HalvexException, match="has active connection"):
            lab.base.removeUnpluggedSimDevice(dev)
        lab.base.removeUnpluggedSimDevice(dev, force=True)
        assert not dev.connected() and not dev.core._valid
        assert lab.base.getUnpluggedSimDevices() == []


def test_close_invalidates_everything(lab):
    a = lab.master
    b = lab.new_master("b")
    a.connect()
    dev = lab.device(2)
    loose = S.Sim(b, None, sim_iodd())
    lab.base.close()
    assert lab.base._simMasterDrivers == {}
    assert lab.base._simUnassignedDeviceDrivers == [] == lab.base._simUnassignedDevices
    for master in (a, b):
        assert not master.isValid() and not master.connected()
        assert master.core._simDeviceDrivers == {} == master.core._simDevices
    assert not dev.core._valid and not loose.core._valid
    assert not registered(lab.base)
    with pytest.raises(P.DriverException, match=f"^{INVALID_BASE}$"):
        lab.base.checkValid()


NO_API = "No API object registered: set Pellisk.CommonDriverManager.iodd (see README)"


@pytest.mark.parametrize("call", [
    lambda base: base.getMaster(base.discover("sim"), connect=True),
    lambda base: base.connect("sim"),
    lambda base: base.getMaster("sim").connect(),
], ids=["getMaster-connect", "connect", "master-connect"])
def test_connect_without_api_object_is_a_clear_error(lab, monkeypatch, call):
    monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
    with pytest.raises(P.DriverException) as info:
        call(lab.base)
    assert str(info.value) == NO_API
    # Refused before anything changed: the master stays disconnected.
    assert not lab.master.connected()
    assert lab.base.getMaster("sim") is lab.master
    # What logs only when the API object is set still runs without it.
    assert lab.base.discover("sim").address == "sim"


class TestRefusedCallsChangeNothing:
    """A call refused for its arguments leaves every registry as it was, and the
    close after it closes everything."""

    @pytest.fixture
    def dev(self, lab):
        lab.master.connect()
        lab.new_master("b")
        dev = lab.device(1)
        dev.connect()
        return dev

    REFUSED = {
        "unplugged-None": (lambda lab, dev: lab.base.addUnpluggedSimDevice(None),
                           AttributeError, "^'NoneType' object"),
        "add-plugged-same-master": (lambda lab, dev: lab.master.addSimDevice(dev, 0),
                                    P.HalvexException,
                                    "^Simulation device already plugged in: sim port 1. "
                                    "Unplug first.$"),
        "add-plugged-other-master": (
            lambda lab, dev: lab.base.getSimMasterDrivers("b").addSimDevice(dev, 0),
            P.HalvexException, "^Simulation device already plugged in: sim port 1"),
        "add-None": (lambda lab, dev: lab.master.addSimDevice(None, 0), AttributeError,
                     "^'NoneType' object"),
        "remove-plugged-as-unplugged": (
            lambda lab, dev: lab.base.removeUnpluggedSimDevice(dev, True),
            P.DriverException, "^Simulation device not found$"),
        "plugin-standalone": (
            lambda lab, dev: S.Sim(lab.master, None, sim_iodd(), content=True).plugin(),
            P.DriverException, "^Simulation device not found$"),
    }

    @staticmethod
    def registries(lab, dev):
        base = lab.base
        return (list(base._simUnassignedDeviceDrivers), list(base._simUnassignedDevices),
                {a: (dict(m.core._simDeviceDrivers), dict(m.core._simDevices))
                 for a, m in base._simMasterDrivers.items()},
                (dev.master, dev.port, dev.core.master, dev.core.port, dev.pluggedin(),
                 dev.connected()))

    @pytest.mark.parametrize("call, error, text", REFUSED.values(), ids=REFUSED)
    def test_refused(self, lab, dev, call, error, text):
        before = self.registries(lab, dev)
        with pytest.raises(error, match=text):
            call(lab, dev)
        assert self.registries(lab, dev) == before
        lab.base.close()
        assert not registered(lab.base) and not dev.core._valid
        S.SimBaseDriver(options={"initMaster": None}).close()

    def test_failed_unplug_leaves_the_device_on_its_port(self, lab):
        dev = lab.device(1)

        def refuse(sim):
            raise RuntimeError("refused")

        lab.master.core._unplugSimDevice = refuse
        with pytest.raises(RuntimeError):
            dev.unplug()
        del lab.master.core._unplugSimDevice
        assert lab.base._simUnassignedDeviceDrivers == [] and dev.pluggedin()
        dev.unplug()
        assert lab.base._simUnassignedDeviceDrivers == [dev]


def test_close_ends_closed_past_a_removal_that_fails(lab):
    lab.base._simMasterDrivers["bogus"] = object()     # no removal can take it
    b = lab.new_master("b")
    loose = S.Sim(b, None, sim_iodd())
    with pytest.raises(AttributeError):
        lab.base.close()
    assert not lab.base._active and not registered(lab.base)
    assert not b.isValid() and not loose.core._valid
    assert lab.base._simMasterDrivers == {} and lab.base._simUnassignedDeviceDrivers == []
    S.SimBaseDriver(options={"initMaster": None}).close()
