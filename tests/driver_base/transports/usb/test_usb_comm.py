"""UsbCommDriver: one set of event buffers, status tables and a stream queue, kept on the
master itself."""

import queue
import threading

import pytest

from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock

EventMode = K.Korrin.EventMode
ADDRESS = "/dev/ttyACM0"


class Comm(K.UsbCommDriver):
    """The mix-in on an object standing for the master: ports, lock, event hook."""

    def __init__(self, numPorts=4):
        super().__init__()
        self.numPorts = numPorts
        self._threadLock = threading.Lock()
        self.checks = []

    def _checkUpdateEvents(self, address=None):
        # Called outside the lock: it may exchange frames under it.
        self.checks.append((address, self._threadLock.locked()))


def event(code, mode=EventMode.APPEARED):
    return (code, None, mode, None, 0, 0.0, None)


def parser(port=None, flag=False, code=0x1800, mode=EventMode.APPEARED):
    """A raw-event parser answering (event, instance, flag, port); port defaults to the caller's."""
    calls = []

    def parse(ret, callerPort, address, eventCounters):
        calls.append((ret, callerPort, address))
        return event(code, mode), "inst", flag, callerPort if port is None else port

    parse.calls = calls
    return parse


def tmg_frame(port, code, mode=0xC0, source=1):
    """A TMG event frame: header, port, then the record (instance, mode, type, -, source, code)."""
    return bytes([0xAA, 0x00, 0x02, 0x04, port, 0x01, mode, 0x30, 0x00, source,
                  code & 0xFF, code >> 8])


@pytest.fixture
def comm():
    return Comm()


class TestConstruction:
    def test_comm_driver_state_and_no_stream_queue(self, comm):
        assert (comm.events, comm.eventCounters, comm.eventOrder, comm._eventBufferSize,
                comm._wrongDevice, comm._lostDevice, comm._pdStreamBuffer) == (
                    {}, {}, None, 10, {}, {}, None)
        assert comm.getStreamBuffer() is None


class TestStreamQueue:
    def test_first_clear_makes_an_unbounded_queue(self, comm):
        comm.clearStreamBuffer()
        q = comm.getStreamBuffer()
        assert isinstance(q, queue.Queue) and q.maxsize == 0 and q.empty()

    def test_later_clears_empty_the_same_queue(self, comm):
        comm.clearStreamBuffer()
        held = comm.getStreamBuffer()
        for i in range(5):
            held.put(i)
        comm.clearStreamBuffer()
        assert comm.getStreamBuffer() is held
        assert held.empty() and held.qsize() == 0
        held.put("next")
        assert held.get_nowait() == "next"

    def test_clear_waits_for_the_queue_mutex(self, comm):
        comm.clearStreamBuffer()
        q = comm.getStreamBuffer()
        q.put(1)
        done = threading.Event()
        with q.mutex:
            t = threading.Thread(target=lambda: (comm.clearStreamBuffer(), done.set()))
            t.start()
            assert not done.wait(0.05)
            assert list(q.queue) == [1]
        t.join(5)
        assert done.is_set() and q.empty()


class TestProcessEvent:
    def test_stores_under_the_parser_port_with_arrival_order(self, comm):
        parse = parser(port=3)
        ev = comm._processEvent(1, b"raw", ADDRESS, parse)
        assert ev == event(0x1800)
        assert parse.calls == [(b"raw", 1, ADDRESS)]
        assert list(comm.events[3]) == [ev] and 1 not in comm.events
        assert list(comm.eventOrder) == [3]

    def test_eleven_events_keep_ten_and_order_keeps_eleven(self, comm):
        for i in range(11):
            comm._processEvent(2, i, ADDRESS, lambda ret, *a: ((ret,), None, False, 2))
        assert [e[0] for e in comm.events[2]] == list(range(1, 11))
        assert list(comm.eventOrder) == [2] * 11

    def test_without_store_nothing_is_buffered_but_the_hook_runs(self, comm):
        comm._processEvent(0, b"x", ADDRESS, parser(flag=True, code=16), store=False)
        assert comm.events == {} and comm.eventOrder is None
        assert comm._lostDevice == {0: True}

    def test_an_existing_order_deque_is_kept(self, comm):
        order = K.deque([5])
        comm.eventOrder = order
        comm._processEvent(1, b"x", ADDRESS, parser())
        assert comm.eventOrder is order and list(order) == [5, 1]

    @pytest.mark.parametrize("hook", [None, False, 0, ""])
    def test_false_hook_selects_the_tmg_state_hook(self, comm, hook):
        comm._processEvent(1, b"x", ADDRESS, parser(flag=True, code=26), hook)
        assert comm._wrongDevice == {1: True} and comm._lostDevice == {1: False}

    def test_given_hook_gets_mode_code_instance_address_and_parser_port(self, comm):
        calls = []
        comm._processEvent(1, b"x", ADDRESS, parser(port=2, flag=True, code=0x6001),
                           lambda *a: calls.append(a))
        assert calls == [(EventMode.APPEARED, 0x6001, "inst", ADDRESS, 2)]

    def test_standard_hook_through_the_master_tables(self, comm):
        comm._processEvent(0, b"x", ADDRESS, parser(flag=True, code=0x6001),
                           comm._processUsbMasterStdEventsState)
        assert comm._wrongDevice == {0: True} and comm._lostDevice == {0: False}

    def test_parser_result_of_wrong_length_stores_nothing(self, comm):
        with pytest.raises(ValueError):
            comm._processEvent(1, b"x", ADDRESS, lambda *a: (event(1), None, False))
        assert comm.events == {} and list(comm.eventOrder) == []

    def test_failing_hook_stores_nothing(self, comm):
        def hook(*a):
            raise RuntimeError("hook")
        with pytest.raises(RuntimeError):
            comm._processEvent(1, b"x", ADDRESS, parser(flag=True), hook)
        assert comm.events == {}

    def test_tmg_frame_through_the_real_parser(self, comm, monkeypatch):
        FakeClock().install(monkeypatch)
        comm._processEventTmg(tmg_frame(2, 0x1800), ADDRESS)
        (ev,) = comm.events[2]
        assert (ev[0], ev[2]) == (0x1800, EventMode.APPEARED)
        assert list(comm.eventOrder) == [2] and comm.eventCounters == {2: 1}


class TestStateHooks:
    @pytest.mark.parametrize("hook, code, mode, wrong, lost", [
        ("Tmg", 26, EventMode.APPEARED, {1: True}, {1: False}),
        ("Tmg", 72, EventMode.DISAPPEARED, {1: False}, {}),
        ("Tmg", 16, EventMode.APPEARED, {}, {1: True}),
        ("Tmg", 36, EventMode.SINGLE_SHOT, {1: False}, {1: False}),
        ("Tmg", 99, EventMode.APPEARED, {}, {}),
        ("Std", 0x1802, EventMode.APPEARED, {1: True}, {1: False}),
        ("Std", 0x1800, EventMode.DISAPPEARED, {1: False}, {1: False}),
        ("Std", 0x1810, EventMode.APPEARED, {}, {}),
    ])
    def test_flags_of_this_master(self, comm, hook, code, mode, wrong, lost):
        result = getattr(comm, f"_processUsbMaster{hook}EventsState")(mode, code, 7, ADDRESS, 1)
        assert result is None
        assert (comm._wrongDevice, comm._lostDevice) == (wrong, lost)


class TestEventAvailable:
    def fill(self, comm, *ports):
        for port in ports:
            comm._processEvent(port, b"x", ADDRESS, parser())

    def test_list_and_single_port(self, comm):
        self.fill(comm, 1, 3)
        assert comm._getStatusEventAvailableFromBuffer() == [False, True, False, True]
        assert comm._getStatusEventAvailableFromBuffer(3) is True
        assert comm._getStatusEventAvailableFromBuffer(0) is False

    def test_emptied_deque_counts_as_no_event(self, comm):
        self.fill(comm, 1)
        comm.events[1].clear()
        assert comm._getStatusEventAvailableFromBuffer(1) is False

    def test_no_ports_gives_an_empty_list(self):
        assert Comm(numPorts=0)._getStatusEventAvailableFromBuffer() == []

    def test_port_beyond_the_count_only_when_asked_directly(self, comm):
        self.fill(comm, 6)
        assert comm._getStatusEventAvailableFromBuffer() == [False] * 4
        assert comm._getStatusEventAvailableFromBuffer(6) is True

    def test_update_hook_runs_first_without_the_lock(self, comm):
        comm._getStatusEventAvailableFromBuffer(0)
        assert comm.checks == [(None, False)]

    def test_reads_under_the_lock(self, comm):
        result = []
        read = comm._getStatusEventAvailableFromBuffer
        t = threading.Thread(target=lambda: result.append(read()))
        with comm._threadLock:
            t.start()
            t.join(0.05)
            assert result == []
        t.join(5)
        assert result == [[False] * 4]
