"""UsbSerialMasterDriver, second half: reconnection under the same or a new device name with
the port modes written back, status flags, event-check suspension and the event buffer."""

import threading

import pytest
import serial

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.masters import MasterSetting
from helpers.timeouts import wait_until
from helpers.usb import (FAMILY, IDENTITY, SERIAL, LineBaseDriver, LineMaster, LinePort, Mode,
                         DioMode, PortListing, PtyMaster, SerialSpy, make_page1)

PAGE1 = make_page1()


def ports(*modes):
    return [LinePort(mode=m, params={(0, 0): PAGE1}) for m in modes]


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=(FAMILY,))


@pytest.fixture
def listing(monkeypatch):
    return PortListing().install(monkeypatch)


@pytest.fixture(autouse=True)
def spy(monkeypatch):
    return SerialSpy().install(monkeypatch)


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def base(setting):
    drv = LineBaseDriver(options={"debugEventTimer": 1})
    yield drv
    drv.close()


@pytest.fixture
def ptys():
    made = []

    def make(*args, **kw):
        made.append(PtyMaster(*args, **kw))
        return made[-1]
    yield make
    for pty in made:
        pty.close()


@pytest.fixture
def pty(ptys, listing):
    master = ptys(ports=ports(Mode.OPERATE, Mode.OPERATE))
    listing.plug(master.info())
    return master


@pytest.fixture
def master(base, pty, clock):
    drv = LineMaster(base, pty.device, connect=True)
    pty.requests.clear()
    drv.calls.clear()
    return drv


def replug(pty, listing, **info):
    """The master comes back under a new device name."""
    old = pty.device
    listing.unplug(old)
    pty.move()
    listing.plug(pty.info(**info))
    return old


class TestNothingToDo:
    def test_master_without_port(self, base, pty, listing):
        drv = LineMaster(base, pty.device)
        calls = listing.calls
        assert drv.reconnect() is None
        assert listing.calls == calls and pty.requests == ["ID"]


class TestSameName:
    def test_same_port_object_reopened_and_reconfigured(self, master, pty, listing, clock, spy):
        handle = master.handle
        handle.close()
        pty.ports[1].mode = int(Mode.INACTIVE)   # the master forgot its configuration
        discovers = listing.calls
        master.reconnect()
        assert master.handle is handle and handle.is_open and master.connected()
        assert master.address == pty.device and listing.calls == discovers + 1
        assert pty.requests == ["GETCFG 0", "GETCFG 1", "SETCFG 1 8 1", "READ 1 0 0"]
        assert clock.sleeps == [1.0]
        assert spy.opens[-1]["exclusive"] is True
        assert not master._reconnectRunning and not master._threadLock.locked()

    def test_modes_from_before_the_loss_are_written_back(self, master, pty):
        # A port read during the reconfiguration refreshes the live cache; the
        # copies taken first are what is written back.
        pty.ports[0].mode = int(Mode.SIO_INPUT)
        master.handle.close()
        master.reconnect()
        assert "SETCFG 0 8 1" in pty.requests
        assert master._portModes == [Mode.OPERATE, Mode.OPERATE]


class TestNewName:
    @pytest.mark.parametrize("old_timeout, new_timeout", [(2.3, 2.3), (None, None), (0, None)])
    def test_new_port_replaces_the_old(self, master, pty, listing, spy, setting, old_timeout,
                                       new_timeout):
        old_handle = master.handle
        old_handle.timeout = old_timeout
        old = replug(pty, listing)
        master.reconnect()
        new = master.handle
        assert new is not old_handle and new.is_open and not old_handle.is_open
        assert new.made == ((pty.device,), {"baudrate": 115200, "exclusive": True})
        assert new.port == pty.device and new.timeout == new_timeout
        assert master.address == pty.device
        reg = setting.registry
        assert reg.getActiveMasterDriver(pty.device) is master
        assert reg.getMasterDriver(pty.device) is master
        assert not reg.checkMasterDriver(old) and not reg.checkActiveMasterDriver(old)
        assert pty.requests[-3:] == ["GETCFG 0", "GETCFG 1", "READ 1 0 0"]
        assert not master._reconnectRunning

    def test_devices_follow_the_new_address(self, master, pty, listing, setting):
        device = Device()
        setting.registry.addPort(pty.device, 0, device)
        replug(pty, listing)
        master.reconnect()
        assert setting.registry.getPortDriver(pty.device, 0) is device

    def test_master_known_by_its_usb_ids(self, base, ptys, listing, clock):
        identity = {k: v for k, v in IDENTITY.items() if k not in ("Vendor ID", "Device ID")}
        pty = ptys(identity=identity, ports=ports(Mode.INACTIVE))
        listing.plug(pty.info())
        drv = LineMaster(base, pty.device, connect=True)
        replug(pty, listing)
        drv.reconnect()
        assert drv.address == pty.device

    def test_idle_master_at_the_new_name_gives_its_place(self, master, pty, ptys, listing, base,
                                                         setting):
        # A master made without connecting, left registered under the name the master
        # comes back under (its own master unplugged since).
        gone = ptys(ports=ports(Mode.OPERATE))
        listing.plug(gone.info())
        idle = LineMaster(base, gone.device)
        name = gone.device
        listing.unplug(name)
        gone.unplug()
        listing.unplug(pty.device)
        pty.move(name)
        listing.plug(pty.info())
        master.reconnect()
        reg = setting.registry
        assert master.address == name and master.connected()
        assert reg.getMasterDriver(name) is master and reg.getActiveMasterDriver(name) is master
        for attempt in (idle.connect, idle.reconnect):
            with pytest.raises(P.DriverException,
                               match=f'^{FAMILY} master already active for "{name}"$'):
                attempt()
            assert not idle.connected() and reg.getMasterDriver(name) is master
        assert idle._placeGiven is True
        assert master.read(0, 0) == PAGE1

    def test_two_records_of_the_master_keep_the_second(self, master, pty, ptys, listing, spy):
        old = replug(pty, listing)
        twin = ptys(ports=ports(Mode.OPERATE, Mode.OPERATE))
        listing.plug(twin.info())
        master.reconnect()
        assert master.address == twin.device
        first = next(p for p in spy.ports if p.port == pty.device and p.made[0] == (pty.device,))
        assert not first.is_open
        assert old != pty.device


class TestFailures:
    @pytest.mark.parametrize("change", [
        dict(serial_number="OTHER"),
        dict(identity={**IDENTITY, "Vendor ID": 999}),
        dict(identity={**IDENTITY, "Device ID": 43}),
    ])
    def test_other_masters_are_not_taken(self, master, pty, listing, change):
        old_handle, old = master.handle, pty.device
        listing.unplug(old)
        if "identity" in change:
            pty.identity = change["identity"]
            pty.move()
            listing.plug(pty.info())
        else:
            pty.move()
            listing.plug(pty.info(**change))
        with pytest.raises(P.DriverException,
                           match=rf"^Master not found: Line Master 4, serial {SERIAL}$"):
            master.reconnect()
        assert master.handle is old_handle and master.address == old
        assert not master._reconnectRunning and not master._threadLock.locked()

    def test_own_port_that_will_not_reopen(self, master, pty, listing):
        old, handle = pty.device, master.handle
        pty.unplug()   # still listed, but gone
        with pytest.raises(P.DriverException,
                           match=rf"^Failed to reconnect: Line Master 4, serial {SERIAL}$"):
            master.reconnect()
        assert master.handle is handle and master.address == old
        assert not master._reconnectRunning

    def test_own_port_reopened_but_not_configurable(self, master, pty):
        pty.failing["GETCFG"] = "ERR busy"
        master.handle.close()
        with pytest.raises(P.DriverException, match="^Failed to reconnect: "):
            master.reconnect()
        # The search read this master's identity without waiting for its own lock.
        assert ("getMasterInfo", True) in master.calls

    def test_second_record_at_the_own_address(self, master, pty, ptys, listing, spy):
        pty.unplug()
        twin = ptys(ports=ports(Mode.OPERATE))
        listing.ports.insert(0, twin.info())
        with pytest.raises(P.DriverException, match="^Failed to reconnect: "):
            master.reconnect()
        opened = [p for p in spy.ports if p.made[0] == (twin.device,)]
        assert len(opened) == 1 and not opened[0].is_open
        assert master.address == pty.device

    def test_missing_identity_key(self, master):
        del master._masterInfo["USB PID"]
        with pytest.raises(KeyError, match="USB PID"):
            master.reconnect()
        assert not master._reconnectRunning and not master._threadLock.locked()

    def test_new_port_that_cannot_be_opened(self, master, pty, listing, spy):
        handle = master.handle
        replug(pty, listing)
        real_open = spy.Serial.open

        def open_(port):
            if port.made[0] == (pty.device,):
                raise serial.SerialException("busy")
            real_open(port)
        spy.Serial.open = open_
        try:
            with pytest.raises(serial.SerialException, match="busy"):
                master.reconnect()
        finally:
            spy.Serial.open = real_open
        assert master.handle is handle

    def test_closing_the_old_port_fails(self, master, pty, listing, spy):
        handle, old = master.handle, pty.device
        replug(pty, listing)
        real_close = spy.Serial.close

        def close(port):
            real_close(port)
            if port is handle:
                raise OSError("stuck")
        spy.Serial.close = close
        try:
            with pytest.raises(OSError, match="stuck"):
                master.reconnect()
        finally:
            spy.Serial.close = real_close
        assert master.handle is handle and master.address == old
        assert all(not p.is_open for p in spy.ports if p.made[0] == (pty.device,))

    def test_search_error_passes(self, master, pty, listing, monkeypatch):
        replug(pty, listing)

        def fail(*args, **kw):
            raise RuntimeError("search")
        monkeypatch.setattr(master.baseDrv, "discover", fail)
        with pytest.raises(RuntimeError):
            master.reconnect()
        assert not master._reconnectRunning and not master._threadLock.locked()


class TestLocks:
    def test_reconnect_holds_the_master_lock_and_marks_the_run(self, master, pty):
        seen = []
        real = master._reconfigurePorts

        def spyReconfigure(modes, dioModes):
            seen.append((master._threadLock.locked(), master._reconnectRunning))
            return real(modes, dioModes)
        master._reconfigurePorts = spyReconfigure
        master.handle.close()
        master.reconnect()
        assert seen == [(True, True)]

    def test_other_connected_masters_are_read_under_their_own_lock(self, master, pty, ptys,
                                                                   listing, base):
        # Same USB serial number, another master: the search reads it.
        other_pty = ptys(identity={**IDENTITY, "Device ID": 43}, ports=ports(Mode.OPERATE))
        listing.plug(other_pty.info())
        other = LineMaster(base, other_pty.device, connect=True)
        other.calls.clear()
        replug(pty, listing)
        master.reconnect()
        assert ("getMasterInfo", False) in other.calls

    def test_search_waits_for_a_busy_other_master(self, master, pty, ptys, listing, base):
        other_pty = ptys(identity={**IDENTITY, "Device ID": 43}, ports=ports(Mode.OPERATE))
        listing.plug(other_pty.info())
        other = LineMaster(base, other_pty.device, connect=True)
        replug(pty, listing)
        t = threading.Thread(target=master.reconnect)
        with other._threadLock:
            t.start()
            assert wait_until(lambda: master._reconnectRunning) and t.is_alive()
        t.join(5)
        assert master.address == pty.device and not master._reconnectRunning


class TestReconfigurePorts:
    @pytest.fixture
    def four(self, base, ptys, listing, clock):
        pty = ptys(ports=ports(Mode.OPERATE, Mode.OPERATE, Mode.OPERATE, Mode.OPERATE))
        listing.plug(pty.info())
        drv = LineMaster(base, pty.device, connect=True)
        pty.requests.clear()
        drv.calls.clear()
        return drv, pty, clock

    def run(self, drv, modes, dios=None):
        dios = dios or [DioMode.INPUT] * len(modes)
        with drv._threadLock:
            drv._reconfigurePorts(modes, dios)

    def test_nothing_to_set_still_reads_the_last_port(self, four):
        drv, pty, clock = four
        self.run(drv, [Mode.OPERATE] * 4)
        assert pty.requests == ["GETCFG 0", "GETCFG 1", "GETCFG 2", "GETCFG 3", "READ 3 0 0"]
        assert clock.sleeps == [1.0]
        assert ("read", 3, 0, 0, True) in drv.calls

    def test_dio_mode_alone_sets_both_modes(self, four):
        drv, pty, _ = four
        self.run(drv, [Mode.OPERATE] * 4, [DioMode.INPUT, DioMode.OUTPUT, DioMode.INPUT,
                                           DioMode.INPUT])
        assert "SETCFG 1 8 2" in pty.requests
        assert ("setPortConfig", 1, Mode.OPERATE, DioMode.OUTPUT, False, True) in drv.calls

    def test_last_port_inactive_reads_its_process_data(self, four):
        drv, pty, clock = four
        self.run(drv, [Mode.OPERATE] * 3 + [Mode.INACTIVE])
        assert pty.requests[-2:] == ["SETCFG 3 0 1", "PD 3"]
        assert clock.sleeps == []
        assert ("readProcessData", 3, None, True) in drv.calls

    def test_every_port_set_with_last_port_false(self, four):
        drv, pty, _ = four
        self.run(drv, [Mode.INACTIVE] * 4)
        sets = [c for c in drv.calls if c[0] == "setPortConfig"]
        assert [c[1] for c in sets] == [0, 1, 2, 3] and all(c[4] is False for c in sets)

    def test_error_stops_at_the_failing_port(self, four):
        drv, pty, _ = four
        pty.ports[2].mode = int(Mode.INACTIVE)
        pty.failing["SETCFG"] = "ERR refused"
        with pytest.raises(P.CommException, match="refused"):
            self.run(drv, [Mode.OPERATE] * 4)
        assert pty.requests == ["GETCFG 0", "GETCFG 1", "GETCFG 2", "SETCFG 2 8 1"]

    def test_no_ports(self, master, pty):
        master.numPorts = 0
        self.run(master, [])
        assert pty.requests == []


class Device:
    """A device driver registered on a master port."""

    _connectediodd = None

    def __init__(self):
        self._connected = True

    def connected(self):
        return self._connected

    def disconnect(self, options=None):
        self._connected = False


class TestStatus:
    def test_clear_status(self, master):
        master.clearStatus(1)
        assert master._lostDevice == {} and master._getWrongDeviceInfo(1) is None
        master._lostDevice[2] = master._wrongDevice[2] = True
        master._wrongDevice[3] = False
        master.clearStatus(2)
        master.clearStatus(3)
        assert master._lostDevice == {2: False}
        assert master._wrongDevice == {2: False, 3: False}
        assert master._getWrongDeviceInfo(2) is False

    def test_event_check_suspension_counts(self, master):
        master.disableEventChecking()
        master.disableEventChecking()
        master.enableEventChecking()
        assert master._eventCheckDisabled == 1
        master.enableEventChecking()
        master.enableEventChecking()
        assert master._eventCheckDisabled == -1

    def test_connection_error_flag(self, master):
        assert master.hasConnectionError() is False
        master._hasConnErr = True
        assert master.hasConnectionError() is True

    def test_failing_write_sets_the_flag(self, master, pty):
        pty.unplug()
        with pytest.raises(P.CommException):
            master.getPortConfig(0)
        assert master.hasConnectionError() is True


def frame(port, n):
    """A TMG event frame whose event code is n (device source)."""
    return bytes([0xAA, 0x00, 0x02, 0x04, port, 0x01, 0x40, 0x10, 0x00, 0x00, n & 0xFF, 0x00])


class TestEventBuffer:
    def read_codes(self, master, port=None):
        port, event = master._readEventBuffer(port)
        return port, None if event is None else event[0]

    def test_twelve_events_of_one_port(self, master, pty):
        pty.events = [frame(1, n) for n in range(1, 13)]
        reads = [self.read_codes(master) for _ in range(12)]
        assert reads[:10] == [(1, n) for n in range(3, 13)]
        assert reads[10:] == [(None, None)] * 2
        assert list(master.eventOrder) == []
        assert self.read_codes(master) == (None, None)

    def test_arrival_order_across_ports(self, master, pty):
        pty.events = [frame(2, 0xA), frame(0, 0xB), frame(2, 0xC)]
        assert [self.read_codes(master) for _ in range(3)] == [(2, 0xA), (0, 0xB), (2, 0xC)]

    def test_reading_a_port_consumes_its_oldest_order_entry(self, master, pty):
        pty.events = [frame(2, 0xA), frame(0, 0xB), frame(2, 0xC)]
        assert self.read_codes(master, 2) == (2, 0xA)
        assert [self.read_codes(master) for _ in range(2)] == [(0, 0xB), (2, 0xC)]

    def test_port_without_entry(self, master, pty):
        pty.events = [frame(2, 0xA)]
        assert self.read_codes(master, 1) == (None, None)
        assert list(master.eventOrder) == [2]

    def test_suspended_checking_asks_nothing(self, master, pty):
        master.disableEventChecking()
        pty.events = [frame(1, 1)]
        assert self.read_codes(master) == (None, None)
        assert "EVENTS" not in pty.requests

    def test_update_errors_pass_and_release_the_lock(self, master, pty):
        pty.failing["EVENTS"] = "ERR down"
        with pytest.raises(P.CommException):
            master._readEventBuffer()
        assert not master._threadLock.locked()

    def test_update_runs_before_the_lock(self, master):
        seen = []
        master._checkUpdateEvents = lambda: seen.append(master._threadLock.locked())
        master._readEventBuffer()
        assert seen == [False]
