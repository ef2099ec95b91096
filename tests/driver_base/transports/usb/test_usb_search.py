"""SerialBaseDriver: one instance per family, master drivers for targets, master info of a
port, the search among the host's serial ports and the naming of USB masters."""

import threading

import pytest
import serial
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.masters import MasterSetting
from helpers.usb import (FAMILY as LINE, IDENTITY, LineBaseDriver, LinePort, PortListing,
                         PtyMaster, make_page1, port_info)

TMG, IFM = 0x2843, 0x2630
FAMILY, OTHER = "Table-USB", "Other-USB"


class TableMaster:
    """A family's master driver whose identity comes from its base driver's table,
    as if read over the port; it records the options it was made with."""

    def __init__(self, baseDrv, address, options=None, connect=False):
        if address in baseDrv.unreadable:
            raise P.DriverException(f"no answer at {address}")
        if address in baseDrv.broken:
            raise RuntimeError(f"broken port {address}")
        self.baseDrv, self.address, self._connected = baseDrv, address, False
        self.made = dict(options or {})
        self.options = options
        self.calls = []
        self._masterInfo = dict(baseDrv.identities.get(address, {}))
        self._reconnectRunning = False
        K.IoddBaseDriver.commonDrivers.addMasterDriver(address, self)

    @classmethod
    def getBaseDriverType(cls):
        return cls.base

    def driverName(self):
        return self.baseDrv.driverName()

    def connected(self):
        return self._connected

    def connect(self, options=None, check=False):
        self.calls.append(("connect", options, check))
        self._connected = True

    def disconnect(self, *args):
        self.calls.append(("disconnect",) + args)
        self._connected = False

    def getUsbMasterInfo(self, options=None, noLock=False):
        self.calls.append(("getUsbMasterInfo", options, noLock))
        return self._masterInfo


class TableBaseDriver(K.SerialBaseDriver):
    family = FAMILY

    def __init__(self, options=None):
        self.refreshed = []
        super().__init__(None, options)
        self.identities, self.unreadable, self.broken = {}, set(), set()
        self._active = True
        K.IoddBaseDriver.commonDrivers.addBaseDriver(self)

    @classmethod
    def driverName(cls):
        return cls.family

    @classmethod
    def getMasterDriverType(cls):
        return cls.master

    def refreshOptions(self, options):
        self.refreshed.append(options)
        super().refreshOptions(options)

    def search(self, usbvid=(0,), usbpid=0, *args, **kw):
        return self._getSerialMasters(list(usbvid), usbpid, *args, **kw)


class TableMasterA(TableMaster):
    pass


class OtherBaseDriver(TableBaseDriver):
    family = OTHER


class OtherMaster(TableMaster):
    pass


TableBaseDriver.master, TableMasterA.base = TableMasterA, TableBaseDriver
OtherBaseDriver.master, OtherMaster.base = OtherMaster, OtherBaseDriver

INFO = {"Vendor Name": "Acme", "Vendor ID": 310, "Device ID": 77, "Product Name": "Acme USB 4",
        "Product Code": "AU4", "Firmware Version": "1.2"}


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=(FAMILY, OTHER, LINE))


@pytest.fixture
def listing(monkeypatch):
    return PortListing().install(monkeypatch)


@pytest.fixture
def base(setting):
    drv = TableBaseDriver()
    drv._version = "1.0"  # its repr (the driver info) prints in a failing example
    yield drv
    if drv._active:
        drv.close()


def plug(listing, base, device, vid=TMG, pid=0x0507, serial_number="S1", info=INFO, **kw):
    listing.plug(port_info(device, vid=vid, pid=pid, serial_number=serial_number, **kw))
    if info is not None:
        base.identities[device] = dict(info)


def addresses(result):
    return [b.address for b in result]


class TestConstruction:
    def test_second_instance_is_refused_and_the_first_stays(self, base):
        with pytest.raises(P.DriverException, match=r"^Table-USB already active\.$"):
            TableBaseDriver()
        assert K.IoddBaseDriver.commonDrivers.getBaseDriver(TableBaseDriver) is base
        assert base.isValid()

    def test_fields_and_options(self, setting):
        drv = TableBaseDriver({"debugEventTimer": 1})
        try:
            assert drv.refreshed == [{"debugEventTimer": 1}]
            assert drv.debugEventTimer == 1
            assert (drv.portNumbering, drv._version, drv._build, drv._datum) == (
                0, None, None, None)
        finally:
            drv.close()

    def test_serial_transport_always_present(self):
        assert K.SerialBaseDriver.exist() == (True, False, None, None)


class TestGetMaster:
    @pytest.mark.parametrize("error", [
        P.DriverException("no answer"), P.CouldNotOpenMasterException("no answer"),
        serial.SerialTimeoutException("no answer")])
    def test_open_failures_become_could_not_open(self, base, monkeypatch, error):
        def fail(*args):
            raise error
        monkeypatch.setattr(TableBaseDriver, "master", fail)
        with pytest.raises(P.CouldNotOpenMasterException, match="^no answer$") as info:
            base.getMaster("/dev/ttyACM0")
        assert info.value.__cause__ is error

    @pytest.fixture
    def line(self, setting, listing):
        """The family Line-USB and its master behind a pseudo-terminal in the listing."""
        pty = PtyMaster()
        listing.plug(pty.info())
        line = LineBaseDriver()
        line.pty = pty
        yield line
        line.close()
        pty.close()

    def test_a_probe_of_a_probed_address_asks_the_master_again(self, line):
        first = line.getMaster(line.pty.device)
        requests = len(line.pty.requests)
        again = line.getMaster(line.pty.device)
        assert again is not first and not again.connected()
        assert len(line.pty.requests) > requests
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver(line.pty.device) is again

    def test_a_connected_address_cannot_be_opened_again(self, line):
        first = line.connect(line.pty.device)
        for connect in (False, True):
            with pytest.raises(P.CouldNotOpenMasterException, match="master already active"):
                line.getMaster(line.pty.device, connect=connect)
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver(line.pty.device) is first
        assert first.connected()

    @pytest.mark.parametrize("connect", [False, True])
    def test_an_open_takes_the_place_of_an_unconnected_master(self, base, connect):
        registry = K.IoddBaseDriver.commonDrivers
        probe = base.getMaster("/dev/a")
        drv = base.getMaster("/dev/a", {"x": 1}, connect)
        assert drv is not probe and drv.made == {"x": 1}
        assert registry.getMasterDriver("/dev/a") is drv

    @pytest.mark.parametrize("connect", [False, True])
    def test_failed_open_gives_the_place_back(self, base, connect):
        probe = base.getMaster("/dev/a")
        base.unreadable.add("/dev/a")
        with pytest.raises(P.CouldNotOpenMasterException, match="^no answer at /dev/a$"):
            base.getMaster("/dev/a", None, connect)
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver("/dev/a") is probe

    @pytest.mark.parametrize("connect", [False, True])
    @pytest.mark.parametrize("held", ["connected", "active", "other family"])
    def test_a_master_in_use_keeps_its_place(self, base, setting, held, connect):
        registry = K.IoddBaseDriver.commonDrivers
        other = OtherBaseDriver() if held == "other family" else None
        try:
            first = (other or base).getMaster("/dev/a")
            if held == "connected":
                first._connected = True
            elif held == "active":
                registry.addActiveMasterDriver("/dev/a", first)
            with pytest.raises(P.CouldNotOpenMasterException, match="already registered"):
                base.getMaster("/dev/a", None, connect)
            assert registry.getMasterDriver("/dev/a") is first
        finally:
            if held == "active":
                registry.removeActiveMasterDriver("/dev/a", True)
            first._connected = False
            if other:
                other.close()

    def test_other_errors_pass(self, base, monkeypatch):
        monkeypatch.setattr(TableBaseDriver, "master", lambda *a: 1 / 0)
        with pytest.raises(ZeroDivisionError):
            base.getMaster("/dev/ttyACM0")

    def test_made_with_base_target_options_and_connect(self, base):
        drv = base.getMaster("/dev/ttyACM0", {"x": 1}, True)
        assert (drv.baseDrv, drv.address, drv.made) == (base, "/dev/ttyACM0", {"x": 1})


class TestMasterInfo:
    def test_new_address_makes_the_family_master(self, base):
        base.identities["/dev/a"] = INFO
        info, drv = base._getMasterInfo("/dev/a", {"o": 1})
        assert info == INFO and isinstance(drv, TableMasterA) and drv.made == {"o": 1}
        assert base.getMasterInfo("/dev/a") == INFO   # registered now: probed

    def test_registered_master_is_probed(self, base):
        base.identities["/dev/a"] = INFO
        drv = base.getMaster("/dev/a")
        info, got = base._getMasterInfo("/dev/a", {"o": 1}, True)
        assert (info, got) == (INFO, drv)
        assert drv.calls == [("connect", {"o": 1}, True), ("disconnect",)]

    def test_connected_master_is_read_under_its_own_lock(self, base):
        drv = base.getMaster("/dev/a")
        drv._connected = True
        try:
            base._getMasterInfo("/dev/a", {"o": 1}, True)
        finally:
            drv._connected = False
        assert drv.calls == [("getUsbMasterInfo", {"o": 1}, False)]

    def test_master_reconnecting_elsewhere_gives_its_cached_identity(self, base):
        drv = base.getMaster("/dev/a")
        drv._masterInfo = {"cached": True}
        drv._reconnectRunning = True
        for connected in (True, False):
            drv._connected = connected
            assert base._getMasterInfo("/dev/a")[0] == {"cached": True}
        assert drv.calls == []

    def test_master_of_another_base_driver(self, base, setting):
        other = OtherBaseDriver()
        try:
            other.getMaster("/dev/a")
            assert base._getMasterInfo("/dev/a") == (None, None)
            assert base.getMasterInfo("/dev/a") is None
        finally:
            other.close()


class TestVendorFilter:
    @pytest.fixture
    def ports(self, listing, base):
        plug(listing, base, "/dev/tmg", vid=TMG)
        plug(listing, base, "/dev/ifm", vid=IFM, pid=0x1060)
        plug(listing, base, "/dev/iq2", vid=0x1234)
        plug(listing, base, "/dev/none", vid=None, pid=None)
        plug(listing, base, "/dev/novid", vid=None)
        plug(listing, base, "/dev/nopid", pid=None)

    @pytest.mark.parametrize("usbvid, found", [
        ([0], ["/dev/tmg", "/dev/ifm", "/dev/iq2"]),
        ([0, -TMG, -IFM], ["/dev/iq2"]),
        ([TMG], ["/dev/tmg"]),
        ([TMG, IFM], ["/dev/tmg", "/dev/ifm"]),
        ([TMG, -TMG], []),
        ([], []),
    ])
    def test_vendor_lists(self, ports, base, usbvid, found):
        assert addresses(base.search(usbvid)) == found

    def test_vendor_ids_must_be_integers(self, ports, base):
        with pytest.raises(TypeError):
            base.search(["0x2843"])


class TestProductAndSerial:
    @pytest.fixture
    def ports(self, listing, base):
        plug(listing, base, "/dev/a", pid=0x0507, serial_number="S1")
        plug(listing, base, "/dev/b", pid=0x1060, serial_number="S2")
        plug(listing, base, "/dev/c", pid=0x0507, serial_number=None)

    @pytest.mark.parametrize("usbpid, match, found", [
        (0, None, ["/dev/a", "/dev/b", "/dev/c"]),
        (0x1060, None, ["/dev/b"]),
        (0x1060, {"usbpid": 0x0507}, ["/dev/b"]),
        (0, {"usbpid": 0x0507}, ["/dev/a", "/dev/c"]),
        (0, {"usbpid": "0x0507"}, []),
        (0, {"serial": "S2"}, ["/dev/b"]),
        (0, {"serial": "s2"}, []),
        (0, {"serial": None}, ["/dev/c"]),
        (0, {"serial": 0}, ["/dev/a", "/dev/b", "/dev/c"]),
        (0, {"serial": 2}, []),
        (0, {"usbpid": 0x0507, "serial": "S1"}, ["/dev/a"]),
        (0, {}, ["/dev/a", "/dev/b", "/dev/c"]),
    ])
    def test_filters(self, ports, base, usbpid, match, found):
        assert addresses(base.search([0], usbpid, match=match)) == found


class TestAddress:
    @pytest.fixture
    def ports(self, listing, base):
        plug(listing, base, "/dev/ttyACM0")
        plug(listing, base, "/dev/ttyACM1")

    def test_letter_case_is_ignored(self, ports, base):
        bridge = base.search([0], 0, "/DEV/ttyacm1")
        assert isinstance(bridge, K.IoddMasterBridge) and bridge.address == "/dev/ttyACM1"

    def test_non_ascii_address_compared_in_lower_case(self, listing, base):
        plug(listing, base, "/dev/Ärger")
        assert base.search([0], 0, "/dev/äRGER").address == "/dev/Ärger"

    def test_nothing_found_for_an_address_is_an_empty_list(self, ports, base):
        assert base.search([0], 0, "/dev/ttyACM7") == []

    def test_without_address_always_a_list(self, listing, base):
        plug(listing, base, "/dev/only")
        assert addresses(base.search([0])) == ["/dev/only"]

    def test_ip_address_ends_the_search_at_once(self, ports, base, listing):
        with base._threadLock:   # the early return takes no lock
            assert base.search([0], 0, "192.168.0.5") == []
        assert listing.calls == 0

    def test_ip_address_searched_without_address_check(self, ports, base, listing):
        assert base.search([0], 0, "192.168.0.5", {"addrCheck": False}) == []
        assert listing.calls == 1


class TestBridges:
    def test_fields_from_the_master_info(self, listing, base):
        plug(listing, base, "/dev/a", vid=TMG, pid=0x0507, serial_number="S1",
             manufacturer="  TMG  ", name="ttyA")
        (b,) = base.search([0])
        assert (b._base, b.address, b.mac, b.vendorId, b.deviceId, b.name, b.vendor,
                b.productName, b.productCode, b.fwVersion, b.serial) == (
                    base, "/dev/a", None, 310, 77, "ttyA", "Acme", "Acme USB 4", "AU4", "1.2", "S1")
        assert b.special == {"USB VID": TMG, "USB PID": 0x0507, "USB Manufacturer": "TMG"}
        assert list(b.special) == ["USB VID", "USB PID", "USB Manufacturer"]
        assert b._master is K.IoddBaseDriver.commonDrivers.getMasterDriver("/dev/a")

    def test_usb_ids_when_the_master_reports_no_vendor_id(self, listing, base):
        info = {k: v for k, v in INFO.items() if k not in ("Vendor ID", "Device ID")}
        plug(listing, base, "/dev/a", vid=TMG, pid=0x0507, info=info)
        (b,) = base.search([0])
        assert (b.vendorId, b.deviceId, b.vendor) == (TMG, 0x0507, "Acme")

    def test_port_texts_when_the_master_info_is_empty(self, listing, base):
        plug(listing, base, "/dev/a", manufacturer=" Maker\t", description="USB serial",
             product="P-1", info={})
        (b,) = base.search([0])
        assert (b.vendorId, b.deviceId, b.vendor, b.productName, b.productCode, b.fwVersion) == (
            TMG, 0x0507, "Maker", "USB serial", "P-1", None)

    def test_port_without_manufacturer(self, listing, base):
        plug(listing, base, "/dev/a", manufacturer=None, info={})
        (b,) = base.search([0])
        assert b.vendor == "" and b.special["USB Manufacturer"] == ""

    def test_caller_identity_reads_no_master(self, listing, base):
        plug(listing, base, "/dev/a")
        given = {"Vendor Name": "Given", "Product Name": "G", "Product Code": "",
                 "Firmware Version": "9"}
        b = base.search([0], 0, "/dev/a", None, None, given)
        assert (b.vendor, b.productName, b._master) == ("Given", "G", None)
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver("/dev/a")

    def test_caller_identity_without_address_is_not_used(self, listing, base):
        plug(listing, base, "/dev/a")
        (b,) = base.search([0], 0, None, None, None, {"Vendor Name": "Given"})
        assert b.vendor == "Acme"


class TestOptions:
    def test_none_gives_one_new_dictionary_to_every_read(self, listing, base):
        plug(listing, base, "/dev/a", serial_number="S1")
        plug(listing, base, "/dev/b", serial_number="S2")
        base.search([0])
        a, b = (K.IoddBaseDriver.commonDrivers.getMasterDriver(d) for d in ("/dev/a", "/dev/b"))
        assert a.options is b.options
        assert a.made["serial"] == "S1" and b.made["serial"] == "S2"
        assert a.made["special"]["USB PID"] == 0x0507

    def test_caller_dictionary_changed_in_place(self, listing, base):
        plug(listing, base, "/dev/a", serial_number="S1")
        plug(listing, base, "/dev/b", serial_number="S2", vid=IFM)
        options = {}
        base.search([0], 0, None, options)
        assert options["serial"] == "S2"
        assert options["special"] == {"USB VID": IFM, "USB PID": 0x0507,
                                      "USB Manufacturer": "Line Labs"}


class TestSkippedPorts:
    def test_unreadable_and_foreign_ports_are_left_out(self, listing, base, setting):
        for d in ("/dev/a", "/dev/b", "/dev/c"):
            plug(listing, base, d)
        base.unreadable.add("/dev/a")
        other = OtherBaseDriver()
        try:
            other.getMaster("/dev/b")
            assert addresses(base.search([0])) == ["/dev/c"]
        finally:
            other.close()

    def test_other_errors_end_the_search_and_release_the_lock(self, listing, base):
        plug(listing, base, "/dev/a")
        plug(listing, base, "/dev/b")
        base.broken.add("/dev/b")
        with pytest.raises(RuntimeError, match="broken port"):
            base.search([0])
        assert not base._threadLock.locked()

    def test_listing_failure_releases_the_lock(self, base, monkeypatch):
        def fail():
            raise OSError("no ports")
        monkeypatch.setattr(serial.tools.list_ports, "comports", fail)
        with pytest.raises(OSError):
            base.search([0])
        assert not base._threadLock.locked()


class TestStatistics:
    def test_each_master_counts_from_the_start_of_the_search(self, listing, base, monkeypatch):
        clock = FakeClock().install(monkeypatch)
        for d in ("/dev/a", "/dev/b"):
            plug(listing, base, d)

        class Slow(TableMasterA):
            def __init__(self, *a):
                clock.advance(0.25)
                super().__init__(*a)
        monkeypatch.setattr(TableBaseDriver, "master", Slow)
        base.search([0])
        a, b = (base._getStat(d).discoveryAllDuration for d in ("/dev/a", "/dev/b"))
        assert (a.count, a.max, b.count, b.max) == (1, 0.25, 1, 0.5)


class TestLocking:
    def test_search_holds_the_base_driver_lock(self, listing, base):
        plug(listing, base, "/dev/a")
        result = []
        t = threading.Thread(target=lambda: result.append(base.search([0])))
        with base._threadLock:
            t.start()
            t.join(0.1)
            assert result == []
        t.join(5)
        assert addresses(result[0]) == ["/dev/a"]

    def test_port_without_serial_number_reads_its_identity(self, setting, listing):
        # The master-info read searches its own port again on the same thread.
        pty = PtyMaster(ports=[LinePort(params={(0, 0): make_page1()})])
        listing.plug(pty.info(serial_number=None))
        line = LineBaseDriver()
        try:
            bridge = line.discover(pty.device)
            assert bridge.serial is None and bridge.productName == IDENTITY["Product Name"]
            assert bridge._master._masterInfo["Serial Number"] is None
            assert not line._threadLock.locked()
        finally:
            line.close()
            pty.close()


# ------------------------------------------------------------ odd listings

texts = st.one_of(st.none(), st.text(max_size=8), st.integers(-5, 5), st.binary(max_size=4))
ids = st.one_of(st.none(), st.integers(-2**70, 2**70), st.sampled_from([TMG, IFM, 0x0507]),
                st.text(max_size=3), st.floats(allow_nan=True))
entries = st.builds(
    lambda n, vid, pid, sn, man, desc, prod: dict(device=f"/dev/p{n}", vid=vid, pid=pid,
                                                 serial_number=sn, manufacturer=man,
                                                 description=desc, product=prod),
    st.integers(0, 99), ids, ids, texts, texts, texts, texts)


@settings(max_examples=150, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(ports=st.lists(entries, max_size=6, unique_by=lambda p: p["device"]),
       usbvid=st.lists(st.integers(-0xFFFF, 0xFFFF), max_size=4),
       usbpid=st.one_of(st.just(0), st.integers(0, 0xFFFF)),
       match=st.one_of(st.none(), st.fixed_dictionaries({}, optional={
           "serial": texts, "usbpid": st.one_of(st.integers(0, 0xFFFF), st.text(max_size=2))})),
       address=st.one_of(st.none(), st.text(max_size=10), st.just("/DEV/P1")))
def test_odd_port_listings_only_skip_ports(base, monkeypatch, ports, usbvid, usbpid, match,
                                           address):
    listing = PortListing(*[port_info(**p) for p in ports])
    monkeypatch.setattr(serial.tools.list_ports, "comports", listing)
    base.identities = {p["device"]: INFO for p in ports}
    found = base._getSerialMasters(usbvid, usbpid, address, None, match)
    bridges = [found] if isinstance(found, K.IoddMasterBridge) else found
    for b in bridges:
        port = next(p for p in ports if p["device"] == b.address)
        assert isinstance(port["vid"], int) and isinstance(port["pid"], int)
        assert b.special["USB VID"] == port["vid"]
    assert not base._threadLock.locked()
