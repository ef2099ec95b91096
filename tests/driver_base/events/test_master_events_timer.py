"""IoddMasterDriver: the event check period, when the event timer runs, and its start and stop."""

import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.events import drv_event, stop_polling
from helpers.masters import FakeBaseDriver, MasterSetting, SimpleMaster

M = K.IoddMasterDriver
ADDR = "10.0.0.5"
APP_ERROR = "Application error. Please send report to support team."
STARTED = f"Starting event checking timer: {ADDR}"
STOPPED = f"Stopped event checking timer: {ADDR}"


class HookedMaster(SimpleMaster):
    """Records the calls of the listener hooks."""

    def _startEventCallback(self):
        self.calls.append(("_startEventCallback",))

    def _stopEventCallback(self, disconnect=False):
        self.calls.append(("_stopEventCallback", disconnect))


class NoEventsMaster(SimpleMaster):
    @staticmethod
    def getMinEventCheckPeriod():
        return 0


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
    """Connected masters of a class, with options; their timers stopped at the end."""
    made = []

    def make(cls=HookedMaster, **options):
        m = cls(base, ADDR, options)
        m.connect()
        made.append(m)
        return m

    yield make
    for m in made:
        stop_polling(m)


def hooks(m):
    return [c for c in m.calls if c[0] in ("_startEventCallback", "_stopEventCallback")]


def timer_lines(setting):
    return [t for t in setting.logger.lines("info") if "event checking timer" in t]


class TestPeriod:
    @pytest.mark.parametrize("value, stored, warning", [
        (0.05, 0.1, "Increasing event check period 0.05 to 0.1s."),
        (0.1, 0.1, None),
        (2.0, 2.0, None),
        (0, 0, None),
        (-1, -1, None),
    ])
    def test_write(self, make, setting, value, stored, warning):
        m = make()
        m.eventCheckPeriod = value
        assert m.eventCheckPeriod == stored and m._eventCheckPeriod == stored
        warnings = setting.logger.lines("warning")
        assert warnings == ([warning] if warning else [])
        assert (m._eventTimer is not None) == (stored > 0)
        if stored > 0:
            assert m._eventTimer.interval == stored
        assert not m._threadLock.locked()

    def test_write_same_value_replaces_timer(self, make, setting):
        m = make(eventCheckPeriod=0.5)
        old = m._eventTimer
        m.calls.clear()
        del setting.logger.records[:]
        m.eventCheckPeriod = 0.5
        assert m._eventTimer is not old and m._eventTimer.is_alive()
        assert old.cancelled and old.finished.is_set()
        assert timer_lines(setting) == [STOPPED, STARTED]
        assert hooks(m) == [("_stopEventCallback", False), ("_startEventCallback",)]
        old.join(5)
        assert not old.is_alive()

    def test_write_zero_stops_polling(self, make, setting):
        m = make()
        old = m._eventTimer
        del setting.logger.records[:]
        m.eventCheckPeriod = 0
        assert m._eventTimer is None and old.cancelled
        assert timer_lines(setting) == [STOPPED]
        old.join(5)
        assert not old.is_alive()

    @pytest.mark.parametrize("value", [0, -1])
    def test_no_events_master_accepts_off(self, make, value):
        m = make(NoEventsMaster, eventCheckPeriod=2.0)
        assert m.eventCheckPeriod == 0 and m._eventTimer is None
        m.eventCheckPeriod = value
        assert m.eventCheckPeriod == value and m._eventTimer is None

    def test_no_events_master_refuses_polling(self, make):
        m = make(NoEventsMaster)
        with pytest.raises(P.NotSupportedError, match="^Events not supported by this master$"):
            m.eventCheckPeriod = 1
        assert m.eventCheckPeriod == 0 and m._eventTimer is None
        assert not m._threadLock.locked()

    # The timer waits its period on a threading event: a longer one would end
    # its thread with an OverflowError at the first wait.
    @pytest.mark.parametrize("value", [2**63, threading.TIMEOUT_MAX * 2, float("inf")])
    @pytest.mark.parametrize("how", ["property", "updateEventSettings", "option"])
    def test_period_the_timer_cannot_wait_is_refused(self, make, base, value, how):
        text = rf"^Event check period too long: {value} s \(at most {threading.TIMEOUT_MAX} s\)$"
        if how == "option":
            with pytest.raises(ValueError, match=text):
                HookedMaster(base, ADDR, {"eventCheckPeriod": value})
            return
        m = make(eventCheckPeriod=0.5)
        timer = m._eventTimer
        with pytest.raises(ValueError, match=text):
            if how == "property":
                m.eventCheckPeriod = value
            else:
                m.updateEventSettings(None, value, None, None, None)
        assert m.eventCheckPeriod == 0.5 and m._eventTimer is timer and timer.is_alive()
        assert not m._threadLock.locked()

    def test_longest_period_the_timer_can_wait(self, make):
        m = make()
        m.eventCheckPeriod = threading.TIMEOUT_MAX
        assert m._eventTimer.interval == threading.TIMEOUT_MAX
        threading.Event().wait(0.05)
        assert m._eventTimer.is_alive()

    def test_set_check_period_changes_nothing(self, make, setting):
        m = make(eventCheckPeriod=0.5)
        timer = m._eventTimer
        assert m._setEventCheckPeriod(0.01) == 0.1
        assert m._eventCheckPeriod == 0.5 and m._eventTimer is timer
        assert setting.logger.lines("warning") == ["Increasing event check period 0.01 to 0.1s."]


class TestEnabled:
    @pytest.mark.parametrize("period, sizes, port_callback, enabled", [
        (0.5, 10, None, True),
        (0.5, 0, None, False),
        (0.5, [0, 0, 3, 0], None, True),
        (0.5, [0, 0, 0, 0], None, False),
        (0.5, (0, 1), None, True),
        (0.5, 0, 2, True),
        (0, 10, 2, False),
        (-1, 10, None, False),
    ])
    def test_table(self, make, period, sizes, port_callback, enabled):
        m = make(eventCheckPeriod=0)
        m._eventCheckPeriod = period
        m._eventCollectionSizes = sizes
        if port_callback is not None:
            m._setEventCallback(port_callback, print, None)
        assert m._isEventCollectionEnabled() is enabled

    def test_global_callback_alone_starts_no_timer(self, make, setting):
        m = make(eventCollectionSize=0)
        assert m._eventTimer is None
        m.setEventCallback(None, print, None)
        assert m._eventTimer is None and STARTED not in timer_lines(setting)

    def test_settings_start_and_stop_the_timer(self, make, setting):
        m = make(eventCollectionSize=0)
        m.setEventCallback(1, print, None)
        timer = m._eventTimer
        assert timer.is_alive()
        m.setEventCollectionSize(None, 5)       # still wanted: the same timer runs on
        assert m._eventTimer is timer
        m.setEventCallback(1, None)
        m.setEventCollectionSize(None, 0)
        assert m._eventTimer is None and timer.cancelled
        assert timer_lines(setting) == [STARTED, STOPPED]


class TestStartStop:
    def test_timer(self, make, setting):
        m = make(eventCheckPeriod=0.3)
        t = m._eventTimer
        assert isinstance(t, P.RepeatTimer) and t.is_alive()
        assert t.name == "EventTimer (Fake: 10.0.0.5)"
        assert t.interval == 0.3
        assert t.function == m._eventTimerCallback
        assert t._logger is setting.logger
        assert timer_lines(setting) == [STARTED]
        assert hooks(m) == [("_startEventCallback",)]

    def test_stop_with_disconnect_flag(self, make, setting):
        m = make()
        with m._threadLock:
            m._stopEventTimer(True)
        assert m._eventTimer is None
        assert hooks(m)[-1] == ("_stopEventCallback", True)
        assert timer_lines(setting)[-1] == STOPPED

    def test_stop_without_timer_does_nothing(self, make, setting):
        m = make(eventCheckPeriod=0)
        m.calls.clear()
        with m._threadLock:
            m._stopEventTimer()
        assert hooks(m) == [] and timer_lines(setting) == []

    def test_setup_keeps_a_running_timer(self, make):
        m = make()
        timer = m._eventTimer
        with m._threadLock:
            m._setupEventTimer()
        assert m._eventTimer is timer

    def test_debug_mode_creates_a_timer_that_never_fires(self, base, make, setting):
        base.debugEventTimer = 1
        m = make(eventCheckPeriod=0.1)
        t = m._eventTimer
        assert t is not None and t.ident is None and not t.is_alive()
        assert timer_lines(setting) == [STARTED]
        assert hooks(m) == [("_startEventCallback",)]
        with m._threadLock:
            m._setupEventTimer()        # an unstarted timer counts as existing
        assert m._eventTimer is t
        with m._threadLock:
            m._stopEventTimer()
        assert m._eventTimer is None and t.cancelled
        assert timer_lines(setting) == [STARTED, STOPPED]

    def test_failing_cancel_clears_the_timer(self, make, setting):
        class Broken:
            ident = None

            def cancel(self):
                raise RuntimeError("cancel failed")

        m = make(eventCheckPeriod=0)
        m._eventTimer = Broken()
        m.calls.clear()
        with m._threadLock, pytest.raises(RuntimeError, match="cancel failed"):
            m._stopEventTimer()
        assert m._eventTimer is None
        assert hooks(m) == [] and timer_lines(setting) == []

    @pytest.mark.parametrize("call", [
        lambda m: m._setupEventTimer(),
        lambda m: m._stopEventTimer(),
        lambda m: m._checkLock(),
        lambda m: m._processWaitEvent(0, drv_event(), False),
    ])
    def test_lock_required(self, make, call):
        m = make()
        timer = m._eventTimer
        with pytest.raises(P.DriverException, match=f"^{APP_ERROR}$"):
            call(m)
        assert m._eventTimer is timer and timer.is_alive()

    def test_lock_held_by_another_thread_counts(self, make):
        m = make(eventCheckPeriod=0)
        holding, done = threading.Event(), threading.Event()

        def hold():
            with m._threadLock:
                holding.set()
                done.wait(5)

        t = threading.Thread(target=hold)
        t.start()
        try:
            assert holding.wait(5)
            assert m._checkLock() is None
        finally:
            done.set()
            t.join(5)


class TestEndedTimer:
    def test_timer_ended_by_an_error_is_set_up_again(self, make, setting, monkeypatch):
        failures = []
        monkeypatch.setattr(threading, "excepthook", failures.append)
        m = make(eventCheckPeriod=0.1)
        dead = m._eventTimer

        def broken():
            raise RuntimeError("link check failed")

        m.hasConnectionError = broken    # an error that leaves the pass ends the thread
        dead.join(5)
        assert not dead.is_alive() and m._eventTimer is dead
        assert [str(f.exc_value) for f in failures] == ["link check failed"]
        assert not m._eventTimerCbActive and not m._threadLock.locked()

        del m.hasConnectionError
        m.calls.clear()
        with m._threadLock:
            m._setupEventTimer()
        assert m._eventTimer is not dead and m._eventTimer.is_alive()
        assert timer_lines(setting)[-2:] == [STOPPED, STARTED]
        assert hooks(m) == [("_stopEventCallback", False), ("_startEventCallback",)]
        m.eventScript.append((2, drv_event(), False))
        m.waitDrained()
        assert m.getEventCollection(2) == [(drv_event(), False)]


@pytest.mark.parametrize("name, args", [
    ("readEvent", ()),
    ("getStatusEventAvailable", ()),
    ("getStatusPdInvalid", (0,)),
    ("disableEventChecking", ()),
    ("enableEventChecking", ()),
    ("getMasterEventDef", ()),
    ("getMasterEventName", (0x1800,)),
])
def test_abstract_event_operations(name, args):
    m = M.__new__(M)
    with pytest.raises(P.NotImplementedAbstract):
        getattr(m, name)(*args)


def test_base_hooks_and_master_codes():
    m = M.__new__(M)
    assert m._startEventCallback() is None and m._stopEventCallback(True) is None
    assert m.isMasterEventCode(0x1800) is False
