"""ifm-IP push listener registry: event, timer and smob registrations sharing one
listener thread per listen address."""

import socket
import threading

import pytest

from velmora.base import Pellisk as P

from helpers.clock import FakeClock
from helpers.ifm_ip import IfmIpRig, pdin_adr
from helpers.net import free_port

A, B = "127.0.20.1", "127.0.20.2"
P0, P1 = pdin_adr(0), pdin_adr(1)


@pytest.fixture
def rig(monkeypatch):
    rig = IfmIpRig(monkeypatch)
    yield rig
    rig.close()


@pytest.fixture
def net():
    return ("127.0.0.1", free_port())


def thread(rig, net):
    return rig.base._eventListenerThreads.get(net)


class TestSharedThread:
    def test_one_thread_for_all_kinds_and_masters(self, rig, net):
        base = rig.base
        base._startEventListener(A, 0, net)
        first = thread(rig, net)
        base._startTimerListener(B, 1, [P0, P1], 100, net)
        base._startSmobListener(A, [2], 500, net)
        assert thread(rig, net) is first and first.is_alive() and not first.daemon
        assert base._getEventListenerAddrPorts(net) == [(A, 0)]
        assert base._getTimerListenerAddrAdrs(net) == [(B, 1, P0), (B, 1, P1)]
        assert base._getSmobListenerAddrPorts(net) == [(A, 2)]
        assert base._eventSubscribedPorts == {A: [0]}
        assert base._timerSubscribedPorts == {B: [P0, P1]}
        base._stopEventListener(A, 0, net)
        base._stopTimerListener(B, 1, [P0, P1], net)
        assert thread(rig, net) is first
        base._stopSmobListener(A, [2], net)
        assert thread(rig, net) is None and not first.is_alive()
        assert base._getEventListenerAddrPorts(net) == [] and base._eventSubscribedPorts == {A: []}
        assert "ifm stopped event listener at %s:%s" % net in rig.logger.lines("debug")

    def test_duplicates_need_as_many_removals(self, rig, net):
        base = rig.base
        base._startEventListener(A, 3, net)
        base._startEventListener(A, 3, net)
        assert base._getEventListenerAddrPorts(net) == [(A, 3), (A, 3)]
        base._stopEventListener(A, 3, net)
        assert base._hasEventSubscribedPort(A, 3) and thread(rig, net)
        base._stopEventListener(A, 3, net)
        assert not base._hasEventSubscribedPort(A, 3) and not thread(rig, net)

    def test_second_interface_gets_its_own_thread(self, rig, net):
        other = ("127.0.0.2", net[1])
        rig.base._startEventListener(A, 0, net)
        rig.base._startEventListener(B, 0, other)
        assert thread(rig, net) is not thread(rig, other)
        rig.base._stopEventListener(A, 0, net)
        assert thread(rig, other).is_alive()
        rig.base._stopEventListener(B, 0, other)

    def test_a_new_registration_after_the_stop_starts_a_new_thread(self, rig, net):
        rig.base._startEventListener(A, 0, net)
        first = thread(rig, net)
        rig.base._stopEventListener(A, 0, net)
        rig.base._startEventListener(A, 0, net)
        assert thread(rig, net) is not first and thread(rig, net).is_alive()
        rig.base._stopEventListener(A, 0, net)


class TestIntervals:
    def test_queries(self, rig, net):
        base = rig.base
        assert (base._getTimerListenerDtMs(1, A), base._getSmobListenerDtMs(A)) == (0, 0)
        base._startTimerListener(A, 1, [P0], 100, net)
        base._startTimerListener(A, 1, [P1], 200, net)      # the later interval replaces
        base._startTimerListener(A, 2, [P0], 0, net)
        base._startTimerListener(B, 0, [P0], 300, net)
        base._startSmobListener(A, [0], 700, net)
        assert base._getTimerListenerDtMs(1, A) == 200 and base._getSmobListenerDtMs(A) == 700
        assert base._getTimerActiveIndexes(A) == [1] and base._getTimerActiveIndexes(B) == [0]
        assert base._hasTimerSubscribedPort(A, P1) and not base._hasTimerSubscribedPort(A, 1)

    def test_intervals_outlive_registrations_while_the_thread_runs(self, rig, net):
        base = rig.base
        base._startEventListener(A, 0, net)
        base._startTimerListener(A, 1, [P0], 100, net)
        base._stopTimerListener(A, 1, [P0], net)
        assert base._getTimerActiveIndexes(A) == [1] and base._getTimerListenerDtMs(1, A) == 100
        base._stopEventListener(A, 0, net)                   # an event removal names none
        assert base._getTimerListenerDtMs(1, A) == 100

    def test_the_last_removal_takes_its_interval_with_the_thread(self, rig, net):
        base = rig.base
        base._startTimerListener(A, 2, [P0], 100, net)
        base._startSmobListener(A, [1], 600, net)
        base._stopTimerListener(A, 2, [P0], net)
        base._stopSmobListener(A, [1], net)
        assert base._getSmobListenerDtMs(A) == 0 and base._getTimerListenerDtMs(2, A) == 100

    def test_empty_lists_record_nothing(self, rig, net):
        rig.base._startTimerListener(A, 1, [], 100, net)
        rig.base._startSmobListener(A, [], 600, net)
        assert rig.base._getTimerListenerDtMs(1, A) == 0 and rig.base._getSmobListenerDtMs(A) == 0
        assert thread(rig, net) is None and rig.base._getTimerListenerAddrAdrs(net) is None


class TestErrors:
    @pytest.mark.parametrize("stop, text", [
        (lambda b, n: b._stopEventListener(A, 1, n), "event listener not started: "),
        (lambda b, n: b._stopTimerListener(A, 1, [P0], n), "timer listener not started: "),
        (lambda b, n: b._stopSmobListener(A, [1], n), "smob listener not started: "),
    ])
    def test_no_listener_at_the_address(self, rig, net, stop, text):
        with pytest.raises(P.DriverException, match=text + "127.0.0.1:%d$" % net[1]):
            stop(rig.base, net)

    @pytest.mark.parametrize("stop, text", [
        (lambda b, n: b._stopEventListener(A, 1, n), "event listener not active for %s port 1"),
        (lambda b, n: b._stopTimerListener(A, 1, [P1], n),
         "timer listener not active for %s port " + P1.replace("[", r"\[").replace("]", r"\]")),
        (lambda b, n: b._stopSmobListener(B, [0], n), "smob listener not active for %s port 0"),
    ], ids=["event", "timer", "smob-no-list"])
    def test_removal_of_a_registration_never_made(self, rig, net, stop, text):
        rig.base._startEventListener(A, 0, net)
        rig.base._startTimerListener(A, 1, [P0], 100, net)
        addr = B if "smob" in text else A
        with pytest.raises(P.DriverException, match=(text % addr) + ": 127.0.0.1:%d$" % net[1]):
            stop(rig.base, net)
        assert thread(rig, net).is_alive()
        rig.base._stopEventListener(A, 0, net)
        rig.base._stopTimerListener(A, 1, [P0], net)

    def test_failed_bind_takes_the_registration_back(self, rig, net, monkeypatch):
        clock = FakeClock().install(monkeypatch)
        with socket.socket() as holder:
            holder.bind(net)
            holder.listen(1)
            with pytest.raises(P.DriverException, match="^event listener not started: 127.0.0.1:"):
                rig.base._startEventListener(A, 0, net)
        assert clock.sleeps == [1.0] * 4
        assert rig.base._getEventListenerAddrPorts(net) == []
        assert rig.base._eventSubscribedPorts == {} and thread(rig, net) is None
        assert rig.logger.lines("error")[0].startswith(
            "ifm-IP failed to start event listener at 127.0.0.1:%d: " % net[1])


class TestListeningBeforeTheStartReturns:
    """A master pushes as soon as it is subscribed: the listener's socket listens when
    its start returns, however late its thread runs."""

    @pytest.fixture
    def late_thread(self, rig, monkeypatch):
        go = threading.Event()
        body = rig.base._eventListener

        def late(netAddr, sock):
            go.wait(5)
            return body(netAddr, sock)
        monkeypatch.setattr(rig.base, "_eventListener", late, raising=False)
        yield go
        go.set()

    def test_a_push_is_taken_in_before_the_thread_runs(self, rig, net, late_thread):
        rig.base._startEventListener("127.0.0.1", 0, net)
        sock = rig.base._listenerSockets[net]
        assert sock.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN) == 1
        with socket.create_connection(net, timeout=1):      # one attempt, no retry
            pass
        late_thread.set()
        rig.base._stopEventListener("127.0.0.1", 0, net)

    def test_a_socket_that_cannot_listen_takes_the_registration_back(self, rig, net,
                                                                     monkeypatch):
        def refuse(sock, backlog=None):
            raise OSError("cannot listen")
        monkeypatch.setattr(socket.socket, "listen", refuse)
        with pytest.raises(P.DriverException, match="^timer listener not started: 127.0.0.1:"):
            rig.base._startTimerListener(A, 1, [P0], 100, net)
        assert rig.base._getTimerListenerAddrAdrs(net) == []
        assert rig.base._timerSubscribedPorts == {A: []} and thread(rig, net) is None
        assert rig.base._getTimerListenerDtMs(1, A) == 0
