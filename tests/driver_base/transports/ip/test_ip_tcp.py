"""TCP master driver: connection life cycle and the request exchange."""

import gc
import socket
import sys
import threading
import time
import weakref

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers import timeouts
from helpers.clock import FakeClock
from helpers.ip_drivers import FAMILIES, IpFamily, TcpTestMaster, tcp_handler
from helpers.masters import DISCONNECT_FAULTS, MasterSetting, fail_disconnect
from helpers.net import (FakePing, TcpMaster, answer, close, free_port, late, reset, silent,
                         split)
from helpers.switching import switch_only_at_waits
from helpers.timeouts import bound

REAL_SLEEP = time.sleep
REAL_MONOTONIC = time.monotonic


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=FAMILIES)


@pytest.fixture
def base(setting):
    base = IpFamily(options={"interfaces": "127.0.0.1"})
    yield base
    base.close()


@pytest.fixture
def peer():
    with TcpMaster(handler=tcp_handler) as peer:
        yield peer


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def master(setting, base, peer, clock):
    master = TcpTestMaster(base, peer.address, peer.port, {"tcpTimeout": timeouts.exchange(0.3)})
    master.connect()
    setting.logger.records.clear()
    peer.requests.clear()
    clock.sleeps.clear()
    yield master
    if master.connected():
        master.disconnect(force=True)


def lines(setting, level):
    return [t for lvl, t in setting.logger.records if lvl == level]


def names(master):
    return [c[0] for c in master.calls]


class TestOptions:
    def test_constructor(self, base, peer):
        m = TcpTestMaster(base, peer.address, peer.port,
                          {"sendRetries": 0, "receiveRetries": 5.9, "tcpTimeout": 1.5})
        assert (m._sendRetries, m._recvRetries, m.tcpTimeout) == (1, 5, 1.5)
        assert m.sock is None and not m.connected() and peer.connections == 0
        assert m.port == peer.port and m._commThreadLock is base._threadLock

    def test_defaults(self, base):
        m = TcpTestMaster(base, "10.0.0.1", 58554, defTimeout=4.0, defRecvRetries=7)
        assert (m._sendRetries, m._recvRetries, m.tcpTimeout) == (10, 7, 4.0)
        m.refreshOptions(None)
        assert (m._sendRetries, m._recvRetries, m.tcpTimeout, m.sock) == (10, 7, 4.0, None)

    @pytest.mark.parametrize("value, result", [("3", 3), (2.99, 2), (-4, 1), (True, 1)])
    def test_retry_values(self, base, value, result):
        m = TcpTestMaster(base, "10.0.0.1", 1, {"sendRetries": value, "receiveRetries": value})
        assert (m._sendRetries, m._recvRetries) == (result, result)

    def test_bad_retry_value_keeps_the_ones_before(self, base):
        m = TcpTestMaster(base, "10.0.0.1", 1)
        with pytest.raises(ValueError):
            m.refreshOptions({"sendRetries": 4, "receiveRetries": "many"})
        assert (m._sendRetries, m._recvRetries) == (4, 30)

    def test_time_out_on_a_connected_master_makes_a_new_socket(self, master, peer):
        old = master.sock
        master.refreshOptions({"tcpTimeout": 0.3})
        assert master.sock is not old and old.fileno() == -1
        assert master.sock.gettimeout() == 0.3 and peer.wait_connections(2) == 2
        master.refreshOptions({"tcpTimeout": 0.7})
        assert master.sock.gettimeout() == 0.7 and master.tcpTimeout == 0.7
        assert not master._threadLock.locked()

    def test_time_out_without_socket_is_only_stored(self, base):
        m = TcpTestMaster(base, "10.0.0.1", 1)
        m.refreshOptions({"tcpTimeout": 9})
        assert m.tcpTimeout == 9 and m.sock is None


class TestConnect:
    def test_full_connect(self, setting, base, peer, clock):
        m = TcpTestMaster(base, peer.address, peer.port, {"tcpTimeout": 0.3})
        m.connect({"activatePorts": "on"})
        try:
            assert names(m) == ["getMasterInfo", "_getNumPorts", "_activatePorts",
                                "_setupEventTimer"]
            assert m.calls[2] == ("_activatePorts", None, {"activatePorts": "on"})
            assert m.connected() and m._connected and m.numPorts == 4
            assert setting.registry.getActiveMasterDriver(peer.address) is m
            assert m.stat.masterConnectDuration.count == 1
            assert f"Fake-IP: Using TCP socket {m.sock.fileno()}" in lines(setting, "debug")
            assert m.sock.gettimeout() == 0.3
            assert m.sock.getsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR) == 1
        finally:
            m.disconnect()

    def test_probe(self, setting, base, peer):
        m = TcpTestMaster(base, peer.address, peer.port)
        m.connect(check=True)
        assert names(m) == ["getMasterInfo"] and m.numPorts == 0
        assert m._connected and setting.registry.checkActiveMasterDriver(peer.address)
        assert not m.stat  # no connect duration taken
        m.disconnect(check=True)
        assert not m.connected()

    @pytest.mark.parametrize("numPorts, activate, steps", [
        (8, True, ["getMasterInfo", "_activatePorts", "_setupEventTimer"]),
        (0, False, ["getMasterInfo", "_getNumPorts", "_setupEventTimer"])])
    def test_port_steps(self, base, peer, numPorts, activate, steps):
        m = TcpTestMaster(base, peer.address, peer.port)
        m.numPorts = numPorts
        m.connect(activatePorts=activate)
        assert names(m) == steps
        m.disconnect()

    def test_twice(self, master):
        with pytest.raises(P.DriverException) as err:
            master.connect()
        assert str(err.value) == f"Master {master.address} already connected."

    def test_nothing_listens(self, base):
        m = TcpTestMaster(base, "127.0.0.1", free_port(), {"tcpTimeout": 0.3})
        with pytest.raises(ConnectionRefusedError):
            m.connect()
        assert m.sock is None and not m.connected()

    def test_no_master_answers(self, setting, base):
        with TcpMaster(handler=lambda request: b"WHO?") as other:
            m = TcpTestMaster(base, other.address, other.port, {"tcpTimeout": 0.3})
            with pytest.raises(P.DriverException) as err:
                m.connect()
            assert str(err.value) == f"Fake-IP master not found at {other.address}"
            assert m.sock is None and not m.connected() and not m._connected
            assert not setting.registry.checkActiveMasterDriver(other.address)
            m.getMasterInfo = lambda: {"Product Name": "late"}
            m.connect(check=True)            # a new connect works
            m.disconnect()

    def test_failure_after_registering_is_undone(self, setting, base, peer):
        class Failing(TcpTestMaster):
            def _setupEventTimer(self):
                raise RuntimeError("timer")
        m = Failing(base, peer.address, peer.port)
        with pytest.raises(RuntimeError, match="^timer$"):
            m.connect()
        assert m.sock is None and not m._connected
        assert not setting.registry.checkActiveMasterDriver(peer.address)
        assert not m._threadLock.locked()

    def test_reconnect_through_the_master_core(self, master, peer, monkeypatch):
        FakePing(alive={peer.address}).install(monkeypatch)
        old = master.sock
        master.reconnect()
        assert master.sock is not old and old.fileno() == -1 and peer.wait_connections(2) == 2

    def test_failed_reconnect_keeps_the_closed_socket(self, master, peer):
        old = master.sock
        peer.__exit__()
        with pytest.raises(ConnectionRefusedError):
            master.tcpReconnect()
        assert master.sock is old and old.fileno() == -1 and master.connected()
        with pytest.raises(OSError):
            master._tcpWriteRead(b"x")
        master.disconnect()


class TestDisconnect:
    def test_disconnect(self, setting, master, peer):
        sock = master.sock
        master.disconnect()
        assert sock.fileno() == -1 and master.sock is None and not master._connected
        assert not setting.registry.checkActiveMasterDriver(peer.address)
        assert "_stopEventTimer" in names(master)
        master.connect()
        assert master.sock is not sock and peer.wait_connections(2) == 2

    @pytest.mark.parametrize("exchange", ["write-read", "read"])
    def test_disconnect_during_an_exchange(self, master, peer, exchange):
        master.refreshOptions({"tcpTimeout": 5.0})
        sock = master.sock
        call = {"write-read": lambda: master._tcpWriteRead(b"q"),   # holds the master's lock
                "read": lambda: master._tcpReadNoLock(16)}[exchange]
        peer.script(silent())
        ended = []

        def run():
            start = REAL_MONOTONIC()
            try:
                call()
            except Exception as e:
                ended.append((e, REAL_MONOTONIC() - start))

        waiter = threading.Thread(target=run)
        waiter.start()
        end = REAL_MONOTONIC() + 5
        while exchange == "write-read" and not peer.requests and REAL_MONOTONIC() < end:
            REAL_SLEEP(0.01)
        # The waiter is inside the driver call once its own code is that call's frame.
        while (getattr(sys._current_frames().get(waiter.ident), "f_code", None) is None
               or sys._current_frames()[waiter.ident].f_code.co_name != "<lambda>") \
                and REAL_MONOTONIC() < end:
            REAL_SLEEP(0.001)
        REAL_SLEEP(0.05)                                  # the exchange waits for the reply
        # The woken exchange takes the GIL back only where the disconnect gives it away:
        # the socket is closed when the disconnect returns, not by the exchange later.
        with switch_only_at_waits():
            master.disconnect()
            closed = sock.fileno() == -1
        assert closed
        mine, other = socket.socketpair()                 # may get the number of the old one
        try:
            other.sendall(b"mine")
            waiter.join(10)
            (error, seconds), = ended
            assert isinstance(error, ConnectionAbortedError) and seconds < bound(4.0)
            mine.settimeout(2)
            assert mine.recv(16) == b"mine"               # never read by the exchange
        finally:
            mine.close()
            other.close()
        assert sock.fileno() == -1 and master.sock is None and not master.connected()

    @pytest.mark.parametrize("fault", DISCONNECT_FAULTS)
    def test_a_step_that_fails_still_closes_the_socket_taken(self, master, peer, fault,
                                                            monkeypatch):
        """The socket taken from an exchange that waits is closed once that exchange
        ends, whatever the steps after the take do: nothing keeps it or its descriptor."""
        wait = pytest.importorskip("_tk_spike_wait")
        master.refreshOptions({"tcpTimeout": 5.0})
        sock = master.sock
        peer.script(silent())
        ended = []

        def run():
            try:
                master._tcpReadNoLock(16)
            except Exception as e:
                ended.append(type(e))

        waiter = threading.Thread(target=run)
        waiter.start()
        end = REAL_MONOTONIC() + 5
        while wait.users(sock) == 0 and REAL_MONOTONIC() < end:
            REAL_SLEEP(0.005)
        error = fail_disconnect(master, fault, monkeypatch)
        with pytest.raises(error):
            master.disconnect()
        waiter.join(10)
        assert ended == [ConnectionAbortedError]
        assert sock.fileno() == -1 and master.sock is None and not master.connected()
        assert wait.users(sock) == 0
        kept = weakref.ref(sock)
        del sock
        gc.collect()
        assert kept() is None

    def test_never_connected(self, base):
        m = TcpTestMaster(base, "10.0.0.1", 1)
        with pytest.raises(P.DriverException) as err:
            m.disconnect(force=True, check=True)
        assert str(err.value) == "Master 10.0.0.1 already disconnected."
        m.disconnect(removeDriverOrigin=True)
        assert m.sock is None

    def test_refused_while_devices_are_open(self, setting, master):
        setting.registry.addPort(master.address, 0, object())
        with pytest.raises(P.HalvexException, match="Use force to disconnect anyway"):
            master.disconnect()
        assert master.connected() and master.sock.fileno() != -1
        setting.registry.removePort(master.address, 0, force=None)


class TestExchange:
    def test_answer(self, master, peer, clock):
        assert master._tcpWriteRead(b"hello") == b"hello"
        assert peer.requests == [b"hello"]
        assert clock.sleeps == [0.01, 0.01]
        assert master.baseDrv._hasConnErr == {master.address: False}
        assert master.hasConnectionError() is False

    @pytest.mark.short_timeout
    def test_silent_master_and_the_flag(self, setting, master, peer):
        peer.script(silent(), silent())
        for _ in range(2):
            with pytest.raises(TimeoutError):
                master._tcpWriteRead(b"q")
        assert master.hasConnectionError() is True
        assert master._tcpWriteRead(b"q") == b"q"
        assert master.hasConnectionError() is False
        # A time-out is not retried (counted once the answered request is in,
        # so the count does not race the master's serving thread).
        assert len(peer.requests) == 3
        assert lines(setting, "debug") == [
            f"Fake-IP {master.address}: connection error",
            f"Fake-IP {master.address}: connection back again"]

    @pytest.mark.short_timeout
    def test_late_reply_is_dropped(self, master, peer):
        peer.script(late(b"LATE", 0.4))
        with pytest.raises(TimeoutError):
            master._tcpWriteRead(b"first")
        REAL_SLEEP(0.5)                          # the late reply is in by now
        assert master._tcpWriteRead(b"second") == b"second"

    def test_oversized_reply(self, master, peer):
        peer.script(answer(b"x" * 4000))
        assert master._tcpWriteRead(b"big", 1024) == b"x" * 1024
        REAL_SLEEP(0.05)
        assert master._tcpWriteRead(b"next") == b"next"

    def test_split_reply_gives_the_first_piece(self, master, peer):
        peer.script(split(b"AB", b"CD", gap=0.1))
        assert master._tcpWriteRead(b"s") == b"AB"
        REAL_SLEEP(0.2)
        assert master._tcpWriteRead(b"t") == b"t"

    def test_reset_then_reply(self, setting, master, peer, clock):
        peer.script(reset())
        assert master._tcpWriteRead(b"r") == b"r"
        assert peer.wait_connections(2) == 2 and peer.requests == [b"r", b"r"]
        assert 0.2 in clock.sleeps
        assert lines(setting, "warning") == [
            f"Fake-IP {master.address} connection reset - retry",
            f"Fake-IP {master.address} broken pipe - reconnect"]
        assert master.baseDrv._hasConnErr == {master.address: False}

    def test_closed_by_the_master_then_reply(self, setting, master, peer):
        peer.script(close())
        assert master._tcpWriteRead(b"c") == b"c"
        assert peer.wait_connections(2) == 2
        assert lines(setting, "warning")[0] == f"Fake-IP {master.address} connection reset - retry"

    def test_resets_on_every_attempt(self, setting, master, peer, clock):
        master._sendRetries = 3
        peer.script(reset(), reset(), reset())
        with pytest.raises(ConnectionResetError):
            master._tcpWriteRead(b"r")
        assert clock.sleeps.count(0.2) == 3 and len(peer.requests) == 3
        assert lines(setting, "warning").count(
            f"Fake-IP {master.address} connection reset - retry") == 1

    def test_broken_pipe_reconnects_and_sends_again(self, setting, master, peer):
        assert master._tcpWriteRead(b"1") == b"1"
        peer.drop_connections()
        REAL_SLEEP(0.05)
        old = master.sock
        assert master._tcpWriteRead(b"2") == b"2"
        assert master.sock is not old and peer.wait_connections(2) == 2
        assert lines(setting, "warning") == [f"Fake-IP {master.address} broken pipe - reconnect"]

    def test_eight_megabytes(self, master, peer):
        # The peer reads at Python's pace: under a loaded sanitizer run it fell more than
        # the fixture's 0.3 s behind the writes.
        master.sock.settimeout(10.0)
        request = bytes(range(256)) * (32768)
        peer.script(answer(b"GOT IT", need=len(request)))
        assert master._tcpWriteRead(request) == b"GOT IT"
        assert peer.requests == [request]

    def test_read_no_lock_end_of_stream(self, master, peer):
        peer.drop_connections()
        assert master._tcpReadNoLock(16) == b""

    def test_no_socket(self, base):
        m = TcpTestMaster(base, "10.0.0.1", 1)
        for call in (lambda: m._tcpWriteRead(b"x"), lambda: m._tcpReadNoLock(4),
                     lambda: m._tcpWriteNoLock(b"x")):
            with pytest.raises(P.MasterNotConnectedException):
                call()

    def test_lock_use(self, master):
        with master._threadLock:
            assert master._tcpWriteRead(b"n", noLock=True) == b"n"
        seen = []
        real = master._tcpWriteReadNoLock
        master._tcpWriteReadNoLock = lambda d, n: seen.append(master._threadLock.locked()) or real(d, n)
        master._tcpWriteRead(b"l")
        assert seen == [True] and not master._threadLock.locked()

    def test_other_failures_are_not_retried(self, master, peer):
        master._tcpWriteNoLock = lambda data: (_ for _ in ()).throw(OSError(113, "No route"))
        with pytest.raises(OSError, match="No route"):
            master._tcpWriteRead(b"x")
        assert peer.requests == []

    def test_gil_is_free_while_waiting(self, master, peer):
        peer.script(silent())
        master.refreshOptions({"tcpTimeout": 0.5})
        counted = [0]
        done = threading.Event()

        def count():
            while not done.is_set():
                counted[0] += 1
        counter = threading.Thread(target=count)
        counter.start()
        try:
            with pytest.raises(TimeoutError):
                master._tcpWriteRead(b"wait")
        finally:
            done.set()
            counter.join()
        assert counted[0] > 10000

    @pytest.mark.parametrize("num, error", [(0, ValueError), (-1, ValueError), ("x", TypeError)])
    def test_bad_reply_size(self, master, peer, num, error):
        with pytest.raises(error):
            master._tcpWriteRead(b"q", num)
        assert peer.requests == []
