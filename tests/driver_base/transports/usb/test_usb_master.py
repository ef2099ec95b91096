"""UsbSerialMasterDriver, connection half: the serial port opened at 115200 Bd, the identity
read and completed with the USB identity, registration, ports, disconnection, options."""

import threading

import pytest
import serial

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.masters import DISCONNECT_FAULTS, MasterSetting, fail_disconnect
from helpers.timeouts import wait_until
from helpers.usb import (FAMILY, IDENTITY, PID, SERIAL, VID, LineBaseDriver, LineMaster,
                         LinePort, Mode, PortListing, PtyMaster, SerialSpy, make_page1)

USB = {"USB VID": VID, "USB PID": PID, "USB Manufacturer": "Line Labs"}
FULL_INFO = {**IDENTITY, "Serial Number": SERIAL, **USB}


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
def pty(listing):
    master = PtyMaster(ports=[LinePort(mode=Mode.OPERATE, params={(0, 0): make_page1()}),
                              LinePort(mode=Mode.INACTIVE)])
    listing.plug(master.info())
    yield master
    master.close()


@pytest.fixture
def base(setting):
    drv = LineBaseDriver(options={"debugEventTimer": 1})   # event timers made, not started
    yield drv
    drv.close()


@pytest.fixture
def master(base, pty):
    drv = LineMaster(base, pty.device)
    pty.requests.clear()
    drv.calls.clear()
    return drv


def names(calls):
    return [c[0] for c in calls]


class TestConstruction:
    def test_probe_reads_the_identity_once_and_closes(self, base, pty, spy, setting):
        drv = LineMaster(base, pty.device)
        assert pty.requests == ["ID"]
        assert drv._masterInfo == FULL_INFO
        assert (drv.handle, drv._connected, drv.numPorts) == (None, False, 0)
        assert spy.opens == [dict(port=pty.device, baudrate=115200, timeout=2.3, rts=False,
                                  dtr=False, exclusive=True)]
        assert spy.closes == [pty.device]
        assert setting.registry.getMasterDriver(pty.device) is drv
        assert not setting.registry.checkActiveMasterDriver(pty.device)

    def test_attributes(self, master, monkeypatch):
        assert (master.minEventcheckTime, master._eventCheckDisabled, master._hasConnErr,
                master._timeout, master._recvRetries) == (1.0, 0, False, 2.3, 3)
        assert master._commThreadLock is not master._threadLock
        assert not master._commThreadLock.locked()

    def test_last_event_check_time_is_the_construction_time(self, base, pty, clock):
        assert LineMaster(base, pty.device)._lastEventCheckTime == clock.now

    def test_options_override_the_transport_defaults(self, base, pty):
        drv = LineMaster(base, pty.device, {"timeout": 1.0, "receiveRetries": 2})
        assert (drv._timeout, drv._recvRetries) == (1.0, 2)

    def test_missing_port(self, base, listing):
        with pytest.raises(P.CouldNotOpenMasterException, match="could not open port"):
            base.getMaster("/dev/ttyNOWHERE0")
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver("/dev/ttyNOWHERE0")


class TestConnect:
    def test_full_connect(self, master, pty, spy, setting):
        master.connect()
        assert pty.requests == ["ID", "PORTS", "GETCFG 0", "GETCFG 1"]
        assert names(master.calls) == ["getMasterInfo", "_getNumPorts", "_readPortModes",
                                       "getPortConfig", "getPortConfig", "_activatePorts"]
        assert ("_activatePorts", None, {}) in master.calls
        assert spy.opens[-1]["baudrate"] == 115200 and spy.opens[-1]["exclusive"] is True
        assert master.connected() and master.handle.is_open
        assert master.nextdata == b""
        assert setting.registry.getActiveMasterDriver(pty.device) is master
        assert master.stat.masterConnectDuration.count == 1
        assert master._eventTimer is not None and not master._eventTimer.is_alive()
        assert master._portModes == [Mode.OPERATE, Mode.INACTIVE]

    def test_port_is_exclusive(self, master, pty):
        master.connect()
        with pytest.raises(serial.SerialException):
            serial.Serial(pty.device, exclusive=True)

    def test_second_connect_is_refused(self, master, pty):
        master.connect()
        handle = master.handle
        with pytest.raises(P.DriverException, match=rf"^Master {pty.device} already connected\.$"):
            master.connect()
        assert master.handle is handle and handle.is_open

    def test_probe(self, master, pty, setting):
        master.connect(check=True)
        assert pty.requests == ["ID"]
        assert master.connected() and setting.registry.checkActiveMasterDriver(pty.device)
        assert master.stat is None and master._eventTimer is None

    def test_no_activation(self, master):
        master.connect(activatePorts=False)
        assert "_activatePorts" not in names(master.calls)
        assert master.numPorts == 2

    def test_ports_are_read_once(self, master, pty):
        master.connect()
        master.disconnect()
        pty.requests.clear()
        master.calls.clear()
        master.connect({"portMode": "operate"})
        assert pty.requests == ["ID"]
        assert ("_activatePorts", None, {"portMode": "operate"}) in master.calls

    def test_port_not_open_any_more(self, master, pty, setting):
        master.connect()
        master.handle.close()
        assert master._connected and not master.connected()
        with pytest.raises(P.DriverException, match="already disconnected"):
            master.disconnect()
        master.connect()   # a new port; the registration stays as it is
        assert master.connected()
        assert setting.registry.getActiveMasterDriver(pty.device) is master

    def test_unplugged_master(self, master, pty):
        pty.unplug()
        with pytest.raises(P.CouldNotOpenMasterException) as info:
            master.connect()
        assert isinstance(info.value.__cause__, serial.SerialException)
        assert master.handle is None and not master.connected()

    def test_other_open_errors_pass(self, master, spy):
        spy.openError = PermissionError("denied")
        with pytest.raises(PermissionError):
            master.connect()
        assert master.handle is None


class TestIdentity:
    def test_empty_answers_are_retried(self, master, pty, clock):
        pty.idScript = ["EMPTY"] * 3
        master.connect()
        assert pty.requests[:4] == ["ID"] * 4
        assert clock.sleeps == [0.1] * 3
        assert master._masterInfo["Serial Number"] == SERIAL

    def test_no_identity_after_ten_attempts(self, master, pty, clock, spy, setting):
        pty.idScript = ["EMPTY"] * 10
        with pytest.raises(P.DriverException, match=rf"^Failed to connect to {pty.device}$"):
            master.connect()
        assert pty.requests == ["ID"] * 10 and clock.sleeps == [0.1] * 10
        assert master._masterInfo == {}
        assert master.handle is None and spy.ports[-1].is_open is False
        assert not setting.registry.checkActiveMasterDriver(pty.device)

    def test_failing_identity_read_makes_one_attempt(self, master, pty, spy):
        pty.idScript = ["ERR busy"]
        with pytest.raises(P.CommException, match="busy"):
            master.connect()
        assert pty.requests == ["ID"]
        assert master.handle is None and not spy.ports[-1].is_open

    def test_record_without_product_code(self, master, pty, spy):
        pty.idScript = [{k: v for k, v in IDENTITY.items() if k != "Product Code"}]
        with pytest.raises(KeyError, match="Product Code"):
            master.connect()
        assert master.handle is None and not spy.ports[-1].is_open

    def test_empty_product_code_named_from_the_usb_ids(self, master, pty):
        pty.idScript = [{**IDENTITY, "Product Code": ""}]
        master.connect()
        assert (master._masterInfo["Product Name"], master._masterInfo["Product Code"]) == (
            "Unknown USB master", "vid 0x1209, pid 0x4C49")

    def test_failing_port_steps_close_the_port(self, master, pty, spy):
        pty.failing["PORTS"] = "ERR no ports"
        with pytest.raises(P.CommException, match="no ports"):
            master.connect()
        assert master.handle is None and not spy.ports[-1].is_open and not master._connected


class TestRegistration:
    def test_refused_registration_closes_the_port(self, master, pty, spy, setting):
        other = LineMaster.__new__(LineMaster)
        other._masterInfo, other._connected = dict(IDENTITY), False
        setting.registry.addActiveMasterDriver(pty.device, other)
        with pytest.raises(P.DriverException, match="Active master already registered"):
            master.connect()
        assert master.handle is None and not spy.ports[-1].is_open and not master._connected
        assert setting.registry.getActiveMasterDriver(pty.device) is other

    @pytest.mark.parametrize("step", ["_connectStat", "_setupEventTimer"])
    def test_failure_after_registration_undoes_it(self, master, pty, spy, setting, monkeypatch,
                                                  step):
        def fail(*args):
            raise RuntimeError(step)
        monkeypatch.setattr(master, step, fail)
        with pytest.raises(RuntimeError, match=step):
            master.connect()
        assert master.handle is None and not spy.ports[-1].is_open
        assert not master._connected and not master._threadLock.locked()
        assert not setting.registry.checkActiveMasterDriver(pty.device)
        assert master._eventTimer is None


class TestDisconnect:
    @pytest.fixture
    def connected(self, master):
        master.connect()
        master.calls.clear()
        return master

    def test_not_connected(self, master, pty):
        text = rf"^Master {pty.device} already disconnected\.$"
        with pytest.raises(P.DriverException, match=text):
            master.disconnect()

    def test_disconnect_closes_and_unregisters(self, connected, pty, spy, setting):
        port = connected.handle
        connected.disconnect()
        assert connected.handle is None and not port.is_open and not connected._connected
        assert not setting.registry.checkActiveMasterDriver(pty.device)
        assert setting.registry.getMasterDriver(pty.device) is connected
        assert connected._eventTimer is None

    def test_devices_block_without_force(self, connected, pty, setting):
        device = Device()
        setting.registry.addPort(pty.device, 0, device)
        with pytest.raises(P.HalvexException, match="Use force to disconnect anyway"):
            connected.disconnect()
        assert connected.connected() and connected._eventTimer is not None
        connected.disconnect(force=True)
        assert device.disconnects == 1 and connected.handle is None

    @pytest.mark.parametrize("check, requests", [(False, ["SETCFG 0 0 1", "SETCFG 1 0 1"]),
                                                 (True, [])])
    def test_disconnect_port_mode_unless_check(self, connected, pty, check, requests):
        connected.setPortModes = lambda ports, mode: [
            connected.setPortConfig(p, mode) for p in range(connected.numPorts)]
        pty.requests.clear()
        connected.disconnect({"disconnectPortMode": "inactive"}, check=check)
        assert pty.requests == requests

    @pytest.mark.parametrize("fault", DISCONNECT_FAULTS)
    def test_a_step_that_fails_still_closes_a_woken_port(self, connected, pty, fault,
                                                         monkeypatch):
        """A read that waits is woken and its port closed once it ends, whatever the steps
        after the wake do: the disconnect runs to its end (the master disconnected, its port
        given up) and raises the step's error, nothing keeps the port shut, and the master
        connects again."""
        port = connected.handle
        connected.refreshOptions({"timeout": 5.0})
        pty.failing["READ"] = "SILENT"
        ended = []

        def run():
            try:
                connected.read(0, 0)
            except Exception as e:
                ended.append(type(e))

        reader = threading.Thread(target=run)
        reader.start()
        while not pty.requests and reader.is_alive():
            threading.Event().wait(0.005)
        with monkeypatch.context() as patch:
            error = fail_disconnect(connected, fault, patch)
            with pytest.raises(error):
                connected.disconnect()
        reader.join(10)
        assert ended == [ConnectionAbortedError]
        assert not port.is_open and not connected.connected() and connected.handle is None
        del pty.failing["READ"]
        port.open()
        port.close()
        connected.connect()
        assert connected.connected() and connected.read(0, 0) == make_page1()
        connected.disconnect()
        assert connected.handle is None

    def test_registry_removal_leaves_the_registration_to_the_registry(self, connected, pty,
                                                                       setting):
        connected.disconnect(removeDriverOrigin=True)
        assert connected.handle is None
        assert setting.registry.checkActiveMasterDriver(pty.device)

    def test_failing_close_is_logged(self, connected, spy, setting):
        spy.closeError = OSError("gone")
        connected.disconnect()
        assert connected.handle is None and not connected._connected
        assert ("debug", "Line-USB: failed to disconnect: gone") in setting.logger.records

    def test_failing_close_without_api_object(self, connected, spy, monkeypatch):
        with connected._threadLock:
            connected._stopEventTimer()   # whose stop line needs the API object
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        spy.closeError = OSError("gone")
        connected.disconnect()
        assert connected.handle is None


class Device:
    """A device driver registered on a master port."""

    def __init__(self):
        self._connectediodd, self._connected, self.disconnects = None, True, 0

    def connected(self):
        return self._connected

    def disconnect(self, options=None):
        self.disconnects += 1
        self._connected = False


class TestOptions:
    @pytest.mark.parametrize("options", [None, {}])
    def test_nothing_to_apply(self, master, options):
        master.refreshOptions(options)
        assert (master._timeout, master._recvRetries) == (2.3, 3)

    @pytest.mark.parametrize("value, retries", [(0, 1), (-3, 1), (5, 5), ("4", 4), (2.9, 2),
                                                (None, 3)])
    def test_receive_retries(self, master, value, retries):
        master.refreshOptions({"receiveRetries": value})
        assert master._recvRetries == retries

    def test_unconvertible_retries(self, master):
        with pytest.raises(ValueError):
            master.refreshOptions({"receiveRetries": "many"})
        assert master._recvRetries == 3

    def test_timeout_applies_to_the_open_port_under_the_lock(self, master):
        master.connect()
        t = threading.Thread(target=master.refreshOptions, args=({"timeout": 0.5},))
        with master._threadLock:
            t.start()
            assert wait_until(lambda: master._timeout == 0.5) and master.handle.timeout == 2.3
        t.join(5)
        assert master.handle.timeout == 0.5

    def test_options_go_to_the_next_class_first(self):
        seen = []

        class Next:
            def refreshOptions(self, options):
                seen.append((options, self._recvRetries))

        class Probe(K.UsbSerialMasterDriver, Next):
            pass

        probe = Probe.__new__(Probe)
        probe.handle, probe._recvRetries = None, 3
        probe.refreshOptions({"receiveRetries": 7})
        assert seen == [({"receiveRetries": 7}, 3)] and probe._recvRetries == 7


class TestUsbMasterInfo:
    def test_closed_port_answers_none_without_asking(self, master, pty):
        assert master.getUsbMasterInfo() is None and pty.requests == []

    def test_given_serial_and_identity_skip_the_search(self, master, pty, listing):
        master.connect(check=True)
        calls = listing.calls
        info = master.getUsbMasterInfo({"serial": "X9", "special": {"USB VID": 1, "USB PID": 2}})
        assert listing.calls == calls
        assert (info["Serial Number"], info["USB VID"], info["USB PID"]) == ("X9", 1, 2)

    def test_one_given_value_searches_and_takes_both(self, master, listing):
        master.connect(check=True)
        calls = listing.calls
        info = master.getUsbMasterInfo({"serial": "X9"})
        assert listing.calls == calls + 1
        assert info == FULL_INFO

    def test_port_not_found_by_the_search(self, master, listing, pty):
        master.connect(check=True)
        listing.unplug(pty.device)
        with pytest.raises(P.DriverException,
                           match=rf"^Line-USB master not found at {pty.device}$"):
            master.getUsbMasterInfo()

    def test_empty_vendor_record_is_not_completed(self, master, pty):
        master.connect(check=True)
        pty.idScript = ["EMPTY"]
        assert master.getUsbMasterInfo() == {}

    def test_no_lock_is_handed_to_the_vendor(self, master):
        master.connect(check=True)
        with master._threadLock:
            master.getUsbMasterInfo({"serial": "S", "special": USB}, noLock=True)
        assert master.calls[-1] == ("getMasterInfo", True)
