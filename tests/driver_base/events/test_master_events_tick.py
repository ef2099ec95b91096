"""IoddMasterDriver: one pass of the event timer — reading, logging, callbacks, failures —
single passes called directly, and the real timer (0.1 s) over a scripted readEvent queue."""

import functools
import socket
import threading
import time

import pytest
import serial
import urllib3

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.events import (EventMode, EventSource, EventType, Recorder, drv_event,
                            stop_polling)
from helpers.halvex import Halvex
from helpers.iodd import Iodd
from helpers.masters import FakeBaseDriver, MasterSetting, SimpleMaster
from helpers.timeouts import bound

ADDR = "10.0.0.5"
TRIGGERED = ("debugPeriodic", f"Event callback triggered: {ADDR}")
IODD = Iodd(events={0x4210: ("Overtemp", "Device temperature over limit")})


def ev(n, code=0x4210):
    return drv_event(code=code, counter=n)


def read_log(port, n, name="", description=""):
    suffix = f": {description}" if description else ""
    return ("info", f"{ADDR} port {port}: Read event ('{name}', {0x4210}, 'WARNING', "
                    f"'APPEARED', 'DEVICE', {n}){suffix}")


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def base(setting):
    base = FakeBaseDriver()
    yield base
    base.close()


@pytest.fixture
def make(base, setting):
    made = []

    def make(period=0, ports=4, **options):
        m = SimpleMaster(base, ADDR, dict(options, eventCheckPeriod=period), ports=ports)
        m.connect()
        made.append(m)
        m.calls.clear()
        del setting.logger.records[:]
        return m

    yield make
    for m in made:
        stop_polling(m)


@pytest.fixture
def idle(make):
    """A connected master without event timer: its passes are run by the test."""
    return make()


@pytest.fixture
def polled(make):
    """A connected master whose event timer fires every 0.1 s."""
    return make(0.1)


def reads(m):
    return [c for c in m.calls if c[0] == "readEvent"]


class TestPass:
    def test_not_connected(self, base, setting):
        m = SimpleMaster(base, ADDR)
        del setting.logger.records[:]
        m.eventScript.append((1, ev(1), False))
        assert m._eventTimerCallback() is None
        assert setting.logger.records == [TRIGGERED]
        assert reads(m) == [] and m._eventTimerCbActive is False

    def test_nothing_waiting(self, idle, setting):
        idle._eventTimerCallback()
        assert reads(idle) == [("readEvent", None, 2.0)]
        assert setting.logger.records == [TRIGGERED]
        assert idle._eventCollections is None

    def test_drains_waiting_events(self, idle, setting):
        idle.eventScript += [(1, ev(1), False), (0, ev(2), True), (1, ev(3), False)]
        idle._eventTimerCallback()
        assert reads(idle) == [("readEvent", None, 2.0), ("readEvent", None, 0),
                               ("readEvent", None, 0)]
        assert [e for e in idle.getEventCollection()] == [
            (1, ev(1), False), (0, ev(2), True), (1, ev(3), False)]
        assert setting.logger.records == [TRIGGERED, read_log(1, 1), ("info", (
            f"{ADDR} port 0: Read event (' (pin2)', {0x4210}, 'WARNING', 'APPEARED', "
            "'DEVICE', 2)")), read_log(1, 3)]

    def test_event_with_a_time_text_is_named_and_kept(self, idle, setting):
        event = drv_event(0x1810, source=EventSource.MASTER, time="12:30", text="Hot")
        idle.eventScript.append((1, event, False))
        idle._eventTimerCallback()
        assert idle.getEventCollection(1) == [(event, False)]
        assert setting.logger.records == [TRIGGERED, ("info", (
            f"{ADDR} port 1: Read event ('Hot', {0x1810}, 'WARNING', 'APPEARED', 'MASTER', 1)"))]

    @pytest.mark.parametrize("option, value", [
        ("eventsAvailable", [False, False, False, False]),
        ("eventsAvailable", False),
        ("isSpeedSlow", True),
    ])
    def test_one_event_when_no_more_reported(self, idle, monkeypatch, option, value):
        if option == "isSpeedSlow":
            monkeypatch.setattr(idle, "isSpeedSlow", lambda: value)
        else:
            idle.eventsAvailable = value
        idle.eventScript += [(1, ev(1), False), (1, ev(2), False)]
        idle._eventTimerCallback()
        assert idle.getEventCollection(1) == [(ev(1), False)]
        assert len(reads(idle)) == 1

    @pytest.mark.parametrize("failure", [
        "read",
        "status",
    ])
    def test_failing_further_read_ends_the_pass(self, idle, setting, failure):
        if failure == "read":
            idle.eventScript += [(1, ev(1), False), ConnectionResetError("reset by peer"),
                                 (1, ev(3), False)]
        else:
            idle.eventScript += [(1, ev(1), False), (1, ev(3), False)]
            idle.eventsAvailable = ConnectionResetError("reset by peer")
        idle._eventTimerCallback()
        assert idle.getEventCollection(1) == [(ev(1), False)]
        assert setting.logger.lines("warning") == ["Failed to read event: reset by peer"]
        assert idle.eventScript == [(1, ev(3), False)]
        assert idle._nConnErr == 0 and not idle._eventTimerCbActive

    def test_error_leaving_the_pass(self, idle, setting, monkeypatch):
        def broken(*args):
            raise RuntimeError("logger gone")

        monkeypatch.setattr(setting.logger, "info", broken)
        idle.eventScript += [(1, ev(1), False), (1, ev(2), False)]
        with pytest.raises(RuntimeError, match="logger gone"):
            idle._eventTimerCallback()
        assert not idle._eventTimerCbActive and not idle._threadLock.locked()
        assert idle.eventScript == [(1, ev(2), False)]       # the rest stays unread

    def test_no_api_object(self, idle, monkeypatch):
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        with pytest.raises(AttributeError):
            idle._eventTimerCallback()
        assert not idle._eventTimerCbActive


def timeout_errors():
    return [
        socket.timeout("timed out"),
        TimeoutError("timed out"),
        urllib3.exceptions.ReadTimeoutError(None, "/halvex", "timed out"),
        urllib3.exceptions.ConnectTimeoutError("timed out"),
        urllib3.exceptions.MaxRetryError(None, "/halvex",
                                         urllib3.exceptions.ConnectTimeoutError("timed out")),
        serial.SerialTimeoutException("timed out"),
    ]


class TestFirstReadFailures:
    @pytest.mark.parametrize("error", timeout_errors(), ids=lambda e: type(e).__name__)
    def test_time_out(self, idle, setting, error):
        idle._nConnErr = 2
        idle.eventScript.append(error)
        idle._eventTimerCallback()
        assert setting.logger.records == [TRIGGERED, ("debug", f"Failed to read event: {error}")]
        assert idle._nConnErr == 2

    @pytest.mark.parametrize("connection_error, levels, counts", [
        (False, ["debug", "debug", "debug", "warning", "warning"], [1, 2, 3, 3, 3]),
        (True, ["debug"] * 5, [1, 2, 3, 4, 5]),
    ])
    def test_other_errors(self, idle, setting, connection_error, levels, counts):
        idle.connectionError = connection_error
        seen = []
        for _ in range(5):
            del setting.logger.records[:]
            idle.eventScript.append(P.CommException("link down"))
            idle._eventTimerCallback()
            assert setting.logger.records[1][1] == "Failed to read event: link down"
            seen.append((setting.logger.records[1][0], idle._nConnErr))
        assert seen == list(zip(levels, counts))
        idle._eventTimerCallback()                 # a successful first read
        assert idle._nConnErr == 0

    @pytest.mark.parametrize("result", [None, (1, 2), (1, 2, 3, 4), 7])
    def test_malformed_answer(self, idle, setting, result):
        idle.eventScript.append(lambda: result)
        idle._eventTimerCallback()
        assert setting.logger.records[1][0] == "debug"
        assert setting.logger.records[1][1].startswith("Failed to read event: ")
        assert idle._nConnErr == 1 and idle._eventCollections is None

    def test_trace_at_debug_level(self, idle, setting):
        setting.logger._logLevel = 9
        idle._nConnErr = 3
        idle.eventScript.append(P.CommException("link down"))
        idle._eventTimerCallback()
        level, text = setting.logger.records[1]
        assert level == "warning"
        assert text.startswith("Failed to read event: link down\nTraceback (most recent call last):")
        assert text.rstrip().endswith("CommException: link down")


class Holder:
    """The higher layer's object registered with a callback."""

    def __init__(self, connected=True, arguments=None):
        self.connected = connected
        self.arguments = arguments
        self.counts = []

    def _parseEvent(self, event, port, dioEvent, count):
        self.counts.append(count)
        if self.arguments is not None:
            return self.arguments, "extra"
        return (port, event[0], event[4], dioEvent, "a4", "a5", "a6"), "extra"


class Target:
    """Callbacks as members; each records what it got in `results`."""

    def __init__(self, results):
        self.results = results

    def six(self, a, b, c, d, e, f):
        self.results.append((a, b, c, d, e, f))

    def star(*args):
        args[0].results.append(args[1:])

    def __call__(self, *args):
        self.results.append(args)


class Unknown:
    """A callable whose parameters inspect cannot tell."""

    def __init__(self, results):
        self.results = results

    @property
    def __signature__(self):
        raise ValueError("no signature found")

    def __call__(self, *args):
        self.results.append(args)


def wrapped(results):
    def declared(a, b, c, d, e, f):
        pass

    @functools.wraps(declared)
    def record(*args, **kwargs):
        results.append(args)
    return record


ALL = (1, 0x4210, 1, False, "a4", "a5", "a6")


class TestCallbackArguments:
    @pytest.mark.parametrize("make_callback, count, received", [
        (lambda r: lambda a, b, c, d, e, f: r.append((a, b, c, d, e, f)), 6, ALL[:6]),
        (lambda r: lambda a, b, c, d, e, f, g: r.append((a, b, c, d, e, f, g)), 7, ALL),
        (lambda r: lambda *args: r.append(args), 1, ALL),
        (lambda r: lambda a, *rest, k=0, **kw: r.append((a,) + rest), 4, ALL),
        (lambda r: Target(r).six, 6, ALL[:6]),
        (lambda r: Target(r).star, 1, ALL),
        (lambda r: Target(r), 1, ALL),
        (wrapped, 6, ALL[:6]),
        (lambda r: functools.partial(lambda x, *a: r.append(a), 0), 1, ALL),
        (lambda r: Unknown(r), -1, ALL),
    ], ids=["six", "seven", "varargs", "mixed", "method-six", "method-star", "object",
            "wrapped-six", "partial", "unknown"])
    def test_parameter_count(self, idle, make_callback, count, received):
        results = []
        holder = Holder()
        idle.setEventCallback(1, make_callback(results), holder)
        idle.eventScript.append((1, ev(1), False))
        idle._eventTimerCallback()
        assert holder.counts == [count]
        assert results == [received]

    def test_arguments_that_are_not_a_tuple(self, idle):
        got = []
        idle.setEventCallback(None, lambda *a: got.append(a), Holder(arguments=["x", "y"]))
        idle.eventScript.append((1, ev(1), False))
        idle._eventTimerCallback()
        assert got == [(["x", "y"],)]

    @pytest.mark.parametrize("global_holder, port_holder, called", [
        (Holder(), Holder(), ["global", "port"]),
        (Holder(connected=False), Holder(), ["port"]),
        (None, Holder(), ["port"]),
        (Holder(), Holder(connected=False), ["global"]),
        (Holder(), None, ["global"]),
    ])
    def test_global_first_and_skipping(self, idle, global_holder, port_holder, called):
        rec = Recorder()
        idle.setEventCallback(None, rec.callback("global", 7), global_holder)
        idle.setEventCallback(2, rec.callback("port", 7), port_holder)
        idle.setEventCallback(1, rec.callback("other", 7), Holder())
        idle.eventScript.append((2, ev(1), False))
        idle._eventTimerCallback()
        assert rec.names() == called

    def test_connected_as_a_method(self, idle):
        class Device(Holder):
            def __init__(self):
                super().__init__()
                del self.connected
                self.state = False

            def connected(self):
                return self.state

        rec = Recorder()
        device = Device()
        idle.setEventCallback(1, rec.callback("cb", 7), device)
        idle.eventScript.append((1, ev(1), False))
        idle._eventTimerCallback()
        device.state = True
        idle.eventScript.append((1, ev(2), False))
        idle._eventTimerCallback()
        assert [args[2] for _, args, _ in rec.calls] == [2]


def test_callbacks_run_on_the_timer_thread_holding_the_lock(polled, setting):
    rec = Recorder()
    seen = []
    holder = Holder()
    polled.setEventCallback(None, rec.callback("global", 7), holder)
    polled.setEventCallback(3, lambda a, b, c, d, e, f: seen.append(
        (polled._threadLock.locked(), threading.current_thread())), holder)
    polled.eventScript += [(3, ev(1), False), (1, ev(2), False)]
    polled.waitDrained()
    assert rec.names() == ["global", "global"]
    assert [args[0] for _, args, _ in rec.calls] == [3, 1]
    assert rec.calls[0][2] is polled._eventTimer
    assert seen == [(True, polled._eventTimer)]
    assert holder.counts == [7, 6, 7]


def test_log_lines_through_the_timer(polled, setting):
    setting.registry.addConnectedDev((ADDR, 1), Halvex(iodd=IODD))
    polled.eventScript += [(1, ev(3), False), (2, ev(4), False)]
    polled.waitDrained()
    lines = [r for r in setting.logger.records if r[0] == "info"]
    assert lines == [read_log(1, 3, "Overtemp", "Device temperature over limit"), read_log(2, 4)]
    assert TRIGGERED in setting.logger.records


class NamingFails:
    def _getEventNameDescr(self, code):
        raise KeyError(code)


def raising_callback(*args):
    raise ValueError("bad callback")


FAILURES = {
    "time-out": dict(script=[socket.timeout("timed out")],
                     debug=["Failed to read event: timed out"]),
    "other error": dict(script=[P.CommException("link down")],
                        debug=["Failed to read event: link down"]),
    "further read": dict(script=[(1, ev(1), False), ConnectionResetError("reset")],
                         warning=["Failed to read event: reset"] * 2,
                         stored=[(1, ev(1), False)], port_calls=1),
    "callback raising": dict(
        script=[(1, ev(1), False), (1, ev(2), False)], callback=raising_callback,
        warning=[f"{ADDR} port 1: Event callback raising_callback failed: Traceback"],
        stored=[(1, ev(1), False), (1, ev(2), False)], port_calls=2),
    "bad port": dict(
        script=[(7, ev(1), False), (-1, ev(2), False), (7, ev(3), False), ("x", ev(4), False)],
        warning=[f"Event out of range: {ADDR}, port 7, event ('', {0x4210}, 'WARNING', "
                 "'APPEARED', 'DEVICE', 1, '0:00:05.123 after startup')",
                 f"Event out of range: {ADDR}, port -1, event",
                 f"Event out of range: {ADDR}, port x, event"],
        port_calls=0),
    "naming": dict(
        script=[(1, ev(1), False), (1, ev(2), False)], naming=NamingFails(),
        warning=[f"{ADDR} port 1: Event (16912, <EventType.WARNING: 2>, "
                 "<EventMode.APPEARED: 3>, <EventSource.DEVICE: 0>, 1"],
        stored=[(1, ev(1), False), (1, ev(2), False)], port_calls=2),
}


@pytest.mark.parametrize("name", list(FAILURES))
def test_failures_leave_polling_alive(polled, setting, name):
    case = FAILURES[name]
    port_calls = []
    polled.setEventCallback(1, lambda a, b, c, d, e, f, g: port_calls.append(b), Holder())
    if "callback" in case:
        polled.setEventCallback(None, case["callback"], Holder())
    if "naming" in case:
        setting.registry.addConnectedDev((ADDR, 1), case["naming"])
    timer = polled._eventTimer
    polled.eventScript += case["script"]
    polled.waitDrained()
    polled.eventScript += case["script"]      # the same causes again: logged once
    polled.waitDrained()

    for level in ("debug", "warning"):
        lines = [t for t in setting.logger.lines(level) if "Starting" not in t]
        expected = case.get(level, [])
        if level == "debug":
            assert lines == expected * 2
        else:
            assert len(lines) == len(expected)
            for line, start in zip(lines, expected):
                assert line.startswith(start)
    assert polled.getEventCollection() == case.get("stored", []) * 2
    assert len(port_calls) == 2 * case.get("port_calls", 0)

    polled.eventScript.append((2, ev(9), False))    # polling goes on
    polled.waitDrained()
    assert polled.getEventCollection(2) == [(ev(9), False)]
    assert polled._eventTimer is timer and timer.is_alive()
    assert not polled._threadLock.locked()


def test_failing_callback_is_reported_again_once_replaced(idle, setting):
    idle.setEventCallback(None, raising_callback, Holder())
    for _ in range(2):
        idle.eventScript.append((1, ev(1), False))
        idle._eventTimerCallback()
    idle.setEventCallback(None, raising_callback, Holder())
    idle.eventScript.append((1, ev(1), False))
    idle._eventTimerCallback()
    assert len(setting.logger.lines("warning")) == 2


def test_disconnect_during_a_pass_ends_within_a_second(polled, monkeypatch):
    m = polled
    entered, release = threading.Event(), threading.Event()

    def held_read():
        entered.set()
        assert release.wait(5)
        return (1, ev(1), False)

    rest = [(1, ev(2), False), (1, ev(3), False)]
    m.eventScript += [held_read] + rest
    assert entered.wait(5)
    timer = m._eventTimer
    pauses = []

    def pause(seconds):          # the disconnect's wait for the pass, kept short
        pauses.append(seconds)
        threading.Event().wait(min(seconds, 0.05))

    monkeypatch.setattr(time, "sleep", pause)
    disconnecting = threading.Thread(target=m.disconnect)
    disconnecting.start()
    for _ in range(500):         # the timer is stopped while the pass reads
        if m._eventTimer is None:
            break
        threading.Event().wait(0.01)
    assert m._eventTimer is None and timer.cancelled
    started = time.monotonic()
    release.set()
    disconnecting.join(1.0)
    assert not disconnecting.is_alive()
    assert time.monotonic() - started < bound(1.0)
    timer.join(1.0)
    assert not timer.is_alive() and not m._eventTimerCbActive
    assert m.getEventCollection() == [(1, ev(1), False)]   # the event read is kept
    assert m.eventScript == rest                            # nothing read after the stop
    assert not m._connected and all(p == 0.01 for p in pauses)


def test_callback_calling_its_master_is_refused_not_deadlocked(polled, setting):
    answers = []

    def callback(*args):
        try:
            answers.append(polled.getEventCollection(1))
        except P.DriverException as e:
            answers.append(str(e))
            raise

    polled.setEventCallback(None, callback, Holder())
    polled.eventScript += [(1, ev(1), False), (1, ev(2), False)]
    polled.waitDrained()
    refused = ("Not allowed in an event callback of this master: the callback holds the "
               "master's lock.")
    assert answers == [refused, refused]
    warnings = setting.logger.lines("warning")
    assert len(warnings) == 1 and warnings[0].startswith(
        f"{ADDR} port 1: Event callback test_callback_calling_its_master_is_refused_not_"
        "deadlocked.<locals>.callback failed: Traceback")
    assert polled.getEventCollection(1) == [(ev(1), False), (ev(2), False)]   # other threads
    assert polled._eventCallbackThread is None
