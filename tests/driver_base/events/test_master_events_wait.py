"""IoddMasterDriver: wait requests per port, their commands and results."""

import pytest

from velmora.base import _KorrinBase as K
from helpers.events import EventMode, EventSource, drv_event, stop_polling
from helpers.halvex import Halvex
from helpers.iodd import Iodd
from helpers.masters import FakeBaseDriver, MasterSetting, SimpleMaster

ADDR = "10.0.0.5"
GONE = drv_event(0x1800, mode=EventMode.DISAPPEARED, source=EventSource.PORT)
BACK = drv_event(0x1800, mode=EventMode.APPEARED, source=EventSource.PORT)
HOT = drv_event(0x4210)
DEVICE_IODD = Iodd(events={0x4210: ("Overtemp", "from the connected device")})
REQUEST_IODD = Iodd(events={0x4210: ("Overtemperature", "from the request")})


def parsed(name, event, description=""):
    code, type_, mode, source, counter, _, _ = event
    return ((name, code, str(type_) if type_ else None, str(mode), str(source), counter,
             "0:00:05.123 after startup"), description)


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
    made = []

    def make(period=0):
        m = SimpleMaster(base, ADDR, {"eventCheckPeriod": period})
        m.connect()
        made.append(m)
        return m

    yield make
    for m in made:
        stop_polling(m)


@pytest.fixture
def master(make):
    """A connected master without event timer."""
    return make()


def offer(m, port, event, dio=False):
    with m._threadLock:
        return m._processWaitEvent(port, event, dio)


class TestRequests:
    def test_pending_until_a_matching_event(self, master):
        master.registerWaitEvent(2, 0x1800, EventMode.APPEARED)
        assert offer(master, 2, GONE) == parsed("", GONE)
        assert master.getWaitEvent(2) == (0x1800, EventMode.APPEARED, None)
        assert master.getWaitEventRet(2) is None
        assert offer(master, 2, BACK) == parsed("", BACK)
        assert master.getWaitEvent(2) is None and master._waitEvents == {}
        assert master.getWaitEventRet(2) == parsed("", BACK)

    @pytest.mark.parametrize("criteria, event, match", [
        ((None, None, None), GONE, True),
        ((0x1800, None, None), GONE, True),
        ((0x1801, None, None), GONE, False),
        ((None, 2, 1), GONE, True),                                   # plain integers
        ((None, 3, None), GONE, False),
        ((0x4210, 3, 0), HOT, True),
        ((0x4210, EventMode.APPEARED, EventSource.MASTER), HOT, False),
        ((0x4210, None, EventSource.DEVICE), HOT, True),
    ])
    def test_criteria(self, master, criteria, event, match):
        master.registerWaitEvent(1, *criteria)
        offer(master, 1, event)
        assert (master.getWaitEvent(1) is None) == match
        assert (master.getWaitEventRet(1) is not None) == match

    def test_only_the_port_of_the_request(self, master):
        master.registerWaitEvent(1)
        offer(master, 2, GONE)
        assert master.getWaitEvent(1) == (None, None, None)

    def test_second_request_replaces_and_forgets_the_result(self, master):
        master.registerWaitEvent(0, 0x1800)
        offer(master, 0, BACK)
        assert master.getWaitEventRet(0) is not None
        master.registerWaitEvent(0, 0x4210, command=print)
        assert master.getWaitEventRet(0) is None
        assert master._waitEvents[0] == ((0x4210, None, None), (print, None, None), None)
        master.registerWaitEvent(0, 0x1801)
        assert master._waitEvents[0] == ((0x1801, None, None), None, None)

    def test_pop(self, master):
        master.registerWaitEvent(3, 0x1800)
        master.registerWaitEvent(1)
        offer(master, 1, GONE)
        assert master.popWaitEvent([3, 1, 0]) == [(0x1800, None, None), None, None]
        assert master._waitEvents == {}
        assert master.getWaitEventRet(1) == parsed("", GONE)     # a result stays
        assert master.popWaitEvent(3) is None

    def test_lists_and_single_ports(self, make):
        master = make(period=0.5)                # the timer reads; getWaitEvent does not
        master.registerWaitEvent(0, 5)
        master.registerWaitEvent((1, 2), 6)      # a tuple is one port
        assert master.getWaitEvent([0, 1]) == [(5, None, None), None]
        assert master.getWaitEvent(0) == (5, None, None)
        assert master.getWaitEvent((1, 2)) == (6, None, None)
        assert master.getWaitEventRet([0, 9]) == [None, None]
        assert master.getWaitEventRet(9) is None

    @pytest.mark.parametrize("request_iodd, connected, name, description", [
        (REQUEST_IODD, DEVICE_IODD, "Overtemperature", "from the request"),
        (None, DEVICE_IODD, "Overtemp", "from the connected device"),
        (None, None, "", ""),
    ])
    def test_naming(self, master, setting, request_iodd, connected, name, description):
        if connected:
            setting.registry.addConnectedDev((ADDR, 1), Halvex(iodd=connected))
        master.registerWaitEvent(1, 0x4210, iodd=request_iodd)
        assert offer(master, 1, HOT)[0][0] == name
        assert master.getWaitEventRet(1) == parsed(name, HOT, description)

    def test_connected_device_names_events_that_do_not_match(self, master, setting):
        setting.registry.addConnectedDev((ADDR, 1), Halvex(iodd=DEVICE_IODD))
        master.registerWaitEvent(1, 0x9999, iodd=REQUEST_IODD)
        assert offer(master, 1, HOT) == parsed("Overtemp", HOT, "from the connected device")

    def test_naming_failure_leaves_the_request_pending(self, master):
        class Broken:
            def _getEventNameDescr(self, code):
                raise KeyError(code)

        master.registerWaitEvent(1, 0x4210, iodd=Broken())
        with pytest.raises(KeyError):
            offer(master, 1, HOT)
        assert master.getWaitEvent(1) == (0x4210, None, None)
        assert master.getWaitEventRet(1) is None


class TestCommands:
    @pytest.mark.parametrize("requests, ports, result", [
        ({1: dict(command=lambda: 7)}, [0, 1], (True, [None, 7])),
        ({}, [0, 1], (False, [None, None])),
        ({0: dict()}, [0], (False, [None])),
        ({2: dict(command=lambda a, b: (a, b), args=(1, 2))}, [2], (True, [(1, 2)])),
        ({2: dict(command=lambda **kw: kw, args=[], kwargs={"x": 1})}, [2], (True, [{"x": 1}])),
        ({2: dict(command=lambda *a, **kw: (a, kw), args=[3], kwargs={})}, (2, 2),
         (True, [((3,), {}), ((3,), {})])),
        ({3: dict(command=lambda: 1)}, range(3, 5), (True, [1, None])),
    ])
    def test_table(self, master, requests, ports, result):
        for port, request in requests.items():
            master.registerWaitEvent(port, 0x1800, **request)
        assert master.execWaitEventCommand(ports) == result
        for port in requests:                         # the requests stay pending
            assert master.getWaitEvent(port) == (0x1800, None, None)

    def test_command_runs_without_the_lock(self, master):
        master.registerWaitEvent(1, command=lambda: master.getWaitEvent(1))
        assert master.execWaitEventCommand([1]) == (True, [(None, None, None)])

    def test_failing_command_ends_the_run(self, master):
        ran = []
        master.registerWaitEvent(0, command=lambda: 1 / 0)
        master.registerWaitEvent(1, command=lambda: ran.append(1))
        with pytest.raises(ZeroDivisionError):
            master.execWaitEventCommand([0, 1])
        assert ran == [] and master.getWaitEvent(0) == (None, None, None)
        assert not master._threadLock.locked()

    def test_single_port_is_refused(self, master):
        with pytest.raises(TypeError):
            master.execWaitEventCommand(1)


class TestReplacedMaps:
    """The maps of requests and results are instance state: replaced by a value that is
    no mapping, each operation fails as the same code in Python would."""

    @pytest.mark.parametrize("state, operation", [
        ("_waitEvents", lambda m: m.getWaitEvent(1)),
        ("_waitEvents", lambda m: m.getWaitEvent([0, 1])),
        ("_waitEvents", lambda m: m.popWaitEvent(1)),
        ("_waitEvents", lambda m: m.registerWaitEvent(2)),
        ("_waitEvents", lambda m: m.execWaitEventCommand([1])),
        ("_waitEvents", lambda m: offer(m, 1, GONE)),
        ("_waitEventRets", lambda m: m.getWaitEventRet(1)),
        ("_waitEventRets", lambda m: m.registerWaitEvent(2)),
        ("_waitEventRets", lambda m: offer(m, 1, GONE)),
    ], ids=["get", "get_list", "pop", "register", "command", "process",
            "result", "register_result", "process_result"])
    @pytest.mark.parametrize("replacement", [None, 42], ids=["none", "number"])
    def test_no_mapping(self, make, state, operation, replacement):
        master = make(period=0.5)             # getWaitEvent reads no events itself
        master.registerWaitEvent(1, command=print)
        setattr(master, state, replacement)
        with pytest.raises((TypeError, AttributeError)):
            operation(master)
        assert not master._threadLock.locked()


class TestReadingWithoutTimer:
    def reads(self, m):
        return [c for c in m.calls if c[0] == "readEvent"]

    def test_reads_one_event_per_pending_port(self, master, setting):
        master.ports[1].events += [(GONE, False), (BACK, False)]
        master.ports[3].events += [(HOT, True)]
        master.registerWaitEvent(1, 0x1800, EventMode.APPEARED)
        master.registerWaitEvent(2)
        master.calls.clear()
        assert master.getWaitEvent([1, 2, 3]) == [(0x1800, EventMode.APPEARED, None),
                                                 (None, None, None), None]
        assert self.reads(master) == [("readEvent", 1, 0), ("readEvent", 2, 0)]
        assert setting.logger.lines("info")[-1] == \
            "10.0.0.5 port 1: Read event ('', 6144, 'WARNING', 'DISAPPEARED', 'PORT', 1)"
        assert master.getWaitEvent(1) is None
        assert master.getWaitEventRet(1) == parsed("", BACK)
        assert master.ports[3].events == [(HOT, True)]
        assert master.getEventCollection() == []          # read only for the request

    def test_no_request_no_read(self, master):
        master.calls.clear()
        assert master.getWaitEvent(0) is None
        assert self.reads(master) == []

    def test_read_failure_ends_the_call(self, master):
        master.registerWaitEvent(1)
        master.eventScript.append(ConnectionError("gone"))
        with pytest.raises(ConnectionError):
            master.getWaitEvent(1)
        assert not master._threadLock.locked()
        assert master.getWaitEvent(1) == (None, None, None)

    def test_running_timer_reads_nothing(self, make):
        m = make(period=0.5)
        m.registerWaitEvent(1)
        m.ports[1].events.append((GONE, False))
        m.calls.clear()
        assert m.getWaitEvent(1) == (None, None, None)
        assert self.reads(m) == []


def test_wait_through_the_event_timer(make, setting):
    m = make(period=0.1)
    setting.registry.addConnectedDev((ADDR, 2), Halvex(iodd=DEVICE_IODD))
    m.registerWaitEvent(2, 0x4210, EventMode.APPEARED, EventSource.DEVICE,
                        command=lambda: m.eventScript.extend([(2, GONE, False), (1, HOT, False)]))
    executed, results = m.execWaitEventCommand([2])
    assert executed
    m.waitDrained()
    assert m.getWaitEvent(2) == (0x4210, EventMode.APPEARED, EventSource.DEVICE)
    m.eventScript.append((2, HOT, False))
    m.waitDrained()
    assert m.getWaitEvent(2) is None
    assert m.getWaitEventRet(2) == parsed("Overtemp", HOT, "from the connected device")
    assert [e for _, e, _ in m.getEventCollection()] == [GONE, HOT, HOT]
