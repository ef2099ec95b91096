"""TCP notification listeners: starting, subscriptions, the filtered listener socket, stopping."""

import socket
import threading
import time

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.ip_drivers import FAMILIES
from helpers.masters import MasterSetting
from helpers.net import RecordingListener, free_port, push
from helpers.timeouts import bound

REAL_SLEEP = __import__("time").sleep


class Listeners(K.TcpListenerBaseDriver):
    @staticmethod
    def driverName():
        return "Fake-IP"


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=FAMILIES)


class Maps:
    """The caller's bookkeeping of one family, and calls with its arguments."""

    def __init__(self, drv):
        self.drv = drv
        self.threads, self.ports, self.subs, self.dts = {}, {}, {}, {}
        self.net = ("127.0.0.1", free_port())

    def start(self, listener, address="127.0.0.1", port=1, name="event", shared=False,
              key=None, net=None, **kw):
        key = (address, port) if key is None else key
        self.drv._startListener(address, port, net or self.net, name, self.threads, key,
                                self.ports, self.subs, listener, shared=shared, **kw)

    def stop(self, address="127.0.0.1", port=1, name="event", key=None, net=None, **kw):
        key = (address, port) if key is None else key
        self.drv._stopListener(address, port, net or self.net, name, self.threads, key,
                               self.ports, self.subs, **kw)

    def snapshot(self):
        copy = lambda m: {k: list(v) if isinstance(v, list) else v for k, v in m.items()}
        return copy(self.threads), copy(self.ports), copy(self.subs), dict(self.dts)


@pytest.fixture
def maps(setting):
    maps = Maps(Listeners())
    yield maps
    # No listener thread may outlive its test: they are not daemon threads.
    for net, thread in list(maps.threads.items()):
        for sock in list(getattr(maps.drv, "_listenerSockets", {}).values()):
            try:
                sock._wakeWriter.send(b";" * 5)
            except OSError:
                pass
        thread.join(5)
        assert not thread.is_alive()


def lines(setting, level):
    return [t for lvl, t in setting.logger.records if lvl == level]


class TestStart:
    def test_new_listener(self, setting, maps):
        listener = RecordingListener()
        maps.start(listener, address="127.0.0.1", port=2, dtMs=500, dtMsAdr="t1",
                   listenerDtMs=maps.dts)
        thread = maps.threads[maps.net]
        assert isinstance(thread, threading.Thread) and not thread.daemon
        assert maps.ports == {maps.net: [("127.0.0.1", 2)]}
        assert maps.subs == {"127.0.0.1": [2]} and maps.dts == {"t1": 500}
        sock = listener.sockets[0]
        assert isinstance(sock, socket.socket)
        assert (sock.family, sock.type, sock.getsockname()) == (
            socket.AF_INET, socket.SOCK_STREAM, maps.net)
        assert sock.getsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR) == 1
        assert type(sock).__qualname__ == (
            "TcpListenerBaseDriver._startListener.<locals>.ListenerSocket")
        assert type(sock).__module__ == "velmora.base._KorrinBase"
        assert not hasattr(K, "ListenerSocket")
        host, port = maps.net
        assert lines(setting, "debug")[:1] == [f"Fake-IP starting event listener at {host}:{port}"]
        maps.stop(port=2, dtMsAdr="t1", listenerDtMs=maps.dts)
        assert maps.dts == {}

    def test_handed_over_blocking_and_not_listening(self, maps):
        seen = []

        def listener(net, sock):
            seen.append((net, sock.gettimeout(), sock.getsockopt(socket.SOL_SOCKET,
                                                                 socket.SO_ACCEPTCONN)))
            sock.listen(1)
            while True:
                conn, peer = sock.accept()
                with conn:
                    if peer == ("", 0) and conn.recv(8) == b";":
                        sock.close()
                        return
        maps.start(listener)
        maps.stop()
        assert seen == [(maps.net, None, 0)]

    def test_shared_start_adds_the_key_again(self, maps):
        listener = RecordingListener()
        maps.start(listener)
        thread = maps.threads[maps.net]
        maps.start(listener, shared=True)
        assert maps.ports[maps.net] == [("127.0.0.1", 1)] * 2
        assert maps.threads[maps.net] is thread and len(listener.sockets) == 1
        maps.stop()
        assert thread.is_alive() and maps.ports[maps.net] == [("127.0.0.1", 1)]
        maps.stop()
        assert not thread.is_alive() and maps.ports[maps.net] == [] and maps.subs == {
            "127.0.0.1": []}

    def test_unshared_start_with_the_same_key(self, maps):
        maps.start(RecordingListener(), address="10.0.0.5", port=2, dtMs=1, dtMsAdr="a",
                   listenerDtMs=maps.dts)
        before = maps.snapshot()
        with pytest.raises(P.DriverException) as err:
            maps.start(RecordingListener(), address="10.0.0.5", port=2, dtMs=2, dtMsAdr="a",
                       listenerDtMs=maps.dts)
        host, port = maps.net
        assert str(err.value) == f"event listener already active for 10.0.0.5 port 2: {host}:{port}"
        assert maps.snapshot() == before
        maps.start(RecordingListener(), address="10.0.0.5", port=3)
        assert maps.ports[maps.net] == [("10.0.0.5", 2), ("10.0.0.5", 3)]
        maps.stop(address="10.0.0.5", port=2)
        maps.stop(address="10.0.0.5", port=3)

    def test_busy_address(self, setting, maps, monkeypatch):
        clock = FakeClock().install(monkeypatch)
        with socket.socket() as busy:
            busy.bind(maps.net)
            busy.listen(1)
            maps.start(RecordingListener(), dtMs=1, dtMsAdr="a", listenerDtMs=maps.dts)
        assert clock.sleeps == [1.0] * 4
        assert maps.threads == {} and maps.ports == {maps.net: [("127.0.0.1", 1)]}
        assert maps.subs == {} and maps.dts == {}
        host, port = maps.net
        (error,) = lines(setting, "error")
        assert error.startswith(f"Fake-IP failed to start event listener at {host}:{port}: [Errno ")

    def test_socket_creation_errors_propagate(self, maps, monkeypatch):
        def refuse(*args, **kwargs):
            raise OSError(24, "Too many open files")
        monkeypatch.setattr(socket, "socketpair", refuse)
        with pytest.raises(OSError, match="Too many open files"):
            maps.start(RecordingListener())
        assert maps.threads == {}


class TestListenerSocket:
    def test_subscribed_masters_only(self, maps):
        listener = RecordingListener()
        maps.start(listener, address="127.0.0.1")
        assert push(maps.net, b"event-1", source="127.0.0.1") == b""
        push(maps.net, b"intruder", source="127.0.0.2")
        assert push(maps.net, b";", source="127.0.0.1") == b""   # a master's ";" stops nothing
        maps.stop()
        assert listener.received == [(("127.0.0.1", listener.received[0][0][1]), b"event-1"),
                                     (("127.0.0.1", listener.received[1][0][1]), b";")]
        assert listener.stops == 1

    def test_peers_follow_the_subscriptions(self, maps):
        listener = RecordingListener()
        maps.start(listener, address="127.0.0.2", port=1)
        maps.start(listener, address="localhost", port=1, shared=True)   # resolved once
        push(maps.net, b"from-3", source="127.0.0.3")
        push(maps.net, b"from-1", source="127.0.0.1")
        maps.stop(address="localhost", port=1)
        push(maps.net, b"again-1", source="127.0.0.1")
        push(maps.net, b"from-2", source="127.0.0.2")
        maps.stop(address="127.0.0.2", port=1)
        assert [d for _, d in listener.received] == [b"from-1", b"from-2"]

    def test_accept_keeps_the_time_out(self, maps):
        results = []
        timed_out = threading.Event()

        def listener(net, sock):
            sock.listen(1)
            sock.settimeout(0.05)
            try:
                sock.accept()
            except TimeoutError as e:
                results.append(e)
            timed_out.set()
            sock.settimeout(None)
            conn, peer = sock.accept()
            results.append((peer, conn.recv(4), conn.recv(4)))
            sock.close()
        maps.start(listener)
        assert timed_out.wait(5)
        maps.stop()
        assert isinstance(results[0], TimeoutError)
        assert results[1] == (("", 0), b";", b"")

    def test_strangers_do_not_extend_the_time_out(self, maps):
        """Connections of masters not subscribed are closed unread; the accept still ends
        when its time-out has passed since it began."""
        took = []
        done = threading.Event()

        def listener(net, sock):
            sock.listen(8)
            sock.settimeout(0.3)
            start = time.perf_counter()
            try:
                sock.accept()
            except TimeoutError:
                took.append(time.perf_counter() - start)
            done.set()
            sock.settimeout(None)
            conn, peer = sock.accept()
            conn.close()
            sock.close()

        def strangers():
            while not done.is_set():
                push(maps.net, b"x", source="127.0.0.2")
                REAL_SLEEP(0.05)

        maps.start(listener)
        intruder = threading.Thread(target=strangers)
        intruder.start()
        try:
            assert done.wait(10)
        finally:
            done.set()
            intruder.join(5)
        maps.stop()
        assert took and took[0] < bound(1.0)

    def test_close_closes_the_wake_up_pair(self, maps):
        listener = RecordingListener()
        maps.start(listener)
        sock = listener.sockets[0]
        reader, writer = sock._wakeReader, sock._wakeWriter
        maps.stop()
        assert sock.fileno() == reader.fileno() == writer.fileno() == -1


class TestStop:
    def test_errors_change_nothing(self, maps):
        host, port = maps.net
        with pytest.raises(P.DriverException) as err:
            maps.stop()
        assert str(err.value) == f"event listener not started: {host}:{port}"
        maps.start(RecordingListener(), address="10.0.0.5", port=2)
        before = maps.snapshot()
        with pytest.raises(P.DriverException) as err:
            maps.stop(address="10.0.0.5", port=3)
        assert str(err.value) == f"event listener not active for 10.0.0.5 port 3: {host}:{port}"
        other = {}
        with pytest.raises(P.DriverException, match="event listener not active for"):
            maps.drv._stopListener("10.0.0.5", 2, maps.net, "event", maps.threads,
                                   ("10.0.0.5", 2), other, None)
        assert maps.snapshot() == before
        maps.stop(address="10.0.0.5", port=2)

    def test_subscribed_port_must_be_there(self, maps):
        maps.start(RecordingListener())
        maps.subs["127.0.0.1"].remove(1)
        before = maps.snapshot()
        with pytest.raises(ValueError):
            maps.stop()
        assert maps.snapshot() == before
        maps.subs["127.0.0.1"].append(1)
        maps.stop()

    def test_last_subscription_stops_the_listener(self, setting, maps):
        listener = RecordingListener()
        maps.start(listener, dtMs=100, dtMsAdr="k", listenerDtMs=maps.dts)
        thread = maps.threads[maps.net]
        setting.logger.records.clear()
        maps.stop(dtMsAdr="k", listenerDtMs=maps.dts)
        assert not thread.is_alive() and listener.ended.is_set()
        assert maps.threads == {} and maps.dts == {}
        assert maps.ports == {maps.net: []} and maps.subs == {"127.0.0.1": []}
        host, port = maps.net
        assert lines(setting, "debug") == [f"Fake-IP stopping event listener at {host}:{port}"]
        assert listener.stops == 1 and listener.received == []

    @pytest.mark.parametrize("own_in_shared, stops", [(True, False), (False, True)])
    def test_shared_maps(self, setting, maps, own_in_shared, stops):
        listener = RecordingListener()
        maps.start(listener, port=1)
        maps.start(listener, port=2)
        others = {maps.net: []}
        shared = (maps.ports, others) if own_in_shared else (others,)
        setting.logger.records.clear()
        maps.stop(port=1, shared=shared)
        assert (maps.net not in maps.threads) == stops
        assert bool(lines(setting, "debug")) == stops
        if not stops:
            others[maps.net] = ["x"]
            maps.stop(port=2, shared=(others,))
            assert maps.net in maps.threads
            maps.start(listener, port=2)
            maps.stop(port=2)

    def test_listener_that_ignores_the_stop(self, setting, maps, monkeypatch):
        listener = RecordingListener(ignore_stop=True)
        maps.start(listener)
        clock = FakeClock().install(monkeypatch)
        maps.stop()
        host, port = maps.net
        assert lines(setting, "error") == [
            f"Fake-IP failed to stop event listener: stop command to {host}:{port}"]
        assert sum(clock.sleeps) == pytest.approx(5.0)
        assert maps.net in maps.threads and maps.ports[maps.net] == []
        for _ in range(500):                  # the five stop connections, as they are read
            if listener.stops == 5:
                break
            REAL_SLEEP(0.01)
        maps.start(listener, shared=True)     # registers the key again, starts nothing
        assert len(listener.sockets) == 1
        listener.ignore_stop = False
        listener.sockets[0]._wakeWriter.send(b";")
        maps.threads[maps.net].join(5)
        assert listener.stops == 6

    def test_ended_listener_is_removed_at_once(self, setting, maps, monkeypatch):
        def listener(net, sock):
            sock.close()
        maps.start(listener)
        maps.threads[maps.net].join(5)
        maps.start(listener, port=2)          # counts as active: starts nothing
        clock = FakeClock().install(monkeypatch)
        maps.stop(port=1)
        maps.stop(port=2)
        assert maps.threads == {} and clock.sleeps == [] and lines(setting, "error") == []


class TestCallbackAddress:
    @pytest.mark.parametrize("address", ["127.0.0.1", "127.0.0.9"])
    def test_loopback(self, address):
        assert K.TcpListenerBaseDriver._initCallbackIp(address) == "127.0.0.1"

    def test_errors_propagate_and_close_the_socket(self, monkeypatch):
        made = []
        real = socket.socket

        class Recording(real):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, **kwargs)
                made.append(self)
        monkeypatch.setattr(socket, "socket", Recording)
        with pytest.raises((ValueError, TypeError)):
            K.TcpListenerBaseDriver._initCallbackIp("bad\x00name")
        assert made and made[0].fileno() == -1
