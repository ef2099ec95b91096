"""IoddMasterDriver: connect, disconnect and reconnect steps, on the concrete test master."""

import json
import os
import socket
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import icmplib
import pytest
import urllib3

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.masters import (ConnectedIodd, EventTimerStub, FakeBaseDriver, MasterSetting,
                             PortDevice, RecordingLogger, SimpleMaster)

M = K.IoddMasterDriver
Mode = M.Mode
ADDR = "10.0.0.5"
REAL_SLEEP = time.sleep
REFUSAL = ("Master has active connections to devices: 10.0.0.5. "
           "Use force to disconnect anyway.")


class Master(EventTimerStub, SimpleMaster):
    """The test master, with the stream stop recorded."""

    def streamProcessDataStop(self, port=None, maxNumber=0, maxDurationSecs=0):
        assert not self._threadLock.locked(), "the stream stop takes the lock itself"
        self.calls.append(("streamProcessDataStop", port))
        self._pdTimer = None


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def base(setting):
    base = FakeBaseDriver()
    yield base
    base.close()


@pytest.fixture
def sleeps(monkeypatch):
    """time.sleep replaced: records the pauses, sleeps for none of them."""
    pauses = []
    monkeypatch.setattr("time.sleep", pauses.append)
    return pauses


@pytest.fixture
def master(base, sleeps):
    m = Master(base, ADDR, ports=4)
    m.connect()
    m.calls.clear()
    return m


def open_devices(master, ports, with_iodd=()):
    log = []
    devices = []
    for port in ports:
        dev = PortDevice(master, port, log)
        dev.connect(ConnectedIodd(dev) if port in with_iodd else None)
        devices.append(dev)
    return devices, log


def names(calls):
    return [c[0] for c in calls]


class TestConnect:
    def test_connected_state(self, setting, base, monkeypatch):
        m = Master(base, ADDR, ports=4)
        clock = iter([100.0, 100.25])
        monkeypatch.setattr("time.time", lambda: next(clock))
        m.connect()
        assert m.connected() and m.numPorts == 4
        assert setting.registry.getActiveMasterDriver(ADDR) is m
        assert m._portModes == m._dioModes == m._inspLevels == [None] * 4
        assert names(m.calls) == ["connect", "getMasterInfo", "_setupEventTimer"]
        assert m.stat is setting.stats.getMasterStatistics(m)
        record = m.stat.masterConnectDuration
        assert (record.count, record.min) == (1, 0.25)

    def test_connect_durations_add_up_in_one_view(self, setting, base):
        m = Master(base, ADDR)
        m._connectStat(0.5)
        view = m.stat
        m._connectStat(1.5)
        assert m.stat is view and view.masterConnectDuration.count == 2
        assert not m._threadLock.locked()

    def test_connect_duration_without_statistics(self, setting, base, monkeypatch):
        monkeypatch.setattr(K.IoddBaseDriver, "globalStat", None)
        m = Master(base, ADDR)
        with pytest.raises(P.DriverException, match="Statistics are not available"):
            m._connectStat(0.5)
        assert not m._threadLock.locked()

    def test_connect_duration_waits_for_the_lock(self, setting, base):
        m = Master(base, ADDR)
        m._threadLock.acquire()
        t = threading.Thread(target=m._connectStat, args=(0.1,))
        t.start()
        t.join(0.2)
        assert t.is_alive() and m.stat is None
        m._threadLock.release()
        t.join()
        assert m.stat.masterConnectDuration.count == 1


class TestDisconnect:
    def test_whole_master(self, setting, master, sleeps):
        master.disconnect()
        assert names(master.calls) == ["disconnect", "_stopEventTimer", "close"]
        assert master.calls[1] == ("_stopEventTimer", True)
        assert not master.connected() and not setting.registry.checkActiveMasterDriver(ADDR)
        assert setting.registry.getMasterDriver(ADDR) is master  # still known, reusable
        assert sleeps == []

    def test_refused_while_devices_are_open(self, setting, master):
        open_devices(master, [1])
        with pytest.raises(P.HalvexException) as e:
            master.disconnect()
        assert type(e.value) is P.HalvexException
        assert (str(e.value), e.value.code) == (REFUSAL, -1)
        assert master.connected() and master.transportOpen
        assert setting.registry.checkActiveMasterDriver(ADDR)
        assert list(setting.registry.getPorts(ADDR)) == [1]
        assert names(master.calls) == ["disconnect"]

    def test_forced_with_open_devices(self, setting, master):
        devices, log = open_devices(master, [2, 0], with_iodd=[2])
        options = {"disconnectPortMode": "inactive"}
        master.disconnect(options, force=True)
        # The IODD object first; a driver it closed is not closed again.
        assert log == [("iodd.disconnect", 2), ("device.disconnect", 2, None),
                       ("device.disconnect", 0, options)]
        assert not any(d.connected() for d in devices)
        assert setting.registry.getPorts(ADDR) == {}
        assert not master.connected() and not setting.registry.checkActiveMasterDriver(ADDR)
        assert names(master.calls)[:2] == ["disconnect", "_stopEventTimer"]
        assert master.calls.index(("close",)) < len(master.calls)

    def test_failing_device_does_not_stop_the_forced_disconnect(self, setting, master):
        # The devices after it, the master and its registration go all the same; the
        # device's error is raised once they have.
        first, second = open_devices(master, [0, 1])[0]

        def fail(options=None, iodd=None):
            raise P.DriverException("device stuck")
        first.disconnect = fail
        with pytest.raises(P.DriverException, match="device stuck"):
            master.disconnect(force=True)
        assert not second.connected() and not master.connected()
        assert not setting.registry.checkActiveMasterDriver(ADDR)
        assert setting.registry.getPorts(ADDR) == {}
        del first.disconnect

    def test_removal_started_by_the_registry(self, setting, master):
        setting.registry.removeActiveMasterDriver(ADDR, True)
        assert not master.connected()
        assert not setting.registry.checkActiveMasterDriver(ADDR)
        assert master.calls[0] == ("disconnect", None, True, True, False)

    def test_master_not_active(self, setting, base):
        m = Master(base, ADDR)
        m._connected = True
        m._disconnectMaster(force=True)
        assert m.connected()
        m._connected = False

    @pytest.mark.parametrize("force", [False, True])
    def test_check_only(self, setting, master, force):
        open_devices(master, [3])
        if force:
            master._disconnectMaster(None, True, checkOnly=True)
        else:
            with pytest.raises(P.HalvexException, match="^Master has active connections"):
                master._disconnectMaster(None, False, checkOnly=True)
        assert master.connected() and list(setting.registry.getPorts(ADDR)) == [3]

    def test_removal_origin_leaves_the_registry(self, setting, master):
        master._disconnectMaster(removeDriverOrigin=True)
        assert not master.connected() and setting.registry.checkActiveMasterDriver(ADDR)


class TestDisconnectPortMode:
    def modes_set(self, master):
        return [(c[1], c[2]["pinCQ"], c[2]["lastPort"]) for c in master.calls
                if c[0] == "setPortConfig"]

    @pytest.mark.parametrize("mode", ["inactive", "INACTIVE", Mode.INACTIVE, 0])
    def test_all_ports(self, master, mode):
        master._disconnectDefault(None, {"disconnectPortMode": mode})
        assert self.modes_set(master) == [(0, Mode.INACTIVE, False), (1, Mode.INACTIVE, False),
                                          (2, Mode.INACTIVE, False), (3, Mode.INACTIVE, True)]

    def test_through_the_master_disconnect(self, master):
        master.disconnect({"disconnectPortMode": "sio_input"})
        assert [p.mode for p in master.ports] == [Mode.SIO_INPUT] * 4
        assert master.calls.index(("close",)) > master.calls.index(
            next(c for c in master.calls if c[0] == "setPortConfig"))

    def test_default_mode_when_the_key_is_absent(self, master):
        master._disconnectDefault(1, {"other": 1}, defMode=Mode.SIO_OUTPUT)
        assert self.modes_set(master) == [(1, Mode.SIO_OUTPUT, True)]

    @pytest.mark.parametrize("options, check, defMode", [
        (None, False, Mode.INACTIVE),
        ({}, False, Mode.INACTIVE),
        ({"disconnectPortMode": "inactive"}, True, None),
        ({"disconnectPortMode": None}, False, Mode.INACTIVE),
        ({"other": 1}, False, None),
    ])
    def test_ports_untouched(self, master, options, check, defMode):
        master._disconnectDefault(None, options, check, defMode=defMode)
        assert self.modes_set(master) == []

    def test_unknown_mode_is_logged(self, setting, master):
        master._disconnectDefault(None, {"disconnectPortMode": "warp"})
        assert self.modes_set(master) == []
        assert setting.logger.lines("info") == ["Mode 'warp' not defined"]

    def test_failed_setting_is_logged(self, setting, master):
        master.transportOpen = False
        master._disconnectDefault(None, {"disconnectPortMode": "inactive"})
        assert setting.logger.lines("info") == ["10.0.0.5: transport closed"]

    def test_messages_go_to_the_callers_iodd_object(self, setting, master):
        iodd = ConnectedIodd(None)
        master._disconnectDefault(None, {"disconnectPortMode": "100%"}, iodd=iodd)
        assert iodd._logger.records == [("info", "Mode '100%' not defined")]
        assert setting.logger.lines("info") == []


class CountingLock:
    """A lock that counts how often it is taken."""

    def __init__(self):
        self.lock = threading.Lock()
        self.taken = 0

    def acquire(self, *args, **kwargs):
        self.taken += 1
        return self.lock.acquire(*args, **kwargs)

    def release(self):
        self.lock.release()

    def locked(self):
        return self.lock.locked()


class TestStreamAndPolling:
    def test_device_disconnect_takes_no_lock(self, master, sleeps):
        master._threadLock = CountingLock()
        master._eventTimerCbActive = True
        master._disconnectDefault(2, {"disconnectPortMode": "inactive"})
        assert master._threadLock.taken == 1  # by the one setPortConfig, not by the step
        assert "_stopEventTimer" not in names(master.calls) and sleeps == []

    @pytest.mark.parametrize("ports, stopped", [(2, [2]), (1, []), (None, [None])])
    def test_stream_stopped_for_its_port(self, setting, master, ports, stopped):
        master._pdTimer, master._pdPort = "timer", 2
        master._disconnectDefault(ports)
        assert [c[1] for c in master.calls if c[0] == "streamProcessDataStop"] == stopped
        warnings = ["10.0.0.5: Disconnecting while streaming active. Stopping it."] * len(stopped)
        assert setting.logger.lines("warning") == warnings

    def test_pass_that_stays_active(self, master, monkeypatch):
        pauses = []

        def sleep(secs):
            assert not master._threadLock.locked(), "waiting must not block the pass"
            pauses.append(secs)
        monkeypatch.setattr("time.sleep", sleep)
        master._eventTimerCbActive = True
        master.disconnect()
        assert pauses == [0.01] * 350  # 3.5 s in all
        assert names(master.calls) == ["disconnect", "_stopEventTimer", "close"]

    def test_running_pass_ends_before_the_transport_closes(self, master, monkeypatch):
        """A pass that needs the lock for each event ends during the disconnect's wait."""
        started, reading = threading.Event(), threading.Event()
        pauses = []

        def one_pass():
            with master._threadLock:
                if threading.current_thread().cancelled:  # its timer was stopped
                    return
                master._eventTimerCbActive = True
            started.set()
            reading.wait(10)  # reads an event without the lock
            with master._threadLock:
                master.calls.append(("event handled", master.transportOpen))
            with master._threadLock:
                master._eventTimerCbActive = False
            master.calls.append(("pass end",))

        def sleep(secs):
            pauses.append(secs)
            reading.set()
            REAL_SLEEP(0.02)
        monkeypatch.setattr("time.sleep", sleep)
        timer = P.RepeatTimer("EventTimer", 0.01, one_pass)
        master._eventTimer = timer
        timer.start()
        assert started.wait(10)
        master.disconnect()
        timer.join(10)
        calls = names(master.calls)
        assert calls.index("pass end") < calls.index("close")
        assert ("event handled", True) in master.calls
        assert 1 <= len(pauses) < 350
        assert sum(pauses) < 0.5  # the wait ends with the pass, not at a half-second mark


class TcpMaster(Master, K.TcpMasterDriver):
    """A master on one TCP connection."""

    connected = M.connected

    def tcpReconnect(self):
        self.calls.append(("tcpReconnect",))


class UdpBase(FakeBaseDriver, K.UdpBaseDriver):
    family = "Fake-UDP"


class UdpMaster(Master):
    @staticmethod
    def driverName():
        return "Fake-UDP"

    @staticmethod
    def getBaseDriverType():
        return UdpBase


ALIVE, DEAD = True, False
INFO = {"Product Name": "P"}


def comm():
    return P.CommException("no answer")


def transport():
    return socket.timeout("timed out")


@pytest.mark.parametrize("kind, pings, infos, attempts, pauses, found", [
    # one attempt for a master that does not repeat
    ("plain", [DEAD], [], 1, [0.3], False),
    ("plain", [ALIVE], [INFO], 1, [], True),
    ("plain", [ALIVE], [{}], 1, [], False),
    ("plain", [ALIVE], [None], 1, [], False),
    ("plain", [ALIVE], [comm()], 1, [0.3], False),
    ("plain", [ALIVE], [transport()], 1, [], False),
    # up to five for a TCP master or one on a UDP base driver
    ("tcp", [ALIVE] * 5, [comm()] * 5, 5, [0.3] * 5, False),
    ("tcp", [ALIVE] * 3, [transport()] * 3, 3, [], False),
    ("tcp", [ALIVE] * 5, [transport(), transport(), comm(), transport(), transport()], 5, [0.3],
     False),
    ("tcp", [ALIVE] * 2, [comm(), INFO], 2, [0.3], True),
    ("tcp", [DEAD, ALIVE], [INFO], 2, [0.3], True),
    ("udp", [DEAD] * 5, [], 5, [0.3] * 5, False),
    ("udp", [DEAD, DEAD, ALIVE], [INFO], 3, [0.3, 0.3], True),
    ("udp", [ALIVE] * 4, [transport(), transport(), comm(), INFO], 4, [0.3], True),
])
def test_reconnect_decisions(setting, sleeps, monkeypatch, kind, pings, infos, attempts, pauses,
                             found):
    if kind == "udp":
        base = UdpBase()
        master = UdpMaster(base, ADDR)
    else:
        base = FakeBaseDriver()
        master = (TcpMaster if kind == "tcp" else Master)(base, ADDR)
    answers = iter(pings)
    pinged = []

    def ping(address, count, timeout, privileged):
        pinged.append((address, count, timeout, privileged))
        return icmplib.Host(address, count, [0.001] if next(answers) else [])
    monkeypatch.setattr(icmplib, "ping", ping)
    master.infoScript = list(infos)
    try:
        if found:
            master.reconnect()
        else:
            with pytest.raises(P.DriverException, match="^Master not found: 10.0.0.5$"):
                master.reconnect()
    finally:
        base.close()
    assert pinged == [(ADDR, 1, 0.5, False)] * attempts
    assert sleeps == pauses
    reads = names(master.calls).count("getMasterInfo")
    assert reads == len(infos) - len(master.infoScript)
    if kind == "tcp":
        assert names(master.calls).count("tcpReconnect") == reads
    assert not master.connected()  # reconnecting changes no state


@pytest.mark.parametrize("error", [
    OSError("no route"), TimeoutError("slow"),
    urllib3.exceptions.ConnectTimeoutError("connect timed out"),
    urllib3.exceptions.ReadTimeoutError(None, "/", "read timed out"),
    urllib3.exceptions.LocationValueError("bad location"),
    urllib3.exceptions.RequestError(None, "/", "request failed"),
    json.JSONDecodeError("Expecting value", "<html>", 0),
    icmplib.NameLookupError("master.invalid"),
])
def test_reconnect_tolerates_transport_failures(setting, base, sleeps, monkeypatch, error):
    """A transport failure ends the attempt without a pause; the not-found check follows."""
    in_ping = isinstance(error, icmplib.ICMPLibError)

    def ping(address, **kwargs):
        if in_ping:
            raise error
        return icmplib.Host(address, 1, [0.001])
    monkeypatch.setattr(icmplib, "ping", ping)
    master = Master(base, ADDR)
    master.infoScript = [] if in_ping else [error]
    with pytest.raises(P.DriverException, match="^Master not found"):
        master.reconnect()
    assert sleeps == []


def test_reconnect_passes_other_failures(setting, base, sleeps, monkeypatch):
    monkeypatch.setattr(icmplib, "ping", lambda address, **kw: icmplib.Host(address, 1, [0.001]))
    master = Master(base, ADDR)
    error = KeyError("Product Name")
    master.infoScript = [error]
    with pytest.raises(KeyError) as e:
        master.reconnect()
    assert e.value is error


@pytest.mark.parametrize("cached, message", [
    (None, "Master not found: 10.0.0.5"),
    ({}, "Master not found: 10.0.0.5"),
    ({"Vendor Name": "V", "Product Name": "P", "Product Code": 42},
     "Master not found: 10.0.0.5 - V P (42)"),
    ({"Vendor Name": "V", "Product Name": "P"}, "Master not found: 10.0.0.5 - V P"),
    ({"Vendor Name": "V", "Product Name": "P", "Product Code": ""},
     "Master not found: 10.0.0.5 - V P"),
    ({"Product Name": "P"}, "Master not found: 10.0.0.5 - None P"),
])
def test_reconnect_check_message(setting, base, cached, message):
    master = Master(base, ADDR)
    master._masterInfo = cached
    with pytest.raises(P.DriverException) as e:
        master._reconnectCheck({})
    assert str(e.value) == message
    master._reconnectCheck({"Product Name": "P"})  # a record: found


def test_reconnect_without_permission_to_ping():
    """Where no unprivileged ping is allowed, reconnect asks the master and says so once."""
    tests = Path(__file__).resolve().parents[2]
    script = textwrap.dedent("""
        import icmplib, pytest
        from helpers.masters import FakeBaseDriver, MasterSetting, SimpleMaster

        def ping(address, **kwargs):
            raise icmplib.SocketPermissionError(False)

        with pytest.MonkeyPatch.context() as mp:
            setting = MasterSetting(mp)
            mp.setattr(icmplib, "ping", ping)
            master = SimpleMaster(FakeBaseDriver(), "10.0.0.5")
            master.reconnect()
            master.reconnect()
            print(setting.logger.lines("warning"))
            print(master.calls)
    """)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tests)] + sys.path))
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                         timeout=60)
    assert out.returncode == 0, out.stderr
    warnings, calls = out.stdout.splitlines()
    assert warnings.startswith("['Ping not available, asking the master directly: ")
    assert warnings.count("Ping not available") == 1
    assert calls == "[('getMasterInfo',), ('getMasterInfo',)]"
