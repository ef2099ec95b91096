"""UsbSerial: the device driver of one port of a USB-serial master."""

import json
import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.masters import MasterSetting
from helpers.usb import (FAMILY, IDENTITY, LineBaseDriver, LineMaster, LinePort, LineUsbSerial,
                         Mode, PortListing, PtyMaster, make_page1)

CYCLE_10MS = 0x49   # time base 6.4 ms + 9 x 0.4 ms
CYCLE_9_2MS = 0x47


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=(FAMILY,))


@pytest.fixture
def pty(monkeypatch):
    listing = PortListing().install(monkeypatch)
    master = PtyMaster(identity={**IDENTITY, "Product Name": "Länge 4"}, ports=[
        LinePort(mode=Mode.OPERATE, params={(0, 0): make_page1(), (16, 0): b"Acme"}),
        LinePort(mode=Mode.INACTIVE, params={(0, 0): make_page1(cycle=CYCLE_10MS)}),
        LinePort(mode=Mode.OPERATE, params={(0, 0): make_page1(cycle=CYCLE_9_2MS)}),
        LinePort(mode=Mode.OPERATE),   # no device
    ])
    listing.plug(master.info())
    yield master
    master.close()


@pytest.fixture
def master(setting, pty, clock):
    base = LineBaseDriver(options={"debugEventTimer": 1})
    drv = LineMaster(base, pty.device, connect=True)
    pty.requests.clear()
    drv.calls.clear()
    yield drv
    base.close()


@pytest.fixture
def dev(master):
    return LineUsbSerial(master, 0, None)


class TestConstruction:
    def test_state(self, master):
        dev = LineUsbSerial(master, 0, "IODD")
        assert (dev.master, dev.port, dev.iodd, dev.baseDrv) == (master, 0, "IODD", master.baseDrv)
        assert dev._connected is False and dev.connected() is False
        assert dev.stat is not None

    def test_arguments_by_name(self, master):
        assert LineUsbSerial(port=1, iodd=None, master=master).port == 1


class TestConnect:
    def test_port_already_in_mode(self, dev, master, pty, clock, setting):
        assert dev.connect() is True
        assert pty.requests == ["GETCFG 0", "READ 0 0 0"]
        assert clock.sleeps == []
        assert setting.registry.getPortDriver(master.address, 0) is dev
        assert (dev.vendorId, dev.deviceId, dev.pdInByteLength) == (300, 258, 3)
        assert dev.stat.drvConnectDuration.count == 1

    def test_port_set_to_the_mode_then_a_pause(self, master, pty, clock):
        dev = LineUsbSerial(master, 1, None)
        dev.connect()
        sets = [c for c in master.calls if c[0] == "setPortConfig"]
        assert sets == [("setPortConfig", 1, Mode.OPERATE, None, True, False)]
        assert clock.sleeps == [0.1]
        assert pty.ports[1].mode == int(Mode.OPERATE)

    @pytest.mark.parametrize("name, mode", [("Operate", Mode.OPERATE), ("OPERATE", Mode.OPERATE),
                                            ("preoperate", Mode.PREOPERATE)])
    def test_mode_names_without_case(self, master, pty, name, mode):
        LineUsbSerial(master, 1, None).connect({"portMode": name})
        assert pty.ports[1].mode == int(mode)

    @pytest.mark.parametrize("activate", ["off", "auto", "once", True, "ON"])
    def test_only_on_activates(self, master, pty, activate):
        dev = LineUsbSerial(master, 1, None)
        dev.connect({"activatePorts": activate, "portMode": "no such mode"})
        assert pty.requests == ["READ 1 0 0"]

    def test_unknown_mode(self, dev, master, pty, setting):
        with pytest.raises(ValueError, match=r"^Mode 'fast' not defined$"):
            dev.connect({"portMode": "fast"})
        assert pty.requests == [] and not dev.connected()
        assert setting.registry.getPorts(master.address) == {}

    def test_options_are_not_changed(self, dev):
        options = {"portMode": "operate"}
        dev.connect(options)
        assert options == {"portMode": "operate"}

    def test_no_device(self, master, setting):
        dev = LineUsbSerial(master, 3, None)
        with pytest.raises(P.DriverException, match="^Device not found: "):
            dev.connect()
        assert not dev.connected() and setting.registry.getPorts(master.address) == {}

    def test_cycle_time_raises_the_master_timeout(self, master):
        LineUsbSerial(master, 1, None).connect()
        assert master._timeout == pytest.approx(2.32)
        assert master.handle.timeout == pytest.approx(2.32)

    def test_shorter_cycle_keeps_the_master_timeout(self, master):
        LineUsbSerial(master, 2, None).connect()
        assert master._timeout == 2.3

    def test_twice(self, dev, master, setting):
        dev.connect()
        dev.connect()
        assert dev.connected() and setting.registry.getPortDriver(master.address, 0) is dev
        assert dev.stat.drvConnectDuration.count == 2

    def test_taken_port(self, dev, master):
        dev.connect()
        other = LineUsbSerial(master, 0, None)
        with pytest.raises(P.DriverException,
                           match=rf"^Master {master.address} has already active port 0\.$"):
            other.connect()
        assert other._connected is False and other.vendorId == 300

    def test_connected_iodd_and_statistic_under_the_master_lock(self, dev, master):
        seen = []
        real = master.stat

        class Watch:
            def __init__(self, stat):
                self.stat = stat

            def add(self, dt):
                seen.append(master._threadLock.locked())
                self.stat.add(dt)

        dev.stat = type("S", (), {"drvConnectDuration": Watch(dev.stat.drvConnectDuration)})()
        dev.connect(iodd="session")
        assert seen == [True] and dev._connectediodd == "session"
        assert master.stat is real


class TestAccess:
    @pytest.fixture
    def open_dev(self, dev):
        dev.connect()
        return dev

    def test_read_with_index_only(self, open_dev, pty, master):
        assert open_dev.read(16) == b"Acme"
        assert pty.requests[-1] == "READ 0 16 0"

    def test_write(self, open_dev, pty):
        assert open_dev.write(24, 1, b"\x01\x02") == 0
        assert pty.ports[0].params[(24, 1)] == b"\x01\x02"

    def test_errors_of_the_master_pass(self, open_dev):
        with pytest.raises(P.IOLinkException):
            open_dev.read(99)

    @pytest.mark.parametrize("state", ["new", "disconnected", "master closed"])
    def test_guards(self, dev, master, state):
        if state != "new":
            dev.connect()
        if state == "disconnected":
            dev.disconnect()
        if state == "master closed":
            master.handle, handle = None, master.handle
        try:
            assert dev.connected() is False
            for call in (lambda: dev.read(16), lambda: dev.write(16, 0, b"x")):
                with pytest.raises(P.NotConnectedException, match="^not connected$"):
                    call()
        finally:
            if state == "master closed":
                master.handle = handle


class TestDisconnect:
    def test_releases_the_port(self, dev, master, setting):
        dev.connect(iodd="session")
        dev.disconnect()
        assert (dev._connected, dev._connectediodd) == (False, None)
        assert setting.registry.getPorts(master.address) == {}
        assert dev.vendorId == 300   # page 1 stays

    def test_disconnect_port_mode(self, dev, pty):
        dev.connect()
        dev.disconnect({"disconnectPortMode": "inactive"})
        assert pty.ports[0].mode == int(Mode.INACTIVE)

    def test_not_connected_does_nothing(self, dev, pty):
        dev.disconnect()
        assert pty.requests == []

    def test_closed_master_port_keeps_the_registration(self, dev, master, setting):
        dev.connect()
        master.handle, handle = None, master.handle
        try:
            dev.disconnect()
            assert dev._connected is True
            assert setting.registry.getPortDriver(master.address, 0) is dev
        finally:
            master.handle = handle
        assert dev.connected()


class TestUpdateTimeout:
    @pytest.mark.parametrize("minimum, timeout", [(2.3, 2.3), (1.0, 2.3), (3.5, 3.5)])
    def test_only_raised(self, dev, master, minimum, timeout):
        dev._updateTimeout(minimum)
        assert master._timeout == timeout and master.handle.timeout == timeout


class TestRepr:
    def test_json(self, dev, master):
        dev.connect()
        text = repr(dev)
        data = json.loads(text)["IoddDriver"]
        assert list(data) == ["address", "port", "driverInfo", "masterInfo", "mode", "connected",
                              "deviceInfo"]
        assert data["address"] == master.address and data["port"] == 0
        assert data["driverInfo"]["name"] == FAMILY
        assert data["masterInfo"]["Product Name"] == "Länge 4" and "Länge 4" in text
        assert data["mode"] == "OPERATE" and data["connected"] is True
        assert data["deviceInfo"] == {"vendorName": "Acme"}
        assert text.startswith('{\n    "IoddDriver": {\n        "address"')

    def test_unknown_mode_and_disconnected(self, master):
        master._portModes[3] = None
        data = json.loads(repr(LineUsbSerial(master, 3, None)))["IoddDriver"]
        assert data["mode"] == "None" and data["connected"] is False

    def test_lock_held_elsewhere_is_not_waited_for(self, dev, master, pty):
        held, release = threading.Event(), threading.Event()

        def hold():
            with master._threadLock:
                held.set()
                release.wait(5)
        t = threading.Thread(target=hold)
        t.start()
        try:
            held.wait(5)
            pty.requests.clear()
            data = json.loads(repr(dev))["IoddDriver"]
        finally:
            release.set()
            t.join(5)
        assert data["masterInfo"] == "undefined" and data["deviceInfo"] == "undefined"
        assert pty.requests == []

    def test_held_by_the_caller(self, dev, master):
        with master._threadLock:
            assert json.loads(repr(dev))["IoddDriver"]["masterInfo"] == "undefined"

    def test_master_info_failure_shown_as_text(self, dev, pty):
        pty.idScript = ["ERR busy"]
        assert "busy" in json.loads(repr(dev))["IoddDriver"]["masterInfo"]

    def test_invalid(self, dev, master):
        master.baseDrv.close()
        assert repr(dev) == '{\n    "IoddDriver": "invalid"\n}'
