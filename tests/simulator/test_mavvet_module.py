"""Loading _Mavvet: imports, classes in order with their bases, class data,
static members and the operation signatures of the simulated master driver."""

import enum
import importlib
import inspect

import pytest

from helpers.child import run_child
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

MODULE = "velmora.base._Mavvet"
IMPORTED = ["IntEnum", "deque", "re", "zlib", "queue", "time", "json", "threading", "struct",
            "os", "bitstring", "Pellisk", "MultiDataFunc", "SubAccMode", "IoddBaseDriver",
            "CommonMasterDriver", "IoddMasterDriver", "Korrin"]
CLASSES = [("SimBaseDriver", "IoddBaseDriver"), ("SimMasterCommon", "IoddMasterDriver"),
           ("SimMasterCore", "SimMasterCommon"), ("SimMasterDriver", "SimMasterCommon"),
           ("SimData", None), ("SimCommon", "Korrin"), ("SimCore", "SimCommon"),
           ("Sim", "SimCommon")]

# The operations of SimMasterDriver in the order of the class body.
MASTER_SIGNATURES = [
    ("__init__", "(self, baseDrv, address=None, options=None, connect=False, numPorts=16, "
                 "masterEventMode='TMG')"),
    ("isValid", "(self)"), ("checkValid", "(self)"), ("hasIolink", "(self, port)"),
    ("plugin", "(self)"), ("pluggedin", "(self)"), ("unplug", "(self, force=False)"),
    ("connected", "(self)"), ("connect", "(self, options=None, check=False, activatePorts=True)"),
    ("disconnect", "(self, options=None, force=False, removeDriverOrigin=False, check=False)"),
    ("reconnect", "(self, options=None)"), ("setNumPorts", "(self, numPorts)"),
    ("isWrongDevice", "(self, iodd)"),
    ("read", "(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False)"),
    ("write", "(self, port, index, subIdx, data, stat, iodd=None)"),
    ("readProcessData", "(self, ports, stat, noLock=False)"),
    ("writeProcessData", "(self, ports, pdOut, stat)"),
    ("transferProcessData", "(self, ports, pdOut, stat)"),
    ("getWriteProcessData", "(self, ports, stat)"),
    ("setReadProcessData", "(self, ports, pdIn, invalid=False)"),
    ("setReadDigitalInput", "(self, ports, value)"), ("setReadSioInput", "(self, ports, value)"),
    ("setBlobRead", "(self, port, bid, data)"), ("getBlobWritten", "(self, port, bid)"),
    ("getStreamingSpec", "(self)"), ("getStatusEventAvailable", "(self, port=None)"),
    ("getStatusPdInvalid", "(self, port)"),
    ("triggerEvent", "(self, port, code, evtype, mode, source=<EventSource.MASTER: 2>, delay=0)"),
    ("_triggerEvent", "(self, port, code, evtype, mode, source, delay)"),
    ("setEventCallback", "(self, port=None, callback=None, iodd=None)"),
    ("setEventCollectionSize", "(self, port, size)"),
    ("disableEventChecking", "(self)"), ("enableEventChecking", "(self)"),
    ("getMasterEventDef", "(self)"), ("isMasterEventCode", "(self, code)"),
    ("getMasterEventName", "(self, code, mode=None)"),
    ("dataStorageCommand", "(self, port, cmd, iodd=None)"),
    ("getDataStorage", "(self, port, iodd=None)"),
    ("setDataStorage", "(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None)"),
    ("hasConnectionError", "(self)"), ("getPortMode", "(self, port, noLock=False)"),
    ("getPortConfig", "(self, port)"),
    ("setPortConfig", "(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32, "
                      "dsCfg=<DataStorageCfg.DISABLED: 0>, iolVer=<IolVersion.IOL_11: 17>, "
                      "inspLevel=<InspectionLevel.NO_CHECK: 0>, vid=0, did=0, lastPort=True, "
                      "noLock=False)"),
    ("getPortModes", "(self, ports=None)"),
    ("setPortModes", "(self, ports, pinCQ=None, pinDIO=None, dsCfg=<DataStorageCfg.DISABLED: 0>, "
                     "iolVer=<IolVersion.IOL_11: 17>, inspLevel=<InspectionLevel.NO_CHECK: 0>, "
                     "vid=0, did=0, inBytes=32, outBytes=32)"),
    ("readDigitalInput", "(self, ports, stat)"),
    ("writeDigitalOutput", "(self, ports, value, stat)"),
    ("getWriteDigitalOutput", "(self, ports, stat)"), ("readSioInput", "(self, ports, stat)"),
    ("writeSioOutput", "(self, ports, value, stat)"), ("getWriteSioOutput", "(self, ports, stat)"),
    ("readEvent", "(self, port=None, timeout=0)"),
    ("prepareMultiData", "(self, func, globalColl, *args)"),
    ("readMultiData", "(self, coll, globalColl)"),
    ("writeMultiData", "(self, coll, globalColl, values, mode)"),
    ("getDeviceInfo", "(self, ports=None, identIndexes=range(16, 25), logger=None)"),
    ("getDevices", "(self, maxNum=0, ports=None, options=None)"), ("getMasterInfo", "(self)"),
    ("streamProcessDataStartCmd", "(self, port, sampleTimeMs=100, timedSampling=None)"),
    ("parseStreamProcessDataCmd", "(self, data, finish)"),
    ("streamProcessDataStopCmd", "(self)"), ("getIoddMasterBridge", "(self)"),
    ("getSimDevicePorts", "(self, onlyConnected=None)"),
    ("getSimDevices", "(self, ports=None, onlyConnected=None, onlyActive=None, unlist=True, "
                      "raiseException=True)"),
    ("createSimDevice", "(self, port, iodd)"), ("addSimDevice", "(self, simdrv, port=None)"),
    ("removeSimDevice", "(self, simdrv, force=False)"), ("getSimNewPort", "(self)"),
    ("_checkComm", "(self)"), ("_hasData", "(self)"), ("_getWrongDeviceInfo", "(self, port)"),
    ("getLostDeviceInfo", "(self, port)"), ("__repr__", "(self)"),
]


def test_module_names_in_binding_order():
    names = [n for n in vars(S) if not n.startswith("__")]
    assert names == IMPORTED + [c for c, _ in CLASSES]
    assert S.Korrin is K.Korrin and S.Pellisk is P and S.bitstring is importlib.import_module(
        "bitstring")
    assert S.IntEnum is enum.IntEnum and S.os is importlib.import_module("os")


@pytest.mark.parametrize("name, base", CLASSES)
def test_classes_and_bases(name, base):
    cls = getattr(S, name)
    assert (cls.__module__, cls.__qualname__) == (MODULE, name)
    assert cls.__bases__ == ((object,) if base is None else (getattr(S, base),))


def test_class_relations_and_texts():
    assert not issubclass(S.SimMasterDriver, S.SimMasterCore)
    assert issubclass(S.Sim, K.Korrin) and issubclass(S.SimCore, K.Korrin)
    docs = {"SimBaseDriver": "IODD simulation base driver.",
            "SimMasterCommon": "Simulation master common",
            "SimMasterCore": "IODD simulation master core.", "SimData": "Simulation data reader.",
            "SimCore": "IODD Read / write simulation core"}
    assert {n: getattr(S, n).__doc__ for n in docs} == docs


def test_class_data():
    # counted up by every master made in this process; 0 at load (test_loading_creates_nothing)
    assert type(vars(S.SimBaseDriver)["_masterSerial"]) is int
    table = K.CommonMasterDriver._isduErrors["STD"]
    assert S.SimMasterCommon.isduErrorsDef is table
    assert S.SimMasterDriver.isduErrorsDef is table and S.SimMasterCore.isduErrorsDef is table


def test_param_state():
    ps = S.SimCore.ParamState
    assert issubclass(ps, enum.IntEnum)
    assert (ps.__qualname__, ps.__module__, ps.__doc__) == (
        "SimCore.ParamState", MODULE, "Block parameter/data storage state.")
    assert [(m.name, m.value) for m in ps] == [("INACTIVE", 0), ("UPLOAD", 1), ("DOWNLOAD", 2)]
    assert ps(1) is ps.UPLOAD and ps.DOWNLOAD == 2


@pytest.mark.parametrize("cls, statics", [
    ("SimBaseDriver", ["driverName", "getMasterDriverType", "exist"]),
    ("SimMasterCommon", ["getBaseDriverType", "getDriverType", "driverName",
                         "multiDataCapabilities"]),
    ("SimMasterCore", ["checkMasterEventMode", "_intVal", "_intBytesVal"]),
    ("SimCommon", ["getBaseDriverType", "getMasterDriverType", "convertPdInRaw"]),
])
def test_static_members(cls, statics):
    c = getattr(S, cls)
    for name in statics:
        assert isinstance(inspect.getattr_static(c, name), staticmethod), name
    assert not any(isinstance(v, classmethod) for v in vars(c).values())


def test_family_answers():
    assert S.SimBaseDriver.driverName() == "Sim" == S.SimMasterCommon.driverName()
    assert S.Sim.driverName() == "Sim"
    assert S.SimBaseDriver.getMasterDriverType() is S.SimMasterDriver
    assert S.SimBaseDriver.exist() == ("sim", False, None, None) == S.SimBaseDriver.exist(["/x"])
    assert S.SimMasterCommon.getBaseDriverType() is S.SimBaseDriver
    assert S.SimMasterCommon.getDriverType() is S.Sim
    assert S.Sim.getBaseDriverType() is S.SimBaseDriver
    assert S.Sim.getMasterDriverType() is S.SimMasterDriver
    caps = K.IoddMasterDriver.MultiDataCapabilities
    assert S.SimMasterDriver.multiDataCapabilities() == (
        caps.READ, caps.READ_PROCESSDATA, caps.READ_DIGITAL_INPUT, caps.WRITE,
        caps.WRITE_PROCESSDATA, caps.WRITE_DIGITAL_OUTPUT, caps.MULTI_PORT)


def test_class_lookups_follow_the_module(monkeypatch):
    other = type("OtherBase", (), {})
    monkeypatch.setattr(S, "SimBaseDriver", other)
    assert S.Sim.getBaseDriverType() is other


@pytest.mark.parametrize("mode", ["TMG", "tmg", "Ifm", "STD"])
def test_master_event_mode_accepted(mode):
    assert S.SimMasterCore.checkMasterEventMode(mode) is None


@pytest.mark.parametrize("mode, shown", [("XYZ", "XYZ"), (5, "5"), (None, "None")])
def test_master_event_mode_refused(mode, shown):
    with pytest.raises(ValueError) as e:
        S.SimMasterCore.checkMasterEventMode(mode)
    assert str(e.value) == "Invalid simulation master event mode: " + shown


@pytest.mark.parametrize("value, as_int, as_byte", [
    (255, 255, b"\xff"), (2.9, 2, b"\x02"), ("12", 12, b"\x0c"), (True, 1, b"\x01")])
def test_integer_conversions(value, as_int, as_byte):
    assert S.SimMasterCore._intVal(value) == as_int
    assert S.SimMasterCore._intBytesVal(value) == as_byte


@pytest.mark.parametrize("value, error", [(256, OverflowError), (-1, OverflowError),
                                          ("x", ValueError), (None, TypeError)])
def test_integer_conversion_errors(value, error):
    with pytest.raises(error):
        S.SimMasterCore._intBytesVal(value)


def test_master_driver_operations_in_order():
    ops = [(n, str(inspect.signature(f))) for n, f in vars(S.SimMasterDriver).items()
           if callable(f)]
    assert ops == MASTER_SIGNATURES
    default = inspect.signature(S.SimMasterDriver.getDeviceInfo).parameters["identIndexes"].default
    assert default == range(16, 25)


def test_defaults_are_shared_objects():
    M = K.IoddMasterDriver
    p = inspect.signature(S.SimMasterDriver.setPortConfig).parameters
    assert p["dsCfg"].default is M.DataStorageCfg.DISABLED
    assert p["inspLevel"].default is M.InspectionLevel.NO_CHECK
    assert inspect.signature(S.SimMasterDriver.triggerEvent).parameters[
        "source"].default is K.Korrin.EventSource.MASTER


def test_loading_needs_bitstring():
    result = run_child(
        """
        import json
        try:
            import velmora.base._Mavvet
            print(json.dumps("loaded"))
        except ModuleNotFoundError as e:
            print(json.dumps([e.name, 'velmora.base._Mavvet' in sys.modules]))
        """, blocked=["bitstring"])
    assert result == ["bitstring", False]


def test_loading_creates_nothing():
    result = run_child(
        """
        import json, threading
        before = threading.active_count()
        from velmora.base import _Mavvet as S
        from velmora.base import _KorrinBase as K
        reg = K.IoddBaseDriver.commonDrivers
        print(json.dumps([threading.active_count() - before, reg.getMasterAddresses(),
                          S.SimBaseDriver._masterSerial]))
        """)
    assert result == [0, [], 0]


def test_second_import_is_the_same_module():
    assert importlib.import_module(MODULE) is S


@pytest.mark.parametrize("cls, name, signature", [
    ("SimCore", "__init__", "(self, master, port, iodd, baseDrv=None, content=False)"),
    ("Sim", "__init__", "(self, master, port, iodd, baseDrv=None, content=False)"),
    ("SimCore", "read", "(self, index, subIdx=0, simAccessRightsCheck=True, data=None)"),
    ("Sim", "write",
     "(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True)"),
    ("SimCore", "triggerEvent", "(self, event, evtype, mode, source, delay=0)"),
    ("SimCore", "_readDigitalInput", "(self, stat, sio=False)"),
    ("Sim", "plugin", "(self, address=None, port=None)"),
    ("Sim", "connect", "(self, options=None, iodd=None)"),
    ("Sim", "_checkMasterComm", "(self, unpluggedDevOk=False)"),
    ("Sim", "matchIdentifier", "(self, text, identIndexes=range(16, 25))"),
])
def test_device_signatures(cls, name, signature):
    assert str(inspect.signature(getattr(getattr(S, cls), name))) == signature


def test_device_docstrings_and_shared_defaults():
    assert S.SimCore.setReadProcessData.__doc__ == "Set process data in reading value."
    assert S.SimCore.getWriteProcessData.__doc__ == "Get process data out written value."
    for cls in (S.SimCore, S.Sim):
        info = inspect.signature(cls.getDeviceInfo).parameters["identIndexes"].default
        match = inspect.signature(cls.matchIdentifier).parameters["identIndexes"].default
        assert info is match


def test_a_name_missing_from_korrin_base_fails_the_load_cleanly():
    result = run_child(
        """
        import json
        from velmora.base import _KorrinBase as K
        kept = K.SubAccMode
        del K.SubAccMode
        try:
            import velmora.base._Mavvet
        except ImportError as e:
            text = str(e)
        K.SubAccMode = kept
        from velmora.base import _Mavvet as S
        print(json.dumps([text, S.SubAccMode is kept, S.Sim.__module__]))
        """)
    assert result[0].startswith("cannot import name 'SubAccMode'")
    assert result[1:] == [True, "velmora.base._Mavvet"]
