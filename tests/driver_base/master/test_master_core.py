"""IoddMasterDriver: construction, state, accessors and the abstract contract."""

import threading
import types

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.masters import FAMILY, FakeBaseDriver, MasterSetting, SimpleMaster

M = K.IoddMasterDriver
ADDR = "10.0.0.5"

# The attributes the constructor creates, in the order it creates them.
STATE = ["_connected", "_cachedBridge", "baseDrv", "address", "mac", "numPorts", "_masterInfo",
         "_inspLevels", "_portModes", "_dioModes", "_dioPorts", "_nConnErr", "_reconnectRunning",
         "commands", "_threadLock", "_commThreadLock",
         "_eventCallback", "_eventCallbacks", "_eventCollectionSizes", "_eventCollections",
         "eventCollectionOrder", "eventCollectionFifo", "_eventTimer", "_eventTimerCbActive",
         "_waitEvents", "_waitEventRets", "eventOrder", "_lastEventCheckTime", "_eventCheckPeriod",
         "_pdTimer", "_pdIodd", "_pdFile", "_pdTimeFormat", "_pdWriter", "_pdInitialTime",
         "_pdStartTime", "_pdSampleTimeMs", "_pdTimedReading", "_pdStreamReadNamedValues",
         "_pdPlot", "_pdCallback", "_pdErrors", "_pdPort", "_pdDelta", "_pdTable", "_pdMaxNum",
         "_plotCanvas", "_plotRoot", "_plotUpdateTimer", "_plotDataAvail", "_plotQueues",
         "_plotCategories", "_plotMutex", "_plotCbAct", "stat"]


class Bare(M):
    """The base class with only the family name filled in."""

    @staticmethod
    def driverName():
        return FAMILY


class NoEvents(Bare):
    @staticmethod
    def getMinEventCheckPeriod():
        return 0


class SlowDefault(Bare):
    @staticmethod
    def getDefaultEventCheckPeriod():
        return 2.5


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def base(setting):
    base = FakeBaseDriver()
    yield base
    base.close()


def test_fresh_master_state(setting, monkeypatch):
    monkeypatch.setattr("time.time", lambda: 1234.5)
    m = Bare("base", ADDR)
    assert list(vars(m)) == STATE
    v = vars(m)
    assert (v["_connected"], v["baseDrv"], v["address"], v["mac"], v["_cachedBridge"]) == \
        (False, "base", ADDR, None, None)
    assert (v["numPorts"], v["_masterInfo"], v["commands"], v["_commThreadLock"], v["stat"]) == \
        (0, None, None, None, None)
    for name in ("_inspLevels", "_portModes", "_dioModes", "_dioPorts"):
        assert v[name] == []
    for name in ("_eventCallback", "_eventCallbacks", "_eventCollections", "eventCollectionFifo",
                 "_eventTimer", "_pdTimer", "_pdPort", "_plotRoot", "_pdIodd"):
        assert v[name] is None
    assert v["_eventCollectionSizes"] == 10 and v["_eventCheckPeriod"] == 0.5
    assert v["_lastEventCheckTime"] == 1234.5
    assert list(v["eventOrder"]) == [] and type(v["eventOrder"]).__name__ == "deque"
    assert v["_waitEvents"] == {} and v["_plotCanvas"] == {} and v["_pdTimeFormat"] == ""
    assert v["_eventTimerCbActive"] is False and v["_pdErrors"] == 0 and v["_pdMaxNum"] == 0


def test_each_master_gets_its_own_containers_and_locks(setting):
    a, b = Bare(None, "A"), Bare(None, "B")
    for name in ("_inspLevels", "_portModes", "_dioModes", "_dioPorts", "eventOrder",
                 "eventCollectionOrder", "_waitEvents", "_plotQueues", "_threadLock", "_plotMutex"):
        assert getattr(a, name) is not getattr(b, name), name
    assert a._threadLock is not a._plotMutex
    assert not a._threadLock.locked()


def test_locks_come_from_the_base_driver_lock_factory(setting, monkeypatch):
    made = []

    def factory():
        made.append(threading.Lock())
        return made[-1]
    monkeypatch.setattr(K.IoddBaseDriver, "getThreadingLock", staticmethod(factory))
    m = Bare(None, ADDR)
    assert [m._threadLock, m._plotMutex] == made


def test_address_from_a_discovery_record(setting):
    bridge = K.IoddMasterBridge("base", ADDR, "00:11:22:33:44:55", 310, 77, "n", "v", "p", "c",
                                "1.0", "42")
    m = Bare("base", bridge)
    assert (m.address, m.mac, m._cachedBridge) == (ADDR, "00:11:22:33:44:55", bridge)


@pytest.mark.parametrize("cls, options, period", [
    (Bare, None, 0.5),
    (Bare, {}, 0.5),
    (Bare, {"eventCheckPeriod": 0.05}, 0.1),
    (Bare, {"eventCheckPeriod": -1}, 0.1),
    (Bare, {"eventCheckPeriod": 0}, 0),
    (Bare, {"eventCheckPeriod": 2.0}, 2.0),
    (Bare, {"eventCheckPeriod": None}, 0.5),
    (SlowDefault, None, 2.5),
    (NoEvents, {"eventCheckPeriod": 2.0}, 0),
    (NoEvents, None, 0),
])
def test_event_check_period(setting, cls, options, period):
    assert cls(None, ADDR, options)._eventCheckPeriod == period


def test_event_collection_size_option(setting):
    assert Bare(None, ADDR, {"eventCollectionSize": 3})._eventCollectionSizes == 3


def test_connect_argument_connects_nothing(setting, base):
    m = SimpleMaster(base, ADDR, connect=True)
    assert not m.connected() and m.calls == []
    assert not setting.registry.checkActiveMasterDriver(ADDR)


class TestSecondMaster:
    def test_registered_address_is_refused(self, setting, base):
        first = SimpleMaster(base, ADDR)
        with pytest.raises(P.DriverException) as e:
            SimpleMaster(base, ADDR)
        assert str(e.value) == f'{FAMILY} master already active for "{ADDR}"'
        assert setting.registry.getMasterDriver(ADDR) is first

    def test_refused_before_any_state_exists(self, setting, base):
        SimpleMaster(base, ADDR)
        m = Bare.__new__(Bare)
        with pytest.raises(P.DriverException):
            m.__init__(base, ADDR)
        assert vars(m) == {}

    def test_free_again_after_removal(self, setting, base):
        SimpleMaster(base, ADDR)
        setting.registry.removeMasterDriver(ADDR)
        assert SimpleMaster(base, ADDR).address == ADDR

    @pytest.mark.parametrize("address", ["", None])
    def test_empty_address_is_not_checked(self, setting, monkeypatch, address):
        checks = []
        monkeypatch.setattr(setting.registry, "checkMasterDriver",
                            lambda a: checks.append(a) or True)
        Bare(None, address)
        assert checks == []


class TestAccessors:
    def test_forwarded_to_the_base_driver(self, setting):
        info = {"name": FAMILY, "version": "2.1", "build": "7", "date": "today"}
        drv = types.SimpleNamespace(getDriverInfo=lambda: info, isValid=lambda: False)
        m = Bare(drv, ADDR)
        assert m.getDriverInfo() is info
        assert m.getDriverVersion() == "2.1"
        assert m.isValid() is False

    def test_validity_follows_the_base_driver(self, setting, base):
        m = SimpleMaster(base, ADDR)
        assert m.isValid()
        base.close()
        assert not m.isValid()

    def test_connected_is_the_flag(self, setting):
        m = Bare(None, ADDR)
        m._connected = True
        assert m.connected() is True

    @pytest.mark.parametrize("cached", [None, {}])
    def test_cached_master_info_missing(self, setting, base, cached):
        m = SimpleMaster(base, ADDR)
        m._masterInfo = cached
        assert m.getCachedMasterInfo()["Product Name"] == "Acme Master 4"
        assert m.getCachedMasterInfo()["Product Name"] == "Acme Master 4"
        assert m.calls == [("getMasterInfo",)] * 2
        assert m._masterInfo == cached

    def test_cached_master_info_present(self, setting, base):
        m = SimpleMaster(base, ADDR)
        m._masterInfo = {"Product Name": "kept"}
        assert m.getCachedMasterInfo() is m._masterInfo
        assert m.calls == []

    @pytest.mark.parametrize("timer, pdPort, port, active", [
        (None, None, None, False),
        (None, 2, 2, False),
        ("timer", 2, None, True),
        ("timer", 2, 2, True),
        ("timer", 2, 1, False),
    ])
    def test_streaming_active(self, setting, timer, pdPort, port, active):
        m = Bare(None, ADDR)
        m._pdTimer, m._pdPort = timer, pdPort
        assert m.isStreamingActive(port) is active

    def test_device_statistics_view(self, setting, base):
        m = SimpleMaster(base, ADDR)
        view = m._getStat(2)
        assert view is setting.stats.getDevStatistics(m, 2)

    def test_statistics_missing(self, setting, base, monkeypatch):
        monkeypatch.setattr(K.IoddBaseDriver, "globalStat", None)
        with pytest.raises(P.DriverException, match="Statistics are not available"):
            SimpleMaster(base, ADDR)._getStat(0)

    def test_hooks_without_effect(self, setting):
        m = Bare(None, ADDR)
        assert m.refreshOptions({"x": 1}) is None
        assert m._checkRefreshConnection() is None


class Streaming(Bare):
    """A master whose stream stop and event period are recorded."""

    def __init__(self, *args, stopError=None):
        super().__init__(None, ADDR)
        self.log, self.stopError = [], stopError

    def streamProcessDataStop(self, *args):
        self.log.append(("stop", args))
        if self.stopError:
            raise self.stopError

    @property
    def eventCheckPeriod(self):
        return self._eventCheckPeriod

    @eventCheckPeriod.setter
    def eventCheckPeriod(self, value):
        self.log.append(("period", value))
        self._eventCheckPeriod = value


class TestStopAllThreads:
    def test_nothing_running(self, setting):
        m = Streaming()
        m._eventCheckPeriod = 0
        m.stopAllThreads()
        assert m.log == []

    def test_stream_and_polling_stopped(self, setting):
        m = Streaming()
        m._pdTimer = "timer"
        m.stopAllThreads()
        assert m.log == [("stop", ()), ("period", 0)]

    def test_polling_stopped_when_the_stream_stop_fails(self, setting):
        m = Streaming(stopError=P.DriverException("stuck"))
        m._pdTimer = "timer"
        with pytest.raises(P.DriverException, match="stuck"):
            m.stopAllThreads()
        assert m.log == [("stop", ()), ("period", 0)]


class TestClassLevel:
    @pytest.mark.parametrize("name, value", [
        ("getDefaultEventCheckPeriod", 0.5),
        ("getMinEventCheckPeriod", 0.1),
        ("isSpeedSlow", False),
        ("getStreamPdInterval", 0),
    ])
    def test_fixed_values(self, name, value):
        assert getattr(M, name)() == value

    def test_multi_data_capabilities_not_implemented(self):
        with pytest.raises(NotImplementedError) as e:
            M.multiDataCapabilities()
        assert type(e.value) is NotImplementedError and e.value.args == ()

    @pytest.mark.parametrize("name", ["driverName", "getBaseDriverType", "getDriverType"])
    def test_abstract_class_operations(self, name):
        with pytest.raises(P.NotImplementedAbstract, match="^Abstract not implemented$"):
            getattr(M, name)()


ABSTRACT = [
    ("getMasterInfo", ()), ("getIoddMasterBridge", ()), ("_hasData", ()),
    ("connect", ()), ("disconnect", ()),
    ("getPortMode", (0,)), ("getPortConfig", (0,)), ("setPortConfig", (0,)),
    ("getLostDeviceInfo", (0,)), ("_getWrongDeviceInfo", (0,)), ("isWrongDevice", (None,)),
    ("hasConnectionError", ()),
    ("read", (0, 16)), ("write", (0, 16, 0, b"x", None)),
    ("readProcessData", (0, None)), ("writeProcessData", (0, b"", None)),
    ("transferProcessData", (0, b"", None)), ("getWriteProcessData", (0, None)),
    ("readDigitalInput", (0, None)), ("writeDigitalOutput", (0, 1, None)),
    ("getWriteDigitalOutput", (0, None)), ("readSioInput", (0, None)),
    ("writeSioOutput", (0, 1, None)), ("getWriteSioOutput", (0, None)),
    ("prepareMultiData", (4, None, 0)), ("readMultiData", ([], None)),
    ("writeMultiData", ([], None, {}, 0)),
    ("dataStorageCommand", (0, 1)), ("getDataStorage", (0,)),
    ("setDataStorage", (0, 1, 2, 3, [], {}, None)),
    ("getDeviceInfo", ()), ("getDevices", ()),
]


@pytest.mark.parametrize("name, args", ABSTRACT, ids=[a[0] for a in ABSTRACT])
def test_abstract_operations(setting, name, args):
    with pytest.raises(P.NotImplementedAbstract, match="^Abstract not implemented$"):
        getattr(Bare(None, ADDR), name)(*args)
