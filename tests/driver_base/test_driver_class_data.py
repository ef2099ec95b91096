"""Class data of _KorrinBase: bases, docstrings, class attributes, the ISDU error
table, the vendor event tables, defaults made once, and the fixed naming data."""

import enum
import inspect
import sys

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

M = K.IoddMasterDriver

# class, bases, docstring
CLASSES = [
    ("SubAccMode", (enum.Enum,), None),
    ("MultiDataFunc", (object,), "Multi data function"),
    ("DrvEnum", (enum.IntEnum,), "Base driver enum class"),
    ("DrvStrEnum", (enum.Enum,), "Base driver str enum class"),
    ("PlotBackendEnum", ("DrvStrEnum",), None),
    ("DbgThreadingLock", (object,), "Debug threading lock"),
    ("IoddBaseDriver", (object,), "Abstract IODD base driver."),
    ("IoddMasterBridge", (object,), "IODD master bridge class."),
    ("IoddMasterDriver", (object,), "Abstract master driver class."),
    ("Korrin", (object,), "Abstract IODD device class."),
    ("BaseMaster", ("IoddMasterDriver",), "Base master driver."),
    ("CommonMasterDriver", ("IoddMasterDriver",), "Common master communication driver."),
    ("CommonDrv", ("Korrin",), "Common driver."),
    ("TcpListenerBaseDriver", ("IoddBaseDriver",), "TCP listener base driver"),
    ("EthBaseDriver", (object,), "Ethernet base driver"),
    ("HttpBaseDriver", ("EthBaseDriver", "IoddBaseDriver"), "Http base driver."),
    ("UdpBaseDriver", ("EthBaseDriver",), "UDP base driver"),
    ("BleBaseDriver", ("IoddBaseDriver",), "Bluetooth LE base driver"),
    ("BleMasterDriver", (object,), "Bluetooth LE master driver"),
    ("CommDriver", (object,), "Generic communication driver."),
    ("UsbCommDriver", ("CommDriver",), "Generic USB communication driver."),
    ("IpCommDriver", ("CommDriver",), "Generic IP communication driver."),
    ("IpMasterDriver", (object,), "IP master driver."),
    ("TcpMasterDriver", ("IpMasterDriver", "IoddMasterDriver"), "TCP master driver"),
    ("SerialBaseDriver", ("IoddBaseDriver",), "USB serial base driver."),
    ("UsbSerialMasterDriver", (object,), "USB master driver."),
    ("UsbSerial", ("CommonDrv",), "USB IO-Link driver."),
]

NESTED = [
    ("IoddMasterDriver", "IpMasterCommands", (P.MasterCommands,), "Base IP master commands."),
    ("IoddMasterDriver", "MultiDataCapabilities", (enum.IntEnum,), "Multi data capabilities"),
    ("IoddMasterDriver", "MultiDataWriteMode", (enum.IntEnum,), "Multi data write error mode"),
    ("IoddMasterDriver", "BaudRate", ("DrvEnum",), None),
    ("IoddMasterDriver", "Mode", ("DrvEnum",), "IO-Link port mode."),
    ("IoddMasterDriver", "DioMode", ("DrvEnum",), "Digital input/output mode."),
    ("IoddMasterDriver", "DataStorageCfg", ("DrvEnum",), "Data Storage port config."),
    ("IoddMasterDriver", "DataStorageCmd", ("DrvEnum",), "Data Storage command."),
    ("IoddMasterDriver", "IolVersion", ("DrvEnum",), "IO-Link revision."),
    ("IoddMasterDriver", "InspectionLevel", ("DrvEnum",), "Inspection level (validation)."),
    ("Korrin", "EventInstance", ("DrvEnum",), "Event instance"),
    ("Korrin", "EventType", ("DrvEnum",), "Event type (severity)"),
    ("Korrin", "EventMode", ("DrvEnum",), "Event mode."),
    ("Korrin", "EventSource", ("DrvEnum",), "Event source."),
    ("HttpBaseDriver", "ReqMode", (enum.IntEnum,), "Request mode"),
]


def resolve(bases):
    return tuple(getattr(K, b) if isinstance(b, str) else b for b in bases)


def test_classes_are_bound_in_definition_order():
    classes = [n for n, v in vars(K).items() if isinstance(v, type) and v.__module__ == K.__name__]
    assert classes == [name for name, _, _ in CLASSES]


@pytest.mark.parametrize("name, bases, doc", CLASSES)
def test_class_statement(name, bases, doc):
    cls = getattr(K, name)
    assert cls.__bases__ == resolve(bases)
    assert (cls.__module__, cls.__qualname__) == ("velmora.base._KorrinBase", name)
    if doc is not None:
        assert cls.__doc__ == doc


@pytest.mark.parametrize("outer, name, bases, doc", NESTED)
def test_nested_classes(outer, name, bases, doc):
    cls = getattr(getattr(K, outer), name)
    assert cls.__bases__ == resolve(bases)
    assert (cls.__module__, cls.__qualname__) == ("velmora.base._KorrinBase", f"{outer}.{name}")
    assert not hasattr(K, name)
    if doc is not None:
        assert cls.__doc__ == doc


def test_sub_index_access_mode_docstring():
    assert K.SubAccMode.__doc__.splitlines()[0] == "Sub index access mode."


@pytest.mark.parametrize(
    "cls, starts",
    [
        ("HttpBaseDriver", ["HttpBaseDriver", "EthBaseDriver", "IoddBaseDriver", "object"]),
        ("TcpMasterDriver", ["TcpMasterDriver", "IpMasterDriver", "IoddMasterDriver", "object"]),
        ("UsbSerial", ["UsbSerial", "CommonDrv", "Korrin", "object"]),
    ],
)
def test_method_resolution_order(cls, starts):
    assert [c.__name__ for c in getattr(K, cls).__mro__] == starts


@pytest.mark.parametrize(
    "sub, base",
    [("UdpBaseDriver", "IoddBaseDriver"), ("EthBaseDriver", "IoddBaseDriver"),
     ("IpMasterDriver", "IoddMasterDriver"), ("BleMasterDriver", "IoddMasterDriver"),
     ("UsbSerialMasterDriver", "IoddMasterDriver")],
)
def test_mixins_stand_apart(sub, base):
    assert not issubclass(getattr(K, sub), getattr(K, base))


def test_base_driver_class_attributes():
    B = K.IoddBaseDriver
    assert isinstance(B.commonDrivers, P.CommonDriverManager)
    assert (B._basemaster, B._loop, B._thread, B._loop_uses) == (None, None, None, 0)
    # None until _Korrin, loaded by other tests of this run, sets the process-wide statistics
    assert B.globalStat is None or (isinstance(B.globalStat, P.Statistics)
                                    and "velmora.base._Korrin" in sys.modules)
    assert B._masterIps == {} and B.dbgLocks is False
    assert B._plotBackend is K.PlotBackendEnum.AUTO
    assert (B._numPlotApps, B._numStreamingActive, B._numStreamPlottingActive) == (0, 0, 0)
    assert (B.FigureCanvas, B.QtCore) == (None, None)
    assert "tk" not in vars(B)
    assert (K.DbgThreadingLock._logFile, K.DbgThreadingLock._cnt) == (None, 0)


def test_one_registry_through_every_class():
    B = K.IoddBaseDriver
    for cls in (K.HttpBaseDriver, K.SerialBaseDriver, K.BleBaseDriver, K.TcpListenerBaseDriver):
        assert cls.commonDrivers is B.commonDrivers
    assert "commonDrivers" not in vars(K.HttpBaseDriver)


def test_transport_class_attributes():
    assert K.BleBaseDriver._discoverTimeout == 15.0 and K.BleBaseDriver._checkSta is False
    assert K.BleMasterDriver._minConnectTimeout == 41.0
    assert type(K.BleMasterDriver._minConnectTimeout) is float


def test_master_driver_class_attributes():
    assert M._identNames == (
        "vendorName", "vendorText", "productName", "productId", "productText", "serialNumber",
        "hardwareRevision", "firmwareRevision", "applicationSpecificTag")
    assert M._userDir is None and M._vendors == {} and M._vendorsVersion == 0
    assert M._vendorUrl.startswith("https://")
    assert M._vendorUrl.endswith("/share/Downloads/Vendor_ID_Table.xml")
    assert isinstance(M._emptyCommands, P.MasterCommands)
    assert K.CommonMasterDriver._emptyCommands is M._emptyCommands
    nested = [n for n, v in vars(M).items() if isinstance(v, type)]
    assert nested == ["IpMasterCommands", "MultiDataCapabilities", "MultiDataWriteMode", "BaudRate",
                      "Mode", "DioMode", "DataStorageCfg", "DataStorageCmd", "IolVersion",
                      "InspectionLevel"]
    names = list(vars(M))
    assert names.index("_isduErrors") < names.index("_emptyCommands") < names.index("IpMasterCommands")


def test_multi_data_capabilities_of_the_base_class():
    with pytest.raises(NotImplementedError) as info:
        M.multiDataCapabilities()
    assert type(info.value) is NotImplementedError and info.value.args == ()


class TestIsduErrors:
    def test_groups_and_the_default_table(self):
        errors = M._isduErrors
        assert list(errors) == ["STD", "IQ2"]
        assert M.isduErrorsDef is errors["STD"]
        assert K.CommonMasterDriver.isduErrorsDef is errors["STD"]
        assert list(errors["STD"]) == [0x1000, 0x1100, 0x5600, 0x5700]
        assert list(errors["IQ2"]) == [0x7E00, 0x7F00, 0x7F01]

    @pytest.mark.parametrize(
        "group, code, name",
        [
            ("STD", 0x1000, "Master - communication error"),
            ("STD", 0x1100, "Master - ISDU error / timeout"),
            ("STD", 0x5600, "Master - ISDU checksum error"),
            ("STD", 0x5700, "Master - ISDU illegal service primitive"),
            ("IQ2", 0x7E00, "Index and/or subindex discrepancy in start and get ISDU services response"),
            ("IQ2", 0x7F00, "On-request data write access in process"),
            ("IQ2", 0x7F01, "On-request data read access in process"),
        ],
    )
    def test_entries(self, group, code, name):
        entry = M._isduErrors[group][code]
        assert entry["name"] == name
        if group == "STD":
            assert list(entry) == ["name", "descr"]
            assert entry["descr"].startswith("The Master generates a negative service response")
            assert not entry["descr"].endswith(".")
        else:
            assert list(entry) == ["name"]

    def test_keys_are_integers(self):
        assert 0x8011 not in M._isduErrors["STD"] and 0x8011 not in M._isduErrors["IQ2"]
        assert "7F01" not in M._isduErrors["IQ2"] and "0x7F01" not in M._isduErrors["IQ2"]


class TestEventTables:
    events = K.CommonMasterDriver._masterEvents

    def test_tables_and_sizes(self):
        assert list(self.events) == ["TMG", "IFM", "STD", "zelvo"]
        assert [len(t) for t in self.events.values()] == [28, 42, 9, 3]
        assert list(self.events["zelvo"]) == [5, 154, 153]

    def test_ifm_holds_its_pairs_then_every_tmg_entry(self):
        ifm, tmg = self.events["IFM"], self.events["TMG"]
        assert ifm is not tmg
        codes = list(ifm)
        assert codes[:14] == [0x1600, 0x1601, 0x1800, 0x1801, 0x1802, 0x1803, 0x1804, 0x1806, 0x1807,
                              0x180E, 0x180F, 0x1811, 0x6000, 0x6001]
        assert codes[14:] == list(tmg)
        assert all(ifm[c] is tmg[c] for c in tmg)
        assert all(isinstance(ifm[c], tuple) and len(ifm[c]) == 2 for c in codes[:14])

    @pytest.mark.parametrize(
        "table, code, entry",
        [
            ("TMG", 2, "a frame with a CRC error has been received"),
            ("TMG", 16, ("Device has been disconnected: ", "line break", "device is in operate")),
            ("TMG", 0x48, "cycle time not matching"),
            ("IFM", 0x1802, ("Incorrect VendorID", "IO-Link - incorrect Vendor ID: connected IO-Link "
                             "device does not match the set Vendor ID (VID)")),
            ("IFM", 0x1804, ("Short circuit at C/Q - check wire connection",
                             "Short circuit: Port operating mode 'IO-Link' and pin 4 + 3 or pin 1 + 3")),
            ("STD", 0x1802, "Incorrect VendorID \u2013 Inspection Level mismatch"),
            ("STD", 0xFF27, "Data Storage upload completed and new data object available"),
            ("zelvo", 0x9A, "Device has been disconnected: device is in operate"),
        ],
    )
    def test_entries(self, table, code, entry):
        assert self.events[table][code] == entry

    def test_same_text_for_both_comlost_codes(self):
        std = self.events["STD"]
        assert std[0x1800] == std[0xFF22] == "No Device communication (COMLOST)"

    def test_no_format_markers(self):
        texts = [t for table in self.events.values() for e in table.values()
                 for t in (e if isinstance(e, tuple) else (e,))]
        assert not any("%s" in t for t in texts)

    def test_shared_through_subclasses(self):
        class Vendor(K.CommonMasterDriver):
            pass

        assert Vendor._masterEvents is self.events


class TestDefaultsMadeOnce:
    @pytest.mark.parametrize(
        "cls, member, param",
        [("IoddMasterDriver", "getDeviceInfo", "identIndexes"), ("Korrin", "getDeviceInfo", "identIndexes")],
    )
    def test_range_defaults(self, cls, member, param):
        default = inspect.signature(getattr(getattr(K, cls), member)).parameters[param].default
        assert default == range(16, 25)
        assert inspect.signature(getattr(getattr(K, cls), member)).parameters[param].default is default

    @pytest.mark.parametrize("member", ["setPortConfig", "setPortModes"])
    def test_enum_defaults(self, member):
        params = inspect.signature(getattr(M, member)).parameters
        assert params["dsCfg"].default is M.DataStorageCfg.DISABLED
        assert params["iolVer"].default is M.IolVersion.IOL_11
        assert params["inspLevel"].default is M.InspectionLevel.NO_CHECK

    def test_common_master_default(self):
        params = inspect.signature(K.CommonMasterDriver._checkAndReactivateIolinkMode).parameters
        assert params["dsCfg"].default is M.DataStorageCfg.DISABLED


@pytest.mark.parametrize(
    "call",
    [
        lambda: K.CommonMasterDriver(None, None, None, None),
        lambda: K.UdpBaseDriver(),
        lambda: K.Korrin.write(None, 1),
        lambda: K.BleMasterDriver.reconnect(None, None, 0),
    ],
)
def test_no_default_fills_a_required_argument(call):
    with pytest.raises(TypeError):
        call()


class TestIpMasterCommands:
    class Base:
        def __init__(self):
            self.calls = []

        def discoveryBlink(self, target):
            self.calls.append(target)
            return "blinking"

    class Master:
        address = "192.168.0.5"

    def commands(self, base):
        master = self.Master()
        master.baseDrv = base
        return M.IpMasterCommands(master)

    def test_blink_is_a_command_of_every_ip_command_set(self):
        class VendorCommands(M.IpMasterCommands):
            def reboot(self):
                pass

        commands = VendorCommands(self.Master())
        assert commands.has("discoveryBlink") and commands.has("reboot")
        assert not M._emptyCommands.getNames()

    def test_blink_through_the_base_driver(self):
        base = self.Base()
        assert self.commands(base).discoveryBlink() is None
        assert base.calls == ["192.168.0.5"]

    def test_failure_passes_on(self):
        with pytest.raises(AttributeError):
            self.commands(None).discoveryBlink()


class TestUsbNaming:
    @pytest.mark.parametrize(
        "vid, pid, expected",
        [
            (0x2843, 0x02FF, ("TMG IO-Link USB Master 2.0", "vid 0x2843, pid 0x02FF")),
            (0x2843, 0x0100, ("TMG IO-Link USB Master 2.0", "vid 0x2843, pid 0x0100")),
            (0x2843, 0x0507, ("TMG IO-Link USB Master 2.0", "vid 0x2843, pid 0x0507")),
            (0x2843, 0x0300, ("Unknown TMG USB master", "vid 0x2843, pid 0x0300")),
            (0x2843, 0x00FF, ("Unknown TMG USB master", "vid 0x2843, pid 0x00FF")),
            (0x2630, 0x1060, ("ifm IO-Link USB Master", "AL1060")),
            (0x2630, 0x1061, ("Unknown ifm USB master", "vid 0x2630, pid 0x1061")),
            (0x1234, 0x0001, ("Unknown USB master", "vid 0x1234, pid 0x0001")),
            (0x12345, 0xABCDE, ("Unknown USB master", "vid 0x12345, pid 0xABCDE")),
            (2**70, 1, ("Unknown USB master", "vid 0x400000000000000000, pid 0x0001")),
        ],
    )
    def test_names_and_codes(self, vid, pid, expected):
        assert K.SerialBaseDriver._usbToNameCode(vid, pid) == expected

    def test_ids_must_be_integers(self):
        with pytest.raises(TypeError):
            K.SerialBaseDriver._usbToNameCode(0x2843, "0507")


def test_serial_transport_always_present():
    assert K.SerialBaseDriver.exist() == (True, False, None, None)
    assert K.SerialBaseDriver.exist(["/dev"]) == (True, False, None, None)
