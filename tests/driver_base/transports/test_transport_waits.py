"""Waits of the transports on their descriptors (the one blocking wait): a close or
disconnect by another thread wakes a call that waits, Ctrl-C ends a wait, and no
wait ever meets a descriptor number after its close."""

import os
import signal
import socket
import threading
import time
import tty

import pytest
import serial

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.ip_drivers import FAMILIES, IpFamily, TcpTestMaster, UdpFamily, tcp_handler
from helpers.masters import MasterSetting
from helpers.net import TcpMaster, free_port, loopback_bind, silent
from helpers.shortcuts import plain_path
from helpers.timeouts import bound, wait_until
from helpers.usb import (FAMILY as LINE, LineBaseDriver, LineMaster, LinePort, Mode,
                         PortListing, PtyMaster, make_page1)

LONG = 5.0      # the time-out of every wait here: far beyond what a woken call may take
WOKEN = 0.5     # a call waiting when its descriptor is closed ends within this
ENDED = (ConnectionAbortedError, P.MasterNotConnectedException)


def wait_for(condition, limit=5.0):
    assert wait_until(condition, limit), "the call never started waiting"
    time.sleep(0.05)  # the call is inside its wait by now


class Call:
    """A driver call on a thread of its own: its outcome and when it ended."""

    def __init__(self, fn):
        self.result = self.error = self.ended = None
        self.thread = threading.Thread(target=self._run, args=(fn,), daemon=True)
        self.thread.start()

    def _run(self, fn):
        try:
            self.result = fn()
        except BaseException as e:  # noqa: B036 - whatever ends the call is the outcome
            self.error = e
        self.ended = time.monotonic()

    def join(self):
        self.thread.join(LONG + 5)
        assert not self.thread.is_alive()
        return self


# ------------------------------------------------------------------ the transports

@pytest.fixture
def net(monkeypatch):
    loopback_bind(monkeypatch)
    return MasterSetting(monkeypatch, families=FAMILIES + (LINE,))


class Tcp:
    """A TCP master whose peer stays silent: `call` waits for a reply."""

    def __init__(self, how):
        self.peer = TcpMaster(handler=tcp_handler).__enter__()
        self.base = IpFamily(options={"interfaces": "127.0.0.1"})
        self.master = TcpTestMaster(self.base, self.peer.address, self.peer.port,
                                    {"tcpTimeout": LONG})
        self.master.connect()
        self.owner = self.master.sock
        self.peer.script(silent())
        self.call = {"exchange": lambda: self.master._tcpWriteRead(b"q"),
                     "read": lambda: self.master._tcpReadNoLock(16)}[how]
        self.waiting = (lambda: self.peer.requests) if how == "exchange" else (lambda: True)

    def close(self):
        self.master.disconnect()

    def done(self):
        if self.master.connected():
            self.master.disconnect(force=True)
        self.base.close()
        self.peer.__exit__(None, None, None)


class Serial:
    """A USB-serial master behind a pseudo-terminal that does not answer reads."""

    def __init__(self, monkeypatch):
        self.listing = PortListing().install(monkeypatch)
        self.pty = PtyMaster(ports=[LinePort(mode=Mode.OPERATE, params={(0, 0): make_page1()})])
        self.listing.plug(self.pty.info())
        self.base = LineBaseDriver(options={"debugEventTimer": 1})
        self.master = LineMaster(self.base, self.pty.device, {"timeout": LONG}, connect=True)
        self.owner = self.master.handle
        self.pty.failing["READ"] = "SILENT"
        self.pty.requests.clear()
        self.call = lambda: self.master.read(0, 0)
        self.waiting = lambda: self.pty.requests

    def close(self):
        self.master.disconnect()

    def done(self):
        if self.master.connected():
            self.master.disconnect(force=True)
        self.base.close()
        self.pty.close()


class Udp:
    """A UDP discovery asking an address where nobody answers."""

    def __init__(self):
        self.drv = UdpFamily(free_port("127.0.0.2", socket.SOCK_DGRAM),
                             options={"interfaces": [{"addr": "127.0.0.1", "netmask": "8"}]})
        self.drv.setUdpTimeout(LONG)
        self.owner = self.drv._udp
        self.call = lambda: self.drv.discover("127.0.0.2")
        self.waiting = lambda: True

    def close(self):
        self.drv.close()

    def done(self):
        self.drv.close()


class Listener:
    """A notification listener waiting in accept() for a master's connection."""

    def __init__(self):
        class Listeners(K.TcpListenerBaseDriver):
            @staticmethod
            def driverName():
                return "Fake-IP"
        sockets = []
        self.drv = Listeners()
        self.drv._startListener("127.0.0.1", 1, ("127.0.0.1", free_port()), "event", {},
                                ("127.0.0.1", 1), {}, {},
                                lambda net, sock: (sockets.append(sock), sock.listen(1)))
        wait_for(lambda: sockets)
        self.owner = sockets[0]
        self.owner.settimeout(LONG)
        self.call = self.owner.accept
        self.waiting = lambda: True

    def close(self):
        self.owner.close()

    def done(self):
        self.owner.close()


@pytest.fixture(params=["tcp-exchange", "tcp-read", "serial", "udp", "listener"])
def transport(request, net, monkeypatch):
    kind = request.param
    made = {"tcp-exchange": lambda: Tcp("exchange"), "tcp-read": lambda: Tcp("read"),
            "serial": lambda: Serial(monkeypatch), "udp": Udp, "listener": Listener}[kind]()
    made.kind = kind
    yield made
    made.done()


def descriptor_closed(owner):
    if isinstance(owner, serial.Serial):
        return not owner.is_open
    return owner.fileno() == -1


# ------------------------------------------------------------------ the tests

class TestCloseWakesTheWait:
    def test_a_waiting_call_ends_at_once(self, transport):
        call = Call(transport.call)
        wait_for(transport.waiting)
        start = time.monotonic()
        transport.close()
        call.join()
        assert call.ended - start < bound(WOKEN)
        if transport.kind == "udp":        # a discovery's receive errors end its attempt
            assert call.error is None and call.result == []
        else:
            assert isinstance(call.error, ENDED), repr(call.error)
        assert descriptor_closed(transport.owner)

    def test_no_wait_meets_the_number_of_a_closed_descriptor(self, transport):
        call = Call(transport.call)
        wait_for(transport.waiting)
        transport.close()
        # New descriptors: one of them may take the number of the closed one.
        pairs = [socket.socketpair() for _ in range(4)]
        try:
            for mine, other in pairs:
                other.sendall(b"mine")
            call.join()
            for mine, other in pairs:
                mine.settimeout(2)
                assert mine.recv(16) == b"mine"       # never read by the woken call
        finally:
            for pair in pairs:
                for s in pair:
                    s.close()


class TestClosedBehindItsBack:
    @pytest.mark.parametrize("transport", ["tcp-exchange", "tcp-read", "listener"],
                             indirect=True)
    def test_a_descriptor_closed_behind_its_owner_ends_the_call(self, transport):
        os.close(transport.owner.fileno())
        try:
            with pytest.raises(ENDED) as raised:
                transport.call()
            assert not isinstance(raised.value, SystemError)
        finally:
            transport.owner.detach()           # its number is closed already


@pytest.fixture
def interrupt_handler():
    """Ctrl-C raises KeyboardInterrupt, also in a test run started with it ignored (a
    background job of a shell without job control)."""
    if threading.current_thread() is not threading.main_thread():
        pytest.skip("signals reach the main thread only")
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


class TestCtrlC:
    def test_keyboard_interrupt_ends_a_wait(self, transport, interrupt_handler):
        wait = pytest.importorskip("_tk_spike_wait")
        main = threading.main_thread().ident
        timer = threading.Timer(0.2, signal.pthread_kill, (main, signal.SIGINT))
        start = time.monotonic()
        timer.start()
        try:
            with pytest.raises(KeyboardInterrupt):
                transport.call()
        finally:
            timer.join()
        assert time.monotonic() - start < bound(2.0)
        assert wait.users(transport.owner) == 0
        # The interrupted call left the descriptor usable.
        assert not descriptor_closed(transport.owner)

    def test_a_handler_that_does_not_raise_keeps_the_deadline(self):
        if threading.current_thread() is not threading.main_thread():
            pytest.skip("signals reach the main thread only")
        wait = pytest.importorskip("_tk_spike_wait")
        seen = []
        previous = signal.signal(signal.SIGUSR1, lambda *a: seen.append(time.monotonic()))
        a, b = socket.socketpair()
        try:
            main = threading.main_thread().ident
            timers = [threading.Timer(t, signal.pthread_kill, (main, signal.SIGUSR1))
                      for t in (0.05, 0.1, 0.15)]
            for t in timers:
                t.start()
            start = time.monotonic()
            assert wait.wait_readable(a, 0.3) is False
            spent = time.monotonic() - start
            for t in timers:
                t.join()
            assert len(seen) == 3 and 0.29 <= spent < bound(0.5)  # one deadline, not one per retry
        finally:
            signal.signal(signal.SIGUSR1, previous)
            a.close()
            b.close()


class TestOneCountForAllModules:
    """The count of a descriptor's users is the interpreter's: a wait of another
    module (a family of _Korrin) on a master's socket is a user the disconnect sees."""

    def test_a_wait_of_another_module_is_woken_and_closes_last(self, net):
        wait = pytest.importorskip("_tk_spike_wait")
        tcp = Tcp("read")
        try:
            sock = tcp.owner
            call = Call(lambda: wait.wait_readable(sock, LONG))
            wait_for(lambda: wait.users(sock) == 1)
            start = time.monotonic()
            tcp.master.disconnect()
            call.join()
            assert isinstance(call.error, ConnectionAbortedError)
            assert call.ended - start < bound(WOKEN)
            assert descriptor_closed(sock) and wait.users(sock) == 0
        finally:
            tcp.done()

    def test_the_close_is_left_to_the_last_user(self):
        wait = pytest.importorskip("_tk_spike_wait")
        a, b = socket.socketpair()
        a.settimeout(LONG)
        try:
            calls = [Call(lambda: wait.recv(a, 4)) for _ in range(2)]
            wait_for(lambda: wait.users(a) == 2)
            wait.close_when_unused(a)
            for call in calls:
                call.join()
                assert isinstance(call.error, ConnectionAbortedError)
            assert a.fileno() == -1 and wait.users(a) == 0
            with pytest.raises(OSError):       # as a closed socket says
                wait.recv(a, 4)
        finally:
            a.close()
            b.close()

    def test_calls_after_a_shut_down_fail_at_once(self):
        wait = pytest.importorskip("_tk_spike_wait")
        master_fd, slave_fd = os.openpty()
        tty.setraw(slave_fd)
        port = serial.Serial(os.ttyname(slave_fd), 115200, timeout=LONG)
        try:
            wait.shut_down(port)
            start = time.monotonic()
            for _ in range(3):
                with pytest.raises(ConnectionAbortedError):
                    wait.read_some(port, 8, LONG)
            assert time.monotonic() - start < bound(WOKEN) and port.is_open
            wait.close_when_unused(port)
            assert not port.is_open
            port.open()                        # opened again: reads work again
            os.write(master_fd, b"ok")
            assert wait.read_exact(port, 2, LONG) == b"ok"
        finally:
            port.close()
            os.close(master_fd)
            os.close(slave_fd)


class TestWakeWaiters:
    """A call may wait on a descriptor on behalf of an owner it names (an exchange with
    one master on the socket its base driver shares): waking that owner's waiters ends
    those calls, with a key only the calls of that key, and no call of another owner."""

    @pytest.fixture(params=["socket", "serial port"])
    def owner(self, request):
        if request.param == "socket":
            a, b = socket.socketpair()
            yield a
            a.close()
            b.close()
            return
        master_fd, slave_fd = os.openpty()
        tty.setraw(slave_fd)
        port = serial.Serial(os.ttyname(slave_fd), 115200)
        yield port
        port.close()
        os.close(master_fd)
        os.close(slave_fd)

    def test_only_the_named_owner_s_calls_wake(self, owner):
        wait = pytest.importorskip("_tk_spike_wait")
        base, other_base = object(), object()
        key = "".join(["127.0.0.", "2"])       # equal to, not the same object as, the one woken
        calls = {name: Call(lambda named=named, k=k: wait.wait_readable_for(owner, named, k, LONG))
                 for name, named, k in [("this master", base, key),
                                        ("another master", base, "127.0.0.3"),
                                        ("another base driver", other_base, key)]}
        wait_for(lambda: wait.users(owner) == 3)
        start = time.monotonic()
        wait.wake_waiters(base, "127.0.0.2")
        assert calls["this master"].join().result == "woken"
        assert calls["this master"].ended - start < bound(WOKEN)
        time.sleep(0.1)
        assert calls["another master"].ended is None
        assert calls["another base driver"].ended is None
        wait.wake_waiters(base)                 # every call on behalf of the base driver
        assert calls["another master"].join().result == "woken"
        assert calls["another base driver"].ended is None
        wait.wake_waiters(other_base, key)
        assert calls["another base driver"].join().result == "woken"
        assert wait.users(owner) == 0

    def test_a_call_made_after_the_wake_waits_as_usual(self, owner):
        wait = pytest.importorskip("_tk_spike_wait")
        base = object()
        wait.wake_waiters(base, "m")
        start = time.monotonic()
        assert wait.wait_readable_for(owner, base, "m", 0.2) == "timed out"
        assert time.monotonic() - start >= 0.2

    def test_a_shut_down_wakes_the_named_calls_too(self, owner):
        wait = pytest.importorskip("_tk_spike_wait")
        call = Call(lambda: wait.wait_readable_for(owner, object(), "m", LONG))
        wait_for(lambda: wait.users(owner) == 1)
        wait.shut_down(owner)
        assert isinstance(call.join().error, ConnectionAbortedError)
        wait.close_when_unused(owner)


class TestTeardown:
    """A teardown (a close, a disconnect) names lines and objects for its scope: a call that
    another thread starts on a line it names ends at once, its own thread's calls wait as
    always, its wake gives the calls under way a moment and then ends them, and other
    threads learn of it through torn_down()."""

    owner = TestWakeWaiters.owner

    @pytest.mark.parametrize("named, woken", [
        ("the line", {"plain", "m", "n"}),
        ("one master's calls", {"m"}),
    ])
    def test_calls_of_other_threads_end_at_once(self, owner, named, woken):
        wait = pytest.importorskip("_tk_spike_wait")
        base = object()
        waits = {"plain": lambda limit: wait.wait_readable(owner, limit),
                 "m": lambda limit: wait.wait_readable_for(owner, base, "m", limit),
                 "n": lambda limit: wait.wait_readable_for(owner, base, "n", limit)}

        def during():
            start = time.monotonic()
            calls = {name: Call(lambda w=w, name=name: w(LONG if name in woken else 0.2))
                     for name, w in waits.items()}
            assert wait.wait_readable(owner, 0.2) is False     # this thread waits as usual
            assert time.monotonic() - start >= 0.2
            for name, call in calls.items():
                call.join()
                if name in woken:
                    assert call.ended - start < bound(WOKEN)
                    assert call.result in (False, "woken") or isinstance(
                        call.error, ConnectionAbortedError)
                else:
                    assert call.result in (False, "timed out")
                    assert call.ended - start >= 0.2

        wait.teardown([owner] if named == "the line" else [(base, "m")], during)
        assert wait.users(owner) == 0
        assert wait.wait_readable_for(owner, base, "m", 0.05) == "timed out"  # its scope ended

    def test_the_wake_ends_the_calls_under_way_after_a_moment(self, owner):
        wait = pytest.importorskip("_tk_spike_wait")
        base = object()
        under_way = [Call(lambda: wait.wait_readable(owner, LONG)),
                     Call(lambda: wait.wait_readable_for(owner, base, "m", LONG))]
        wait_for(lambda: wait.users(owner) == 2)
        start = time.monotonic()
        wait.teardown([owner, base], lambda: None, grace=0.1)
        took = time.monotonic() - start
        assert 0.1 <= took < bound(0.1 + WOKEN)
        for call in under_way:
            call.join()
        if isinstance(owner, socket.socket):  # only its shut-down wakes a socket's calls
            assert isinstance(under_way[0].error, ConnectionAbortedError)
        else:
            assert under_way[0].result is False
        assert under_way[1].result == "woken" or isinstance(under_way[1].error,
                                                              ConnectionAbortedError)

    def test_a_teardown_without_calls_under_way_waits_for_none(self, owner):
        wait = pytest.importorskip("_tk_spike_wait")
        start = time.monotonic()
        wait.teardown([owner], lambda: None, grace=LONG)
        assert time.monotonic() - start < bound(WOKEN)

    def test_other_threads_learn_of_it(self):
        wait = pytest.importorskip("_tk_spike_wait")
        base, master = object(), object()
        seen = {}

        def during():
            call = Call(lambda: [wait.torn_down(base, "m"), wait.torn_down(base, "n"),
                                 wait.torn_down(master), wait.torn_down(master, "m"),
                                 wait.tearing_down(master)])
            seen["others"] = call.join().result
            seen["mine"] = [wait.torn_down(base, "m"), wait.torn_down(master),
                            wait.tearing_down(master), wait.tearing_down(base)]

        wait.teardown([(base, "m"), master], during)
        # a mark with a key names only that key; one without names the object with any key
        assert seen["others"] == [True, False, True, True, False]
        assert seen["mine"] == [False, False, True, False]
        assert Call(lambda: wait.torn_down(master)).join().result is False


    def test_a_master_found_silent_stays_so_for_the_teardown_of_its_thread(self):
        """What a teardown found silent holds for its thread until its last teardown ends,
        nested ones included, by the master and key it was noted with; a request refused
        for it ends as one the teardown ends, from the failure that showed it; other
        threads and calls outside a teardown see nothing."""
        wait = pytest.importorskip("_tk_spike_wait")
        base, master = object(), object()
        timed_out = TimeoutError("no answer")
        seen = {}

        def inner():
            wait.note_silent(base, "m", timed_out)
            wait.note_silent(master)
            wait.note_silent(base, "m", ValueError("a later one"))  # the first one stays

        def outer():
            wait.teardown([master], inner)  # a disconnect inside a close
            seen["mine"] = [wait.found_silent(base, "m"), wait.found_silent(base, "n"),
                            wait.found_silent(base), wait.found_silent(master),
                            wait.found_silent(master, "m")]
            seen["others"] = Call(lambda: wait.found_silent(master)).join().result
            with pytest.raises(ConnectionAbortedError) as raised:
                wait.refuse_silent(base, "m", "the last request")
            seen["error"] = raised.value.__cause__
            with pytest.raises(ConnectionAbortedError) as raised:
                wait.refuse_silent(master, None, "the last request")
            assert raised.value.__cause__ is None

        wait.teardown([base], outer)
        assert seen == {"mine": [True, False, False, True, False], "others": False,
                        "error": timed_out}
        assert not wait.found_silent(master)     # the teardown ended
        wait.note_silent(master)                 # outside a teardown: nothing noted
        assert not wait.found_silent(master)


class Shorter(socket.socket):
    """A socket type whose gettimeout answers 0.1 s whatever the socket holds."""

    def gettimeout(self):
        return 0.1


class TestSocketSettings:
    """A socket's descriptor and time-out as the waits read them: the socket's own
    methods give the same, and a type that overrides them is asked."""

    # (socket type, settimeout, error of a recv that gets nothing, seconds it takes at most)
    CASES = [
        ("time-out", socket.socket, 0.1, TimeoutError, 1.0),
        ("non-blocking", socket.socket, 0.0, BlockingIOError, 0.05),
        ("overridden gettimeout", Shorter, LONG, TimeoutError, 1.0),
    ]

    @pytest.mark.parametrize("kind, timeout, error, within", [c[1:] for c in CASES],
                             ids=[c[0] for c in CASES])
    def test_a_recv_ends_as_the_socket_says(self, kind, timeout, error, within):
        wait = pytest.importorskip("_tk_spike_wait")
        a, b = socket.socketpair()
        a = kind(fileno=a.detach())
        a.settimeout(timeout)
        try:
            start = time.monotonic()
            with pytest.raises(error):
                wait.recv(a, 4)
            assert time.monotonic() - start < bound(within)
            b.send(b"ok")
            a.settimeout(LONG)
            assert wait.recv(a, 4) == b"ok"
        finally:
            a.close()
            b.close()

    def test_a_closed_socket_is_refused_as_it_refuses(self):
        wait = pytest.importorskip("_tk_spike_wait")
        a, b = socket.socketpair()
        a.close()
        b.close()
        with pytest.raises(OSError) as caught:
            wait.recv(a, 4)
        assert caught.value.errno == 9   # EBADF


class TestSerialReads:
    """The serial read the USB families use: pyserial's port, its descriptor waited on."""

    @pytest.fixture
    def line(self):
        master_fd, slave_fd = os.openpty()
        tty.setraw(master_fd)
        tty.setraw(slave_fd)
        port = serial.Serial(os.ttyname(slave_fd), 115200, timeout=LONG)
        yield master_fd, port
        port.close()
        for fd in (master_fd, slave_fd):
            try:
                os.close(fd)
            except OSError:
                pass

    @pytest.mark.parametrize("read, size, sent, expected, deadline_reached", [
        ("read_some", 8, [b"abc"], b"abc", False),            # as soon as there is something
        ("read_some", 2, [b"abc"], b"ab", False),             # at most size
        ("read_exact", 5, [b"ab", b"cde"], b"abcde", False),  # pieces until size
        ("read_exact", 5, [b"ab"], b"ab", True),              # fewer at the deadline
        ("read_some", 4, [], b"", True),                      # nothing at the deadline
    ])
    def test_reads(self, line, read, size, sent, expected, deadline_reached):
        wait = pytest.importorskip("_tk_spike_wait")
        master_fd, port = line

        def send():
            for piece in sent:
                os.write(master_fd, piece)
                time.sleep(0.05)
        writer = threading.Thread(target=send)
        writer.start()
        start = time.monotonic()
        got = getattr(wait, read)(port, size, 0.4)
        writer.join()
        assert got == expected
        assert (time.monotonic() - start >= 0.4) == deadline_reached

    @pytest.mark.parametrize("break_it, error", [
        ("close", ConnectionAbortedError),         # the port object closed
        ("hang up", serial.SerialException),       # the device went away (EIO)
        ("descriptor", ConnectionAbortedError),    # its number closed behind pyserial's back
    ])
    def test_failures_are_errors_of_the_library_never_system_errors(self, line, break_it,
                                                                    error):
        wait = pytest.importorskip("_tk_spike_wait")
        master_fd, port = line
        if break_it == "close":
            port.close()
        elif break_it == "hang up":
            os.close(master_fd)
        else:
            os.close(port.fd)
        with pytest.raises(error) as raised:
            wait.read_some(port, 4, 1.0)
        assert not isinstance(raised.value, SystemError)
        if break_it == "descriptor":
            port.fd = None                     # already closed: pyserial must not close it again


class TestSerialReadsWithoutDescriptor:
    """A pyserial port without a descriptor of its own (serial_for_url's loop://, socket://,
    rfc2217://) is read through its read(), bounded by its read time-out."""

    TIMEOUT = 0.4

    @pytest.fixture
    def loop(self):
        port = serial.serial_for_url("loop://", timeout=self.TIMEOUT)
        yield port
        port.close()

    # (read, size, bytes waiting before the call, pieces sent during it, result, time-out reached)
    @pytest.mark.parametrize("read, size, waiting, sent, expected, timed_out", [
        ("read_some", 8, b"abc", [], b"abc", False),              # what waits, at once
        ("read_some", 2, b"abc", [], b"ab", False),               # at most size
        ("read_some", 8, b"", [b"abc"], b"a", False),             # as soon as there is one
        ("read_some", 4, b"", [], b"", True),                     # nothing at the time-out
        ("read_exact", 5, b"", [b"ab", b"cde"], b"abcde", False),  # pieces until size
        ("read_exact", 5, b"", [b"ab"], b"ab", True),             # fewer at the time-out
    ])
    def test_reads(self, loop, read, size, waiting, sent, expected, timed_out):
        wait = pytest.importorskip("_tk_spike_wait")
        loop.write(waiting)

        def send():
            for piece in sent:
                time.sleep(0.05)
                loop.write(piece)
        writer = threading.Thread(target=send)
        writer.start()
        start = time.monotonic()
        got = getattr(wait, read)(loop, size, self.TIMEOUT)
        writer.join()
        if expected == b"a":           # the first byte, maybe more that came with it
            assert got and b"abc".startswith(got)
        else:
            assert got == expected
        assert (time.monotonic() - start >= self.TIMEOUT) == timed_out

    @pytest.mark.parametrize("how", ["closed", "shut down", "woken"])
    def test_a_port_closed_or_shut_down_ends_the_read(self, loop, how):
        wait = pytest.importorskip("_tk_spike_wait")
        loop.timeout = LONG
        if how == "closed":
            loop.close()
        elif how == "shut down":
            wait.shut_down(loop)
        call = Call(lambda: wait.read_some(loop, 4, LONG))
        if how == "woken":             # as a USB-serial disconnect wakes a read
            wait_for(lambda: wait.users(loop) == 1)
            wait.shut_down(loop)
            loop.cancel_read()
        start = time.monotonic()
        call.join()
        assert isinstance(call.error, ConnectionAbortedError)
        assert call.ended - start < bound(WOKEN) and wait.users(loop) == 0
        wait.close_when_unused(loop)
        assert not loop.is_open


class PausingPort(serial.Serial):
    """A port whose first close() stops before its os.close (the GIL given away, `fd`
    still holding the number) until the test lets it go on."""

    def __init__(self, *args, **kwargs):
        self.closing = threading.Event()
        self.go_on = threading.Event()
        super().__init__(*args, **kwargs)

    def close(self):
        if self.is_open and not self.closing.is_set():
            self.closing.set()
            self.go_on.wait(LONG)
        super().close()


class TestNoReadWhileTheCloseRuns:
    """A read that starts while a port's close() runs is refused: it never waits on the
    number the close gives back, which the next open anywhere may take."""

    @pytest.fixture
    def line(self):
        master_fd, slave_fd = os.openpty()
        tty.setraw(master_fd)
        tty.setraw(slave_fd)
        port = PausingPort(os.ttyname(slave_fd), 115200, timeout=LONG)
        yield master_fd, port
        port.go_on.set()
        port.close()
        for fd in (master_fd, slave_fd):
            os.close(fd)

    @pytest.mark.parametrize("closed", ["by its last user", "at once"])
    def test_a_read_during_the_close_is_refused(self, line, closed):
        wait = pytest.importorskip("_tk_spike_wait")
        master_fd, port = line
        if closed == "by its last user":
            closer = Call(lambda: wait.read_some(port, 64, LONG))
            wait_for(lambda: wait.users(port) == 1)
            wait.close_when_unused(port)       # the woken read closes it on its way out
        else:
            closer = Call(lambda: wait.close_when_unused(port))
        assert port.closing.wait(LONG)
        second = Call(lambda: wait.read_some(port, 64, LONG))
        wait_for(lambda: second.ended or wait.users(port))
        port.go_on.set()
        closer.join()
        pairs = [socket.socketpair() for _ in range(4)]   # may take the port's number
        try:
            for pair in pairs:
                for end in pair:
                    end.sendall(b"NOT-SERIAL-DATA")
            os.write(master_fd, b"serial")     # what a wait on the old line would wake for
            second.join()
            assert isinstance(second.error, ConnectionAbortedError), repr(second.result)
            for pair in pairs:
                for end in pair:
                    end.settimeout(2)
                    assert end.recv(64) == b"NOT-SERIAL-DATA"
        finally:
            for pair in pairs:
                for end in pair:
                    end.close()
        assert not port.is_open and wait.users(port) == 0
        port.open()                            # closed and forgotten: it reads again
        os.write(master_fd, b"ok")
        assert wait.read_some(port, 4, LONG) == b"ok"


def open_fds():
    return set(os.listdir("/proc/self/fd"))


class TestWakeDescriptors:
    """A wait on a serial port needs a descriptor its close can wake it through: the
    interpreter keeps a few for all waits, so a read makes none, and one woken by a close
    serves the next wait again; waits beyond them make their own and close it after."""

    @pytest.fixture
    def lines(self):
        made = []

        def make(count):
            for _ in range(count):
                master_fd, slave_fd = os.openpty()
                tty.setraw(master_fd)
                tty.setraw(slave_fd)
                made.append((master_fd, slave_fd, serial.Serial(os.ttyname(slave_fd), 115200)))
            return [(m, port) for m, _, port in made[-count:]]
        yield make
        for master_fd, slave_fd, port in made:
            port.close()
            for fd in (master_fd, slave_fd):
                try:
                    os.close(fd)
                except OSError:
                    pass

    @pytest.mark.parametrize("waiters", [1, 8], ids=["one wait", "more waits than spares"])
    def test_waits_leave_no_descriptor(self, lines, waiters):
        wait = pytest.importorskip("_tk_spike_wait")
        ports = lines(waiters)
        before = open_fds()
        calls = [Call(lambda port=port: wait.read_some(port, 4, LONG)) for _, port in ports]
        wait_for(lambda: all(wait.users(port) for _, port in ports))
        if waiters == 1 and not plain_path("spare_wakers"):
            assert open_fds() == before  # the wait took one the interpreter keeps
        for master_fd, _ in ports:
            os.write(master_fd, b"ok")
        for call in calls:
            assert call.join().result == b"ok"
        assert open_fds() == before

    def test_a_wait_woken_by_a_close_leaves_its_descriptor_fit_for_the_next(self, lines):
        wait = pytest.importorskip("_tk_spike_wait")
        (_, first), (master_fd, second) = lines(2)
        before = open_fds() - {str(first.fd)}
        for _ in range(3):  # more rounds than there are spare descriptors
            call = Call(lambda: wait.read_some(first, 4, LONG))
            wait_for(lambda: wait.users(first))
            start = time.monotonic()
            wait.close_when_unused(first)
            assert isinstance(call.join().error, ConnectionAbortedError)
            assert call.ended - start < bound(WOKEN)
            first.open()
        # the next wait sleeps until its data come, not woken by an old signal
        start = time.monotonic()
        call = Call(lambda: wait.read_some(second, 4, 0.3))
        assert call.join().result == b"" and call.ended - start >= 0.3
        os.write(master_fd, b"go")
        assert wait.read_some(second, 4, LONG) == b"go"
        assert open_fds() - {str(first.fd)} == before


class TestSignalBeforeTheWait:
    """A Ctrl-C that comes while C++ code runs on the way to a wait (the interpreter's
    handler only notes it then) ends the wait at once instead of after its time-out."""

    @pytest.mark.parametrize("how", ["wait", "recv"])
    def test_a_signal_noted_before_the_wait_ends_it(self, how, interrupt_handler):
        wait = pytest.importorskip("_tk_spike_wait")
        a, b = socket.socketpair()
        a.settimeout(LONG)
        try:
            start = time.monotonic()
            with pytest.raises(KeyboardInterrupt):
                if how == "wait":
                    wait.wait_readable_signalled(a, LONG, signal.SIGINT)
                else:
                    wait.recv_signalled(a, 16, signal.SIGINT)
            assert time.monotonic() - start < bound(1.0)
            assert wait.users(a) == 0
        finally:
            a.close()
            b.close()
