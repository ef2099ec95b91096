"""IoddMasterDriver: event collections with their arrival order and read positions, event
callbacks, event settings in one call, and the arrival order of buffered driver events.

Events reach the collections through the real event timer (0.1 s) from the master's
scripted readEvent queue."""

import threading
from collections import deque

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.events import drv_event, stop_polling
from helpers.masters import FakeBaseDriver, MasterSetting, SimpleMaster

M = K.IoddMasterDriver
ADDR = "10.0.0.5"

# Events by name: the letter is the port (A 1, B 3, C 0), the digit its number on that port.
PORTS = {"A": 1, "B": 3, "C": 0}


def ev(name):
    return drv_event(code=0x1800 + int(name[1:]), counter=int(name[1:]), text=name)


def entry(name, dio=False):
    return (ev(name), dio)


def triple(name):
    return (PORTS[name[0]], ev(name), False)


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def base(setting):
    base = FakeBaseDriver()
    yield base
    base.close()


@pytest.fixture
def make(base):
    """Connected four-port masters polled every 0.1 s; their timers stopped at the end."""
    made = []

    def make(sizes=10, period=0.1):
        m = SimpleMaster(base, ADDR, {"eventCheckPeriod": period, "eventCollectionSize": sizes})
        m.connect()
        made.append(m)
        return m

    yield make
    for m in made:
        stop_polling(m)


def feed(m, *names):
    """Lets the event timer read the named events, in order."""
    m.eventScript.extend((PORTS[n[0]], ev(n), False) for n in names)
    m.waitDrained()


class TestStoring:
    def test_arrival_order_over_ports(self, make):
        m = make()
        feed(m, "A1", "B1", "A2", "C1")
        assert m.getEventCollection() == [triple("A1"), triple("B1"), triple("A2"), triple("C1")]
        assert m.getEventCollection(1) == [entry("A1"), entry("A2")]
        assert m.getEventCollection(2) == []
        assert list(m.eventCollectionOrder) == [1, 3, 1, 0]
        assert m.eventCollectionFifo == [0, 0, 0, 0]
        assert m._eventCollections[2] is None

    def test_capacity_keeps_the_newest(self, make):
        m = make([10, 2, 10, 10])
        feed(m, "A1")
        assert m.popEventFifo(1) == triple("A1")
        feed(m, "B1", "A2", "A3")
        assert m.getEventCollection(1) == [entry("A2"), entry("A3")]
        assert list(m.eventCollectionOrder) == [3, 1, 1]
        assert m.eventCollectionFifo[1] == 0      # A1 was read, then dropped
        assert m.popEventFifo(1) == triple("A2")

    def test_port_without_capacity_collects_nothing(self, make):
        m = make([10, 0, 10, 10])
        calls = []
        m.setEventCallback(1, lambda *a: calls.append(a), HolderStub())
        feed(m, "A1", "B1")
        assert m.getEventCollection() == [triple("B1")]
        assert len(calls) == 1

    def test_dio_flag_is_stored(self, make):
        m = make()
        m.eventScript.append((1, ev("A1"), True))
        m.waitDrained()
        assert m.getEventCollection(1) == [entry("A1", True)]


class HolderStub:
    """The object registered with a callback: connected, builds the arguments."""
    connected = True

    def _parseEvent(self, event, port, dioEvent, count):
        return (port, event[0]), None


class TestPopEventFifo:
    @pytest.mark.parametrize("fed, pops", [
        ((), [(None, (None, None, None))]),
        (("A1", "B1", "A2"), [(None, triple("A1")), (None, triple("A2")), (None, triple("B1")),
                              (None, (None, None, None))]),
        (("A1", "B1", "A2"), [(3, triple("B1")), (None, triple("A1")), (3, (3, None, None)),
                              (None, triple("A2")), (None, (None, None, None))]),
        (("A1", "B1"), [(2, (2, None, None)), (0, (0, None, None)), (1, triple("A1"))]),
        (("B1", "C1", "B2"), [(0, triple("C1")), (None, triple("B1")), (None, triple("B2"))]),
    ])
    def test_table(self, make, fed, pops):
        m = make()
        if fed:
            feed(m, *fed)
        for port, result in pops:
            assert m.popEventFifo(port) == result
        if fed:
            assert len(m.getEventCollection()) == len(fed)   # entries stay stored

    def test_reading_does_not_move_positions(self, make):
        m = make()
        feed(m, "A1", "B1", "A2")
        m.getEventCollection()
        m.getEventCollection(1)
        assert m.popEventFifo() == triple("A1")


class TestClearEventCollection:
    @pytest.mark.parametrize("clear, collection, order, fifo", [
        (1, [triple("B1"), triple("B2")], [3, 3], [0, 0, 0, 1]),
        (3, [triple("A1"), triple("A2")], [1, 1], [0, 1, 0, 0]),
        (2, [triple("A1"), triple("B1"), triple("A2"), triple("B2")], [1, 3, 1, 3],
         [0, 1, 0, 1]),
        (None, [], [], None),
    ])
    def test_table(self, make, clear, collection, order, fifo):
        m = make([10, 3, 10, 2])
        feed(m, "A1", "B1", "A2", "B2")
        assert m.popEventFifo(1) == triple("A1") and m.popEventFifo(3) == triple("B1")
        m.clearEventCollection(clear)
        assert m.getEventCollection() == collection
        assert list(m.eventCollectionOrder) == order
        assert m.eventCollectionFifo == fifo
        if clear is not None:
            assert m._eventCollections[clear] in ([], None)

    def test_after_clearing_all_the_next_event_creates_them_again(self, make):
        m = make()
        feed(m, "A1")
        m.clearEventCollection()
        assert m._eventCollections is None and m.eventCollectionFifo is None
        assert m.popEventFifo() == (None, None, None)
        feed(m, "B1")
        assert m.getEventCollection() == [triple("B1")]
        assert m.eventCollectionFifo == [0, 0, 0, 0]

    def test_leaves_callbacks_sizes_and_the_timer(self, make):
        m = make([10, 3, 10, 2])
        m.setEventCallback(1, print, None)
        m._addEventOrder(2)
        timer = m._eventTimer
        feed(m, "A1")
        m.clearEventCollection()
        assert m.getEventCallback(1) is print and m._eventCollectionSizes == [10, 3, 10, 2]
        assert m._eventTimer is timer and list(m.eventOrder) == [2]


class TestCollectionSize:
    def test_default_for_every_port(self, make):
        m = make(period=0)
        assert [m.getEventCollectionSize(p) for p in (None, 0, 3, 9)] == [10, 10, 10, 10]

    @pytest.mark.parametrize("initial, port, size, stored", [
        (10, 2, 10, 10),
        (10, 2, 5, [10, 10, 5, 10]),
        (10, 2, 5.9, [10, 10, 5, 10]),
        (10, None, [3, 4], [3, 4]),
        (10, None, (3, 4.5, "5"), [3, 4, 5]),
        (10, None, 2.9, 2),
        (10, None, "7", 7),
        ([1, 2, 3, 4], 0, 9, [9, 2, 3, 4]),
        ([1, 2, 3, 4], 0, 1, [1, 2, 3, 4]),
        ((1, 2, 3, 4), 1, 7, [1, 7, 3, 4]),
    ])
    def test_set(self, make, initial, port, size, stored):
        m = make(initial, period=0)
        m.setEventCollectionSize(port, size)
        assert m._eventCollectionSizes == stored
        assert m.getEventCollectionSize() == stored

    @pytest.mark.parametrize("initial, port, size, error", [
        (10, None, "many", ValueError),
        (10, None, [1, "x"], ValueError),
        (10, 1, [1, 2], TypeError),
        (10, None, None, TypeError),
        (10, 4, 3, IndexError),
        ([1, 2], 3, 3, IndexError),
        (10, -1, 3, IndexError),
        (10, "1", 3, TypeError),
    ])
    def test_refused(self, make, initial, port, size, error):
        m = make(initial, period=0)
        with pytest.raises(error):
            m.setEventCollectionSize(port, size)
        assert m._eventCollectionSizes == initial
        assert not m._threadLock.locked()

    def test_stored_list_is_not_handed_out(self, make):
        m = make([1, 2, 3, 4], period=0)
        m.getEventCollectionSize().append(5)
        assert m._eventCollectionSizes == [1, 2, 3, 4]

    @pytest.mark.parametrize("port, size, kept, order, fifo", [
        # port 1 holds A1..A5 with three read, port 3 holds B1 and B2 with one read
        (1, 2, {1: ["A4", "A5"], 3: ["B1", "B2"]}, [3, 1, 3, 1], [0, 0, 0, 1]),
        (1, 0, {1: [], 3: ["B1", "B2"]}, [3, 3], [0, 0, 0, 1]),
        (1, 4, {1: ["A2", "A3", "A4", "A5"], 3: ["B1", "B2"]}, [3, 1, 1, 1, 3, 1],
         [0, 2, 0, 1]),
        (3, 1, {1: ["A1", "A2", "A3", "A4", "A5"], 3: ["B2"]}, [1, 1, 1, 1, 3, 1],
         [0, 3, 0, 0]),
        (3, 8, {1: ["A1", "A2", "A3", "A4", "A5"], 3: ["B1", "B2"]},
         [1, 3, 1, 1, 1, 3, 1], [0, 3, 0, 1]),
        (None, [5, 2, 5, 1], {1: ["A4", "A5"], 3: ["B2"]}, [1, 3, 1], [0, 0, 0, 0]),
        (None, 1, {1: ["A5"], 3: ["B2"]}, [3, 1], [0, 0, 0, 0]),
        (None, -3, {1: [], 3: []}, [], [0, 0, 0, 0]),
    ])
    def test_shrinking_trims(self, make, port, size, kept, order, fifo):
        m = make([10, 10, 10, 3])
        feed(m, "A1", "B1", "A2", "A3", "A4", "B2", "A5")
        for _ in range(3):
            m.popEventFifo(1)
        m.popEventFifo(3)
        m.setEventCollectionSize(port, size)
        for p, names in kept.items():
            assert m.getEventCollection(p) == [entry(n) for n in names]
        assert list(m.eventCollectionOrder) == order
        assert m.eventCollectionFifo == fifo

    def test_one_port_is_trimmed_to_its_own_capacity(self, make):
        m = make([10, 10, 10, 3])
        feed(m, "C1", "C2", "C3", "A1", "A2", "A3")
        m.setEventCollectionSize(1, 1)
        assert m._eventCollectionSizes == [10, 1, 10, 3]
        assert m.getEventCollection(0) == [entry(n) for n in ("C1", "C2", "C3")]
        assert m.getEventCollection(1) == [entry("A3")]

    def test_short_list_fails_at_the_first_port_without_capacity(self, make):
        m = make()
        feed(m, "C1", "C2", "A1", "A2")
        with pytest.raises(IndexError):
            m.setEventCollectionSize(None, [1, 1])
        assert m._eventCollectionSizes == [1, 1]
        assert m.getEventCollection() == [triple("C2"), triple("A2")]
        assert not m._threadLock.locked()


class TestCallbacks:
    def test_none_until_set(self, make):
        m = make(period=0)
        assert [m.getEventCallback(p) for p in (None, 0, 3)] == [None, None, None]

    def test_set_and_clear(self, make):
        m = make(period=0)
        holder = HolderStub()
        m.setEventCallback(2, print, holder)
        assert m._eventCallbacks == [None, None, (print, holder), None]
        assert m.getEventCallback(2) is print and m.getEventCallback(1) is None
        m.setEventCallback(2)
        assert m._eventCallbacks == [None, None, None, None]
        assert m.getEventCallback(2) is None

    def test_global_entry_is_not_checked(self, make):
        m = make(period=0)
        m.setEventCallback(None, 42, "obj")
        assert m._eventCallback == (42, "obj") and m.getEventCallback() == 42
        m.setEventCallback()
        assert m._eventCallback is None

    @pytest.mark.parametrize("port, callback, error, text", [
        (1, 42, TypeError, "^Not a callable$"),
        (4, print, IndexError, None),
        (-1, print, IndexError, None),
        ("1", print, TypeError, None),
    ])
    def test_refused(self, make, port, callback, error, text):
        m = make(period=0)
        with pytest.raises(error, match=text):
            m.setEventCallback(port, callback)
        assert m.getEventCallback() is None
        assert not m._threadLock.locked()

    def test_list_made_before_the_ports_were_counted(self, make):
        m = make(period=0)
        m.numPorts = 0
        with pytest.raises(IndexError):
            m._setEventCallback(0, print)
        assert m._eventCallbacks == []
        m.numPorts = 4
        m._setEventCallback(3, print)
        assert m._eventCallbacks == [None, None, None, (print, None)]


class TestUpdateEventSettings:
    def test_nothing_given_takes_no_lock(self, make):
        m = make()
        with m._threadLock:
            assert m.updateEventSettings(1, None, None, None, "ignored") is None

    def test_size_of_one_port(self, make):
        m = make(0, period=0.5)
        assert m._eventTimer is None
        m.updateEventSettings(1, None, 4, None, None)
        assert m._eventCollectionSizes == [0, 4, 0, 0] and m._eventTimer.is_alive()
        m.updateEventSettings(1, None, 0, None, None)
        assert m._eventTimer is None

    def test_all_in_one_call(self, make, setting):
        m = make(period=0.5)
        old = m._eventTimer
        holder = HolderStub()
        m.updateEventSettings(2, 0.2, 3, print, holder)
        assert m._eventCheckPeriod == 0.2 and m._eventTimer is not old
        assert m._eventTimer.interval == 0.2 and old.cancelled
        assert m._eventCollectionSizes == [10, 10, 3, 10]
        assert m._eventCallbacks[2] == (print, holder)

    def test_no_callback_keeps_the_callback(self, make):
        m = make(period=0)
        m.setEventCallback(1, print)
        m.updateEventSettings(1, None, 5, None, None)
        assert m.getEventCallback(1) is print

    def test_unsupported_period_changes_nothing(self, make, monkeypatch):
        m = make(period=0)
        monkeypatch.setattr(m, "getMinEventCheckPeriod", lambda: 0)
        with pytest.raises(P.NotSupportedError, match="Events not supported by this master"):
            m.updateEventSettings(1, 1.0, 4, print, None)
        assert m._eventCheckPeriod == 0 and m._eventCollectionSizes == 10
        assert m._eventCallbacks is None and not m._threadLock.locked()

    def test_failure_after_a_new_period_keeps_polling(self, make):
        m = make(period=0.5)
        old = m._eventTimer
        with pytest.raises(TypeError, match="Not a callable"):
            m.updateEventSettings(1, 0.3, 2, 42, None)
        assert m._eventCheckPeriod == 0.3 and m._eventCollectionSizes == [10, 2, 10, 10]
        assert old.cancelled and m._eventTimer.interval == 0.3 and m._eventTimer.is_alive()
        assert not m._threadLock.locked()


class TestEventOrder:
    @pytest.mark.parametrize("added, removed, results, left", [
        ([1, 0], [None], [1], [0]),
        ([1, 0, 0], [0], [0], [1, 0]),
        ([2, 1, 2], [2, None, None], [2, 1, 2], []),
    ])
    def test_table(self, make, added, removed, results, left):
        m = make(period=0)
        for port in added:
            m._addEventOrder(port)
        assert [m._removeEventOrder(p) for p in removed] == results
        assert m.eventOrder == deque(left)

    @pytest.mark.parametrize("added, port, error", [([], None, IndexError), ([1], 3, ValueError)])
    def test_nothing_to_remove(self, make, added, port, error):
        m = make(period=0)
        for p in added:
            m._addEventOrder(p)
        with pytest.raises(error):
            m._removeEventOrder(port)
        assert list(m.eventOrder) == added
