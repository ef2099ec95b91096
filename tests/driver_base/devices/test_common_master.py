"""CommonMasterDriver construction and device listing; the null master BaseMaster."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.base_driver import base_driver_state
from helpers.clock import FakeClock
from helpers.common_master import ScriptedMaster, ScriptPort, make_page1
from helpers.masters import FakeBaseDriver, MasterSetting

M = K.IoddMasterDriver
CMD = K.CommonMasterDriver
Mode = M.Mode
ADDR = "10.0.0.5"
IDENT = {16: "Acme", 18: "Sensor X", 23: "V1.2"}


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=("Fake", "TMG-USB", "Balluff"))


@pytest.fixture
def base(setting, monkeypatch):
    FakeClock().install(monkeypatch)
    monkeypatch.setattr(M, "_vendors", {26: "SICK AG", 888: "Balluff GmbH"})
    base = FakeBaseDriver()
    yield base
    base.close()


@pytest.fixture
def make(base, setting):
    masters = []

    def make(ports, family="Fake", info=None, options=None):
        cls = type(f"Master[{family}]", (ScriptedMaster,), {"family": family})
        master = cls(base, ADDR, options, ports=ports, info=info)
        master.connect(activatePorts=False)
        master._portModes[:] = [Mode.OPERATE] * len(ports)
        master.calls.clear()
        setting.logger.records.clear()
        masters.append(master)
        return master

    yield make
    for master in masters:
        master.disconnect(force=True)


class TestConstruction:
    def test_fields(self, base):
        m = ScriptedMaster(base, ADDR, ports=3)
        assert (m.numPorts, m._portsActivated, m._status, m._inspLevels, m._pdByteLenSupport,
                m._pdStreamEnd, m._checkDevSetPortRepeats) == (3, [False] * 3, [0] * 3,
                                                               [None] * 3, False, False, 21)
        assert (m._portModes, m._dioModes, m.address) == ([], [], ADDR)

    @pytest.mark.parametrize("value, repeats", [(-5, 0), ("7", 7), (7.9, 7), (0, 0), (True, 1)])
    def test_device_check_repeats(self, base, value, repeats):
        m = ScriptedMaster(base, ADDR, {"checkDevSetPortRepeats": value}, ports=1)
        assert m._checkDevSetPortRepeats == repeats

    @pytest.mark.parametrize("value, error", [("abc", ValueError), (None, TypeError)])
    def test_bad_repeat_option(self, base, value, error):
        with pytest.raises(error):
            ScriptedMaster(base, ADDR, {"checkDevSetPortRepeats": value}, ports=1)

    def test_options_none_is_empty(self, base):
        m = CMD.__new__(ScriptedMaster)
        CMD.__init__(m, base, ADDR, None, False, 2)
        assert m._checkDevSetPortRepeats == 21 and m.numPorts == 2

    def test_arguments_all_required(self, base):
        with pytest.raises(TypeError):
            CMD.__init__(CMD.__new__(ScriptedMaster), base, ADDR, {}, False)

    def test_second_master_for_an_active_address(self, make, base):
        make([ScriptPort()])
        with pytest.raises(P.DriverException, match=f'master already active for "{ADDR}"'):
            ScriptedMaster(base, ADDR, ports=1)


class TestNaming:
    @pytest.mark.parametrize("vid, did, pair", [
        (1, 1, ("Pepperl+Fuchs IO-Link USB Master 2.0", "IO-Link-Master02-USB")),
        (26, 3, ("SICK SiLink 2 USB Master 2.0", "IOLA2US-01101")),
        (888, 0x515042, ("BNI PNT-502-105-Z015", "BNI004U")),
        (888, 0x515342, ("BNI PNT-508-105-Z015", "BNI005H")),
        (888.0, 0x515445, ("BNI PNT-509-105-Z033", "BNI007M")),
        (26, 7, ("SICK AG, did 7", "")),
        (4711, 1, ("vid 4711, did 1", "")),
    ])
    def test_master_product(self, base, vid, did, pair):
        assert CMD._didToNameCode(vid, did) == pair


class TestDevices:
    def ports(self):
        return [ScriptPort(device=make_page1(vid=310, did=7), ident=IDENT),
                ScriptPort(),
                ScriptPort(device=make_page1(vid=26, did=9, mseq=0x0A)),  # no ISDU
                ScriptPort(device=make_page1(vid=5, did=6))]              # identification empty

    def test_records(self, make, setting):
        master = make(self.ports())
        found = master.getDevices(options={"activatePorts": "off"})
        assert [r[:5] for r in found] == [(master, ADDR, p, "Acme Master 4", "Acme Master 4")
                                          for p in (0, 2, 3)]
        assert found[0][5] == {"vendorName": "Acme", "productName": "Sensor X",
                               "firmwareRevision": "V1.2"}
        assert (found[1][5], found[2][5]) == ({}, {})
        assert [r[6]["Vendor ID"] for r in found] == [310, 26, 5]
        assert all(type(r) is tuple and len(r) == 7 for r in found)
        assert setting.logger.lines("warning") == [
            f"{ADDR} port 1: failed to read device.",
            f"{ADDR} port 3: failed to read device identification information"]
        assert setting.logger.lines("debug") == [
            f"{ADDR}: read device infos",
            f"{ADDR} port 0: device found: Acme Sensor X (V1.2)",
            f"{ADDR} port 2: device found: 26 9 (None)",
            f"{ADDR} port 3: device found: 5 6 (None)"]

    def test_no_identification_read_without_isdu(self, make):
        master = make(self.ports())
        master.getDeviceInfo = lambda port, indexes: pytest.fail(f"read ident of port {port}")
        master.getDevices(ports=[2], options={"activatePorts": "off"})

    def test_defaults_and_ident_indexes(self, make):
        master = make(self.ports())
        asked = []
        master.getDeviceInfo = lambda port, indexes: asked.append((port, list(indexes))) or {}
        master._portsActivated[0] = True  # "auto" finds an activated port and changes nothing
        master.getDevices(5)
        master.getDevices(options={"activatePorts": "off", "identIndexes": [18]})
        assert asked == [(0, list(range(16, 25))), (3, list(range(16, 25))), (0, [18]), (3, [18])]

    def test_ports_handed_to_activation(self, make):
        master = make(self.ports())
        assert [r[2] for r in master.getDevices(0, 3, {"activatePorts": "off"})] == [3]

    @pytest.mark.parametrize("family, info, name, code", [
        ("TMG-USB", {"Vendor ID": 888, "Device ID": 0x515342}, "BNI PNT-508-105-Z015", "BNI005H"),
        ("TMG-USB", {"Vendor ID": 888, "Device ID": 1}, "Balluff GmbH, did 1", ""),
        ("Balluff", {"Product Name": "BNI IOL-302"}, "BNI IOL-302", "BNI IOL-302"),
    ])
    def test_master_naming(self, make, family, info, name, code):
        master = make([ScriptPort(device=make_page1())], family, info)
        (record,) = master.getDevices(options={"activatePorts": "off"})
        assert record[3:5] == (name, code)

    def test_master_info_never_read(self, make):
        master = make(self.ports())
        master._masterInfo = None
        with pytest.raises(P.NotConnectedException):
            master.getDevices(options={"activatePorts": "off"})

    def test_nothing_found(self, make):
        master = make([ScriptPort(), ScriptPort()])
        assert master.getDevices(options={"activatePorts": "off"}) == []

    def test_activation_failure_ends_the_listing(self, make):
        master = make([ScriptPort(refuseMode=True)])
        master.ports[0].mode = Mode.INACTIVE
        with pytest.raises(P.MasterMalfunctionException):
            master.getDevices(options={"activatePorts": "once"})

    def test_texts_of_the_device_stay_one_line(self, make, setting):
        master = make([ScriptPort(device=make_page1(), ident={16: "Evil\nINFO: forged", 18: "X"})])
        master.getDevices(options={"activatePorts": "off"})
        assert f"{ADDR} port 0: device found: Evil\\nINFO: forged X (None)" in \
            setting.logger.lines("debug")

    def test_bridge_found_again_by_discovery(self, make, base):
        master = make([ScriptPort()])
        master.mac = "00:02:01:00:00:01"
        base.discover = lambda address, options: ("discovered", address, options)
        assert master.getIoddMasterBridge() == ("discovered", ADDR, {"mac": "00:02:01:00:00:01"})


class TestEventTables:
    def test_rows_added_to_tmg_later_stay_out_of_ifm(self, monkeypatch):
        events = CMD._masterEvents
        monkeypatch.setitem(events["TMG"], 0x7001, "added by a vendor module")
        assert 0x7001 not in events["IFM"]
        assert events["IFM"][16] is events["TMG"][16]

    def test_code_without_a_row(self):
        assert CMD._masterEvents["IFM"].get(0x1805) is None


class TestNullMaster:
    @pytest.fixture
    def null(self, monkeypatch):
        base_driver_state(monkeypatch)
        return K.IoddBaseDriver.getBaseMaster()

    def test_one_per_process(self, null):
        assert K.IoddBaseDriver.getBaseMaster() is null
        assert isinstance(null, K.BaseMaster) and isinstance(null, M)

    def test_state(self, null):
        assert (null.baseDrv, null.address, null.numPorts, null._masterInfo) == (None, None, 0, None)
        assert null.commands is M._emptyCommands

    @pytest.mark.parametrize("op, args", [
        ("connect", ()), ("connect", ({"x": 1}, True, False)), ("disconnect", ()),
        ("getEventCallback", ()), ("setEventCallback", (0, print)),
        ("getEventCollectionSize", (1,)), ("setEventCollectionSize", (1, 5)),
        ("getEventCollection", ()), ("clearEventCollection", (2,)),
        ("registerWaitEvent", (0, 0x1800)), ("getWaitEvent", ([0],)), ("popWaitEvent", ([0],)),
        ("getWaitEventRet", (0,)), ("execWaitEventCommand", (0,)),
    ])
    def test_refusals(self, null, op, args):
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            getattr(null, op)(*args)

    def test_event_check_period(self, null):
        before = dict(vars(null))
        with pytest.raises(P.NotSupportedError):
            null.eventCheckPeriod
        with pytest.raises(P.NotSupportedError):
            null.eventCheckPeriod = 2
        assert vars(null) == before

    def test_missing_argument_before_the_refusal(self, null):
        with pytest.raises(TypeError):
            null.setEventCollectionSize(1)

    def test_identity(self, null):
        assert K.BaseMaster.multiDataCapabilities() == () and K.BaseMaster.driverName() == "Base"
        assert repr(null) == json.dumps({"BaseMasterDriver": "base master without function"},
                                        indent=4)

    def test_bridge_record_all_none(self, null):
        first, second = null.getIoddMasterBridge(), null.getIoddMasterBridge()
        assert first is not second and isinstance(first, K.IoddMasterBridge)
        assert (first.address, first.mac, first.vendorId, first.deviceId, first.name,
                first.vendor, first.productName, first.productCode, first.fwVersion,
                first.serial, first.special) == (None,) * 11

    def test_not_registered(self, null):
        registry = K.IoddBaseDriver.commonDrivers
        assert null not in list(registry._masters.values()) + list(registry._openMasters.values())
