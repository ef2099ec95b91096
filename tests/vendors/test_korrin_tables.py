"""Class tables, enums and the bodies the vendor declarations state in full: type links,
driver names, constant answers, refusals, no-op hooks, event tables, the Turck checksum."""

import inspect
import types

import pytest

from helpers.child import run_child
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

Mode = KB.IoddMasterDriver.Mode
DioMode = KB.IoddMasterDriver.DioMode
Caps = KB.IoddMasterDriver.MultiDataCapabilities
EVENTS = KB.CommonMasterDriver._masterEvents


def call(cls, name, *args):
    """Calls a member as the class holds it, with None as the object of a plain member."""
    value = inspect.getattr_static(cls, name)
    if isinstance(value, staticmethod):
        return value.__func__(*args)
    fn = value.__func__ if isinstance(value, classmethod) else value
    params = [p for p in inspect.signature(fn).parameters.values()
              if p.default is p.empty and p.kind == p.POSITIONAL_OR_KEYWORD]
    return fn(*([None] * (len(params) - len(args))), *args)


# ------------------------------------------------------------------ TMG tables


def test_vav_od_tool_id_and_discovery_frame():
    assert K.TmgIpBaseDriver._dtool == b"ZE-Viri-Zedavu-Riro"
    frame = K.TmgIpBaseDriver._discovery
    assert frame == b"\x00\x10ZE-Viri-Zedavu-Riro-Device-Discovery\x00" and len(frame) == 39


@pytest.mark.parametrize("table, enum, rows", [
    ("_modeCQmap", Mode, [
        (None, 15), ("INACTIVE", 0), ("PREOPERATE", 1), ("SIO_INPUT", (3, 0, "def")),
        ("SIO_DIAGNOSTIC_INPUT", (3, 1)), ("SIO_INVERTED_INPUT", (3, 2)), ("SIO_OUTPUT", 4),
        ("PREOPERATE_FALLBACK", 10), ("OPERATE_FALLBACK", 11), ("OPERATE", 12),
        ("FALLBACK", 13)]),
    ("_modeDIOmap", DioMode, [
        (None, 15), ("DISABLED", 0), ("INPUT", (3, 0, "def")), ("DIAGNOSTIC_INPUT", (3, 1)),
        ("INVERTED_INPUT", (3, 2)), ("OUTPUT", 4)]),
])
def test_tmg_pin_mode_tables(table, enum, rows):
    got = getattr(K.TmgIpBaseDriver, table)
    assert list(got.items()) == [(None if n is None else enum[n], v) for n, v in rows]
    assert all(k is None or type(k) is enum for k in got)


def test_tmg_pin_mode_tables_answer_plain_integers():
    assert K.TmgIpBaseDriver._modeCQmap[8] == 12
    assert K.TmgIpBaseDriver._modeDIOmap[1] == (3, 0, "def")
    for missing in (Mode.STARTUP, Mode.SIO_PARAM_INPUT, Mode.UNKNOWN):
        assert missing not in K.TmgIpBaseDriver._modeCQmap
    assert DioMode.NOT_SUPPORTED not in K.TmgIpBaseDriver._modeDIOmap


def test_tmg_port_commands():
    PC = K.TmgMasterDriver.PortCommand
    assert [(m.name, m.value) for m in PC] == [
        ("INACTIVE", 0), ("IO_LINK", 1), ("SIO_INPUT", 3), ("SIO_OUTPUT", 4), ("FALLBACK", 5),
        ("PD_OUT_VALID", 6), ("PD_OUT_INVALID", 7), ("OPERATE", 8), ("RESTART", 9)]
    assert issubclass(PC, K.IntEnum) and PC.OPERATE == 8
    with pytest.raises(ValueError):
        PC(2)


def test_tmg_usb_sensor_status():
    SS = K.TmgUsbSerialMasterDriver.SensorStatus
    assert [(m.name, m.value) for m in SS] == [
        ("SS_LOST", 0), ("SS_CONNECTED", 1), ("SS_PREOPERATE", 2), ("SS_WRONGSENSOR", 16),
        ("SS_MASK", 19), ("SS_EVENTAVAILABLE", 4), ("SS_PDVALID", 8)]
    assert len(SS.__members__) == 7 and SS(19) is SS.SS_MASK and SS.SS_PDVALID == 8
    with pytest.raises(ValueError):
        SS(3)
    texts = ["connection lost", "connected", "preoperate", "wrong sensor", "unknown", "unknown",
             "unknown"]
    assert [repr(m) for m in SS] == texts


def test_tmg_usb_command_set():
    master = object()
    commands = K.TmgUsbSerialMasterDriver.TmgUsbMasterCommands(master)
    assert commands._master is master and list(commands.getNames()) == ["setTransparentMode"]
    with pytest.raises(P.DriverException, match="^Transparent-Mode yet not supported$"):
        commands.setTransparentMode()


# ----------------------------------------------------------------- REST tables


def test_rest_codec_tables_after_load():
    R = K.RestCommDriver
    assert R.FORMAT == "?format=byteArray"
    # Process-wide tables that a REST base driver fills: as loaded, in a fresh interpreter.
    assert run_child("""
        import json
        from velmora.base import _Korrin as K
        print(json.dumps([K.RestCommDriver._tree is None, K.RestCommDriver._jsonCodes == {}]))
    """) == [True, True]
    assert list(R._httpCodes) == [200, 201, 204, 400, 403, 404, 500]
    assert all(type(code) is int for code in R._httpCodes)
    assert R._httpCodes[404] == ("Not found", "The requested resource did not exist")
    assert R._httpCodes[204] == (
        "No Content", "Response code for POST requests without content and for DELETE requests")
    assert K.RestIpBaseDriver._discoverTimeout == 5.0


def test_rest_master_maps():
    M = K.RestMasterDriver
    assert list(M._modeCQmap.items()) == [
        (Mode.INACTIVE, "DEACTIVATED"), (Mode.SIO_INPUT, "DIGITAL_INPUT"),
        (Mode.SIO_OUTPUT, "DIGITAL_OUTPUT"), (Mode.OPERATE, ("IOLINK_MANUAL", "IOLINK_AUTOSTART"))]
    assert list(M._modeDIOmap.items()) == [
        (DioMode.NOT_SUPPORTED, "NOT_SUPPORTED"), (DioMode.INPUT, "DIGITAL_INPUT"),
        (DioMode.OUTPUT, "DIGITAL_OUTPUT")]
    assert DioMode.DISABLED not in M._modeDIOmap and Mode.PREOPERATE not in M._modeCQmap
    assert M._dsmodeMap == {
        0: "NO_DEVICE_CHECK", 1: "TYPE_COMPATIBLE_DEVICE_V1.0", 2: "TYPE_COMPATIBLE_DEVICE_V1.1",
        3: "TYPE_COMPATIBLE_DEVICE_V1.1_BACKUP_AND_RESTORE",
        4: "TYPE_COMPATIBLE_DEVICE_V1.1_RESTORE"}
    assert M.RestMasterCommands._annots == ("allOf", "oneOf", "anyOf")
    assert M.SickRestMasterCommands._portOwners == {0: "Fieldbus", 1: "REST", 2: "Logic Editor"}


@pytest.mark.parametrize("enum", [
    K.RestCommDriver.PortStatus, K.IfmCommDriver.PortStatus, K.Iq2CommDriver.PortStatus])
def test_port_status_enums(enum):
    assert [(m.name, m.value) for m in enum] == [
        ("NOT_CONNECTED", 0), ("PREOPERATE", 1), ("OPERATE", 2), ("COMM_ERROR", 3)]
    assert issubclass(enum, K.DrvEnum) and enum.OPERATE == 2 and enum(3) is enum.COMM_ERROR
    assert [m.active() for m in enum] == [False, True, True, False]
    assert str(enum.OPERATE) == "OPERATE"


# ------------------------------------------------------------------ ifm tables


def test_ifm_duration():
    D = K.IfmCommDriver.Duration
    assert issubclass(D, K.DrvStrEnum)
    assert [str(m) for m in D] == ["lifetime", "uptime", "once"]
    assert D("once") is D.ONCE and D.LIFETIME.value == "lifetime"
    assert D.__doc__.startswith("Value or notifiction duration.\n")


def test_ifm_result_codes_and_constants():
    codes = K.IfmIpBaseDriver._codes
    assert list(codes) == [200, 230, 231, 232, 233, 400, 401, 403, 404, 500, 503, 530, 531, 532]
    assert codes[531] == ("IO-Link error", "Error in IO-Link Master / device")
    assert codes[404] == ("Service not found", "Service not found")
    assert codes[233][0].startswith("IP settings (of IoT-Port) have been updated.")
    assert K.IfmIpBaseDriver._discoverTimeout == 5.0
    M = K.IfmMasterDriver
    assert (M.STR_IOT_SETUP, M.STR_IOLINK_MASTER, M.STR_IOLINK_EVENT, M.STR_IOLINK_DEVICE,
            M.STR_COUNTER) == ("iotsetup", "/iolinkmaster/", "iolinkevent", "iolinkdevice/",
                               "counter")


# ---------------------------------------------------------------- Turck codec

T = K.TurckIpBaseDriver


def test_reflect_table():
    table = T.REFLECT_TABLE
    assert type(table) is tuple and len(table) == 256
    assert table[:16] == (0, 128, 64, 192, 32, 160, 96, 224, 16, 144, 80, 208, 48, 176, 112, 240)
    assert table[-16:] == (15, 143, 79, 207, 47, 175, 111, 239, 31, 159, 95, 223, 63, 191, 127,
                           255)
    assert all(table[table[i]] == i for i in range(256))


@pytest.mark.parametrize("data", [
    b"123456789", bytearray(b"123456789"), memoryview(b"0123456789")[1:],
    memoryview(b"1_2_3_4_5_6_7_8_9")[::2], list(b"123456789"), (c for c in b"123456789"),
])
def test_turck_crc_of_any_byte_sequence(data):
    assert T._crc(data) == 0x6F91


def test_turck_crc_of_nothing():
    assert T._crc(b"") == 0xFFFF


@pytest.mark.parametrize("data", ["123456789", 5, [256]])
def test_turck_crc_refuses_what_is_no_byte_sequence(data):
    with pytest.raises((TypeError, ValueError)):
        T._crc(data)


@pytest.mark.parametrize("width, value, reflected", [
    (16, 0x1234, 0x2C48), (16, 1, 0x8000), (4, 0x1F, 0xF), (8, 0xAA, 0x55), (0, 0xFF, 0),
    (-3, 5, 0), (16, -1, 0xFFFF), (64, 1, 1 << 63), (72, 1, 1 << 71), (72, (1 << 71) | 2, 1 | 1 << 70),
])
def test_turck_bit_reflection(width, value, reflected):
    assert T._reflectbitorder(width, value) == reflected


def test_turck_bit_reflection_takes_integers_only():
    with pytest.raises(TypeError):
        T._reflectbitorder(16, 1.5)
    assert T._reflectbitorder(width=16, value=True) == 0x8000


def test_turck_own_event_tables():
    own = K.TurckIpMasterDriver._masterEventsOwn
    assert type(own) is tuple and len(own) == 2
    codes = list(own[0])
    assert codes[:12] == [0xFFE1, 0xFFE2, 0xFFE3, 0xFFE4, 0xFFE5, 0xFF21, 0xFF22, 0xFF23, 0xFF24,
                          0xFF25, 0xFF31, 0xFF91]
    assert own[0][0xFF91] == "Data storage upload request"
    assert list(own[1].items()) == [((0xC000, 0xF000), "ISDU write error with index %s"),
                                    ((0xD000, 0xF000), "ISDU read error with index %s")]


# ------------------------------------------------------------------- IQ2, Zelvo


@pytest.mark.parametrize("cls", [K.Iq2MasterDriver, K.ZelvoMasterDriver])
def test_merged_isdu_error_tables(cls, monkeypatch):
    tables = KB.CommonMasterDriver._isduErrors
    merged = cls.isduErrorsDef
    assert list(merged) == [0x1000, 0x1100, 0x5600, 0x5700, 0x7E00, 0x7F00, 0x7F01]
    assert all(merged[c] is tables["STD"][c] for c in tables["STD"])
    assert all(merged[c] is tables["IQ2"][c] for c in tables["IQ2"])
    assert merged is not KB.IoddMasterDriver.isduErrorsDef
    assert merged is not (K.Iq2MasterDriver if cls is K.ZelvoMasterDriver
                          else K.ZelvoMasterDriver).isduErrorsDef
    monkeypatch.setitem(merged, 0x9999, {"name": "x"})
    assert 0x9999 not in tables["STD"] and 0x9999 not in KB.IoddMasterDriver.isduErrorsDef


def test_iq2_usb_error_texts():
    errors = K.Iq2UsbSerialMasterDriver._errors
    assert len(errors) == 34 and list(errors)[0] == 0x1201 and list(errors)[-1] == 0x1804
    assert errors[0x1602] == errors[0x1702] == "wrong data length"
    assert errors[0x170E] == "ISDU is unavaliable"


def test_zelvo_ble_characteristics():
    B = K.ZelvoBleBaseDriver
    assert B.RW_UUID == "309bafc8-8203-4782-0d4a-7f33a3d1dbc9"
    assert B.R_PD_IN_UUID == "35163022-af20-20ae-164a-c8d66593bf13"
    assert "RW_UUID" not in vars(K.ZelvoBleMasterDriver)
    assert "R_PD_IN_UUID" not in vars(K.ZelvoBleMasterDriver)


# ------------------------------------------------------- families and type links

FAMILIES = [
    ("VAV-OD", K.TmgIpBaseDriver, K.TmgIpMasterDriver, K.TmgIp),
    ("TMG-USB", K.TmgUsbSerialBaseDriver, K.TmgUsbSerialMasterDriver, K.TmgUsbSerial),
    ("REST-IP", K.RestIpBaseDriver, K.RestIpMasterDriver, K.RestIp),
    ("ifm-IP", K.IfmIpBaseDriver, K.IfmIpMasterDriver, K.IfmIp),
    ("ifm-USB", K.IfmUsbSerialBaseDriver, K.IfmUsbSerialMasterDriver, K.IfmUsbSerial),
    ("Turck-IP", K.TurckIpBaseDriver, K.TurckIpMasterDriver, K.TurckIp),
    ("IQ2-IP", K.Iq2IpBaseDriver, K.Iq2IpMasterDriver, K.Iq2Ip),
    ("IQ2-USB", K.Iq2UsbSerialBaseDriver, K.Iq2UsbSerialMasterDriver, K.Iq2UsbSerial),
    ("zelvo-IP", K.ZelvoIpBaseDriver, K.ZelvoIpMasterDriver, K.ZelvoIp),
    ("zelvo-BLE", K.ZelvoBleBaseDriver, K.ZelvoBleMasterDriver, K.ZelvoBle),
]


@pytest.mark.parametrize("name, base, master, device", FAMILIES, ids=[f[0] for f in FAMILIES])
def test_family_type_links_and_driver_names(name, base, master, device):
    assert base.getMasterDriverType() is master
    assert master.getBaseDriverType() is base and master.getDriverType() is device
    assert device.getBaseDriverType() is base and device.getMasterDriverType() is master
    assert base.driverName() == master.driverName() == device.driverName() == name


def test_balluff_master_names_itself_but_links_to_the_vav_od_family():
    B = K.BalluffMasterDriver
    assert B.driverName() == "Balluff" and K.TmgIpMasterDriver.driverName() == "VAV-OD"
    assert B.getBaseDriverType() is K.TmgIpBaseDriver and B.getDriverType() is K.TmgIp
    assert K.TmgIpBaseDriver.getMasterDriverType() is K.TmgIpMasterDriver


def test_type_links_and_names_are_looked_up_when_called(monkeypatch):
    stand_in = type("StandIn", (), {"driverName": staticmethod(lambda: "other")})
    monkeypatch.setattr(K, "TmgIpMasterDriver", stand_in)
    monkeypatch.setattr(K, "TurckIpBaseDriver", stand_in)
    assert K.TmgIpBaseDriver.getMasterDriverType() is stand_in
    assert K.TurckIpMasterDriver.driverName() == "other"
    assert K.TurckIp.getBaseDriverType() is stand_in


# ----------------------------------------------------------- constant answers

CONSTANTS = [
    (K.RestIpMasterDriver, "getMinEventCheckPeriod", 1.0),
    (K.IfmIpMasterDriver, "getMinEventCheckPeriod", 1.0),
    (K.Iq2IpMasterDriver, "getMinEventCheckPeriod", 1.0),
    (K.IfmUsbSerialMasterDriver, "getDefaultEventCheckPeriod", 0.25),
    (K.IfmUsbSerialMasterDriver, "getMinEventCheckPeriod", 0.15),
    (K.Iq2UsbSerialMasterDriver, "getDefaultEventCheckPeriod", 0.25),
    (K.Iq2UsbSerialMasterDriver, "getMinEventCheckPeriod", 0.15),
    (K.ZelvoIpMasterDriver, "getStreamPdInterval", 0.1),
    (K.ZelvoIpMasterDriver, "getMinEventCheckPeriod", 0),
    (K.ZelvoBleMasterDriver, "getMinEventCheckPeriod", 0),
    (K.ZelvoBleBaseDriver, "isAsync", True),
    (K.RestMasterDriver, "multiDataCapabilities", (Caps.READ, Caps.WRITE)),
    (K.RestMasterDriver, "_checkAndReactivateIolinkMode", 0),
    (K.IfmMasterDriver, "multiDataCapabilities",
     (Caps.READ_PROCESSDATA, Caps.READ_DIGITAL_INPUT, Caps.MULTI_PORT)),
    (K.Iq2MasterDriver, "multiDataCapabilities", ()),
    (K.ZelvoMasterDriver, "multiDataCapabilities", ()),
    (K.ZelvoMasterDriver, "_getWrongDeviceInfo", False),
]


@pytest.mark.parametrize("cls, name, value", CONSTANTS,
                         ids=[f"{c.__name__}.{n}" for c, n, _ in CONSTANTS])
def test_constant_answers(cls, name, value):
    result = call(cls, name)
    assert result == value and type(result) is type(value)
    if isinstance(value, tuple):
        assert all(a is b for a, b in zip(result, value))


def test_inherited_constant_answers():
    assert K.TmgIpMasterDriver.getMinEventCheckPeriod() == 0.1  # from IoddMasterDriver
    assert K.ZelvoBleMasterDriver.multiDataCapabilities() == ()


# ------------------------------------------------------- refusals and no-ops

REFUSALS = {
    K.RestIpBaseDriver: "discoveryBlink",
    K.RestMasterDriver: "parseStreamProcessDataCmd streamProcessDataStopCmd",
    K.IfmIpMasterDriver: "getStatusPdInvalid",
    K.IfmIp: "setWriteProcessDataValid",
    K.TmgUsbSerialBaseDriver: "discoveryBlink",
    K.IfmUsbSerialBaseDriver: "discoveryBlink",
    K.IfmUsbSerialMasterDriver: "getStatusPdInvalid",
    K.IfmUsbSerial: "setWriteProcessDataValid",
    K.TurckIpMasterDriver: "getStatusPdInvalid getDataStorage setDataStorage dataStorageCommand "
                           "parseStreamProcessDataCmd streamProcessDataStopCmd",
    K.TurckIp: "setWriteProcessDataValid",
    K.Iq2MasterDriver: "prepareMultiData readMultiData getWriteProcessData readDigitalInput "
                       "writeDigitalOutput getWriteDigitalOutput getWriteSioOutput "
                       "getDataStorage setDataStorage parseStreamProcessDataCmd "
                       "streamProcessDataStopCmd",
    K.Iq2Ip: "setWriteProcessDataValid",
    K.Iq2UsbSerialBaseDriver: "discoveryBlink",
    K.Iq2UsbSerial: "setWriteProcessDataValid",
    K.ZelvoBaseDriver: "discoveryBlink",
    K.ZelvoIpBaseDriver: "discoveryBlink",
    K.ZelvoBleBaseDriver: "discoveryBlink",
    K.ZelvoMasterDriver: "getStatusEventAvailable getStatusPdInvalid isWrongDevice "
                         "prepareMultiData readMultiData getWriteProcessData readDigitalInput "
                         "writeDigitalOutput getWriteDigitalOutput readSioInput writeSioOutput "
                         "getWriteSioOutput getDataStorage setDataStorage dataStorageCommand",
}
REFUSAL_CASES = [(cls, n) for cls, names in REFUSALS.items() for n in names.split()]


@pytest.mark.parametrize("cls, name", REFUSAL_CASES,
                         ids=[f"{c.__name__}.{n}" for c, n in REFUSAL_CASES])
def test_operations_the_family_does_not_offer(cls, name):
    with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
        call(cls, name)


def test_refusals_take_any_arguments():
    with pytest.raises(P.NotSupportedError):
        K.ZelvoMasterDriver.prepareMultiData(None, 36, None, 1, 2, 3)
    with pytest.raises(P.NotSupportedError):
        K.IfmUsbSerial.setWriteProcessDataValid(None, True)


NO_OPS = {
    K.RestCommDriver: "_checkUpdateEvents",
    K.RestBaseDriver: "__init__",
    K.RestMasterDriver: "disableEventChecking enableEventChecking _readPortModes",
    K.IfmCommDriver: "_checkUpdateEvents",
    K.IfmMasterDriver: "_readPortModes",
    K.TurckIpBaseDriver: "_checkUpdateEvents _checkAndStopStreaming",
    K.TurckIpMasterDriver: "disableEventChecking enableEventChecking",
    K.Iq2CommDriver: "_checkUpdateEvents",
    K.Iq2IpBaseDriver: "_checkAndStopStreaming",
    K.Iq2MasterDriver: "_readPortModes",
    K.Iq2IpMasterDriver: "disableEventChecking enableEventChecking",
    K.ZelvoIpBaseDriver: "_checkAndStopStreaming",
    K.ZelvoMasterDriver: "_readPortModes",
    K.ZelvoIpMasterDriver: "disableEventChecking enableEventChecking",
    K.ZelvoBleBaseDriver: "_checkAndStopStreaming",
    K.ZelvoBleMasterDriver: "disableEventChecking enableEventChecking",
}
NO_OP_CASES = [(cls, n) for cls, names in NO_OPS.items() for n in names.split()]


@pytest.mark.parametrize("cls, name", NO_OP_CASES,
                         ids=[f"{c.__name__}.{n}" for c, n in NO_OP_CASES])
def test_hooks_that_do_nothing(cls, name):
    assert call(cls, name) is None


@pytest.mark.parametrize("name", ["_getMasterCycleTime", "_readDsChunkSize"])
def test_rest_master_operations_not_provided(name):
    with pytest.raises(NotImplementedError) as info:
        call(K.RestMasterDriver, name)
    assert type(info.value) is NotImplementedError


def test_zelvo_master_reads_no_events():
    with pytest.raises(P.NotImplementedYet, match="^Not implemented yet$"):
        K.ZelvoMasterDriver.readEvent(None)


@pytest.mark.parametrize("value, kept", [(True, True), (0, False), ([1], True), ("", False)])
def test_rest_device_sets_the_masters_process_data_valid_flag(value, kept):
    device = object.__new__(K.RestIp)
    device.master = types.SimpleNamespace(_pdOutValid=None)
    assert device.setWriteProcessDataValid(value) == 0
    assert device.master._pdOutValid is kept


MIXINS = [
    (K.TmgIpCommDriver, [KB.IpCommDriver, K.TmgCommDriver]),
    (K.RestIpCommDriver, [KB.IpCommDriver, K.RestCommDriver]),
    (K.IfmIpCommDriver, [KB.IpCommDriver, K.IfmCommDriver]),
    (K.TmgUsbCommDriver, [KB.UsbCommDriver, K.TmgCommDriver]),
    (K.IfmUsbCommDriver, [KB.UsbCommDriver, K.IfmCommDriver]),
    (K.Iq2IpCommDriver, [KB.IpCommDriver, K.Iq2CommDriver]),
    (K.Iq2UsbCommDriver, [KB.UsbCommDriver, K.Iq2CommDriver]),
    (K.ZelvoIpCommDriver, [KB.IpCommDriver]),
]


@pytest.mark.parametrize("mixin, bases", MIXINS, ids=[m.__name__ for m, _ in MIXINS])
def test_communication_mixins_run_their_bases_constructors_in_order(mixin, bases, monkeypatch):
    calls = []
    for base in bases:
        monkeypatch.setattr(base, "__init__", lambda self, base=base: calls.append((base, self)))
    obj = object.__new__(mixin)
    mixin.__init__(obj)
    assert calls == [(base, obj) for base in bases]


# --------------------------------------------------------------- event tables

EVENT_FAMILIES = [
    (K.TmgMasterDriver, "TMG"), (K.IfmMasterDriver, "IFM"), (K.Iq2MasterDriver, "STD"),
    (K.ZelvoMasterDriver, "zelvo"), (K.RestMasterDriver, "STD"),
    (K.TmgIpMasterDriver, "TMG"), (K.IfmUsbSerialMasterDriver, "IFM"),
]


@pytest.mark.parametrize("cls, family", EVENT_FAMILIES,
                         ids=[f"{c.__name__}-{f}" for c, f in EVENT_FAMILIES])
def test_master_event_table_of_each_family(cls, family):
    assert cls.getMasterEventDef() is EVENTS[family]


@pytest.fixture
def name_lookup(monkeypatch):
    """Records the calls of the shared event-name lookup and answers a fixed text."""
    calls = []

    def lookup(events, code, mode=None):
        calls.append((events, code, mode))
        return "name"
    monkeypatch.setattr(KB.IoddMasterDriver, "getMasterEventNameEx", staticmethod(lookup))
    return calls


@pytest.mark.parametrize("cls", [K.TmgMasterDriver, K.IfmMasterDriver, K.Iq2MasterDriver,
                                 K.ZelvoMasterDriver, K.TmgIpBaseDriver])
def test_static_event_names_come_from_the_family_table(cls, name_lookup):
    family = {"IfmMasterDriver": "IFM", "Iq2MasterDriver": "STD",
              "ZelvoMasterDriver": "zelvo"}.get(cls.__name__, "TMG")
    assert cls.getMasterEventName(64, 3) == "name" and cls.getMasterEventName(65) == "name"
    assert name_lookup == [(EVENTS[family], 64, 3), (EVENTS[family], 65, None)]
    code = next(iter(EVENTS[family]))
    assert cls.isMasterEventCode(code) is True and cls.isMasterEventCode(0x7FFF) is False


def test_rest_master_names_events_through_its_own_table(name_lookup):
    table = {0x1800: "x"}
    master = types.SimpleNamespace(getMasterEventDef=lambda: table)
    assert K.RestMasterDriver.isMasterEventCode(master, 0x1800) is True
    assert K.RestMasterDriver.isMasterEventCode(master, 0x1801) is False
    assert K.RestMasterDriver.getMasterEventName(master, 0x1800) == "name"
    assert name_lookup == [(table, 0x1800, None)]


def test_tmg_event_codes_exclude_turck_codes():
    assert K.TmgMasterDriver.isMasterEventCode(64) and K.TmgIpBaseDriver.isMasterEventCode(16)
    assert not K.TmgMasterDriver.isMasterEventCode(0x1800)
    assert not K.TmgMasterDriver.isMasterEventCode(0xFF21)


def test_event_tables_are_read_when_called(monkeypatch):
    monkeypatch.setitem(EVENTS, "TMG", {7: "seven"})
    assert K.TmgMasterDriver.getMasterEventDef() == {7: "seven"}
    assert K.TmgIpBaseDriver.isMasterEventCode(7)


# ---------------------------------------------------------------- module functions


def test_module_versions(monkeypatch):
    import case_insensitive_dict
    import yaml
    lines = K.getModuleVersions().splitlines(keepends=True)
    assert lines == [f"yaml = {yaml.__version__}\n",
                     f"case_insensitive_dict = {case_insensitive_dict.__version__}\n"]
    monkeypatch.setattr(K, "yaml", types.ModuleType("no_such_module_anywhere"))
    assert K.getModuleVersions().splitlines()[0] == "no_such_module_anywhere = unknown"
