"""RepeatTimer: period from call start to call start, overruns, cancel and errors."""

import datetime
import inspect
import threading
import time

import pytest

from helpers.child import run_child
from velmora.base import Pellisk as P

OVERRUN = "[09:14:03.2] DEBUG: WARNING: {} callback took longer than timer period: per {}s, dt {}s\n"


class Clock:
    """time.monotonic as the timer sees it."""

    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class Finished:
    """The timer's finished event: each wait passes on the clock at once.

    After `limit` waits that ran out the next wait reports the event set.
    """

    def __init__(self, clock, limit=None):
        self.clock, self.limit = clock, limit
        self.waits = []
        self.flag = False

    def wait(self, timeout):
        self.waits.append(timeout)
        if self.flag or (self.limit is not None and len(self.waits) > self.limit):
            return True
        self.clock.now += timeout
        return False

    def set(self):
        self.flag = True

    def is_set(self):
        return self.flag


class Work:
    """The timer's function: records its start time and takes `duration` on the clock."""

    def __init__(self, clock, duration=0.0, action=None):
        self.clock, self.duration, self.action = clock, duration, action
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((self.clock.now, args, kwargs, threading.current_thread()))
        self.clock.now += self.duration
        if self.action:
            self.action(len(self.calls))

    @property
    def starts(self):
        return [c[0] for c in self.calls]


@pytest.fixture
def clock(monkeypatch):
    c = Clock()
    monkeypatch.setattr(time, "monotonic", c)
    return c


@pytest.fixture
def frozen(monkeypatch):
    """Open debug lock and a frozen time of day for the overrun reports."""
    class Now:
        datetime = None

        @staticmethod
        def now():
            return datetime.datetime(2024, 5, 6, 9, 14, 3, 250000)

    Now.datetime = Now
    monkeypatch.setattr(P, "datetime", Now)
    monkeypatch.setattr(P.Logger, "_dev", b"\x5a\x0c")


def make(clock, interval, duration=0.0, limit=None, name="tm", logger=None, action=None):
    work = Work(clock, duration, action)
    timer = P.RepeatTimer(name, interval, work, logger)
    timer.finished = Finished(clock, limit)
    return timer, work


def test_construction():
    fn = print
    t = P.RepeatTimer("ev", 0.5, fn, None, 1, 2, k=3)
    assert isinstance(t, threading.Timer) and not t.is_alive()
    assert (t.name, t.interval, t.function, t.args, t.kwargs) == ("ev", 0.5, fn, (1, 2), {"k": 3})
    assert (t._logger, t.cancelled, t.finished.is_set()) == (None, False, False)
    assert t.daemon          # a timer never keeps the program from ending
    assert P.RepeatTimer.__doc__ == "Repeat timer class."
    assert str(inspect.signature(P.RepeatTimer)) == \
        "(name, interval, function, logger=None, *args, **kwargs)"


@pytest.mark.parametrize("name", ["", None])
def test_default_name(name):
    t = P.RepeatTimer(name, 1.0, print)
    assert t.name.startswith("Thread-")


def test_period_runs_from_call_start_to_call_start(clock):
    timer, work = make(clock, 0.5, duration=0.2, limit=4)
    timer.run()
    assert work.starts == pytest.approx([100.5, 101.0, 101.5, 102.0])
    assert timer.finished.waits == pytest.approx([0.5, 0.3, 0.3, 0.3, 0.3])


class LateFinished(Finished):
    """Each wait that runs out wakes the thread `late` seconds after its time."""

    late = 0.004

    def wait(self, timeout):
        ran_out = super().wait(timeout)
        if not ran_out:
            self.clock.now += self.late
        return ran_out


def test_late_wake_ups_shorten_the_next_wait(clock):
    # A thread woken late keeps the period on average instead of drifting.
    work = Work(clock, 0.2)
    timer = P.RepeatTimer("tm", 0.5, work)
    timer.finished = LateFinished(clock, 3)
    timer.run()
    assert timer.finished.waits == pytest.approx([0.5, 0.296, 0.296, 0.296])
    assert work.starts == pytest.approx([100.504, 101.004, 101.504])


def test_call_of_exactly_one_period_is_no_overrun(clock, frozen, capsys):
    timer, work = make(clock, 0.5, duration=0.5, limit=3, logger=P.Logger(10))
    timer.run()
    assert timer.finished.waits == [0.5, 0.0, 0.0, 0.0]
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("level, reported", [(None, False), (10, True), (9, False)])
def test_overrun(clock, frozen, capsys, level, reported):
    logger = None if level is None else P.Logger(level)
    timer, work = make(clock, 0.1, duration=0.3, limit=3, logger=logger)
    timer.run()
    assert timer.finished.waits == [0.1, 0.0001, 0.0001, 0.0001]
    assert work.starts == pytest.approx([100.1, 100.4001, 100.7002])
    expected = OVERRUN.format("tm", "0.1", "0.3000") * 3 if reported else ""
    assert capsys.readouterr().out == expected


def test_overrun_report_names_a_default_thread(clock, frozen, capsys):
    timer, work = make(clock, 0.1, duration=0.25, limit=1, name=None, logger=P.Logger(10))
    timer.run()
    assert capsys.readouterr().out == OVERRUN.format(timer.name, "0.1", "0.2500")


def test_arguments_and_thread(clock):
    work = Work(clock)
    timer = P.RepeatTimer("tm", 1, work, None, "a", 2, key=None)
    timer.finished = Finished(clock, limit=2)
    timer.start()
    timer.join(10)
    assert not timer.is_alive()
    assert [c[1:] for c in work.calls] == [(("a", 2), {"key": None}, timer)] * 2


# What Python code may put into args and kwargs (threading.Timer keeps a list
# by default): the call is made as function(*args, **kwargs) makes it. In a
# child under PYTHONMALLOC=debug, where an unchecked one crashed the process.
CALL = """
import collections, json, types
from velmora.base import Pellisk as P
calls = []

def work(*args, **kwargs):
    calls.append([list(args), kwargs])
    timer.cancel()

timer = P.RepeatTimer("tm", 0.001, work)
timer.args, timer.kwargs = {args}, {kwargs}
try:
    timer.run()
    print(json.dumps(calls))
except TypeError as e:
    print(json.dumps(str(e)))
"""


@pytest.mark.parametrize("args, kwargs, result", [
    ("[1, 2]", "{}", [[[1, 2], {}]]),
    ("range(2)", "types.MappingProxyType({'k': 3})", [[[0, 1], {"k": 3}]]),
    ("(x for x in 'ab')", "collections.OrderedDict(k=1)", [[["a", "b"], {"k": 1}]]),
    ("()", "'text'", "work() argument after ** must be a mapping, not str"),
    ("()", "None", "work() argument after ** must be a mapping, not NoneType"),
    ("()", "[('k', 1)]", "work() argument after ** must be a mapping, not list"),
    ("()", "{1: 2}", "keywords must be strings"),
    ("5", "{}", "work() argument after * must be an iterable, not int"),
    ("None", "{}", "work() argument after * must be an iterable, not NoneType"),
])
def test_arguments_python_code_may_set(args, kwargs, result):
    code = CALL.format(args=args, kwargs=kwargs)
    assert run_child(code, env={"PYTHONMALLOC": "debug"}) == result


def test_cancel_before_start_makes_no_call(clock):
    timer, work = make(clock, 0.5)
    timer.cancel()
    timer.start()
    timer.join(10)
    assert not timer.is_alive() and work.calls == []
    assert timer.cancelled and timer.finished.is_set()


def test_cancel_before_the_first_period(clock):
    # A real event and a long period: cancel wakes the waiting thread.
    work = Work(clock)
    timer = P.RepeatTimer("tm", 3600, work)
    timer.start()
    timer.cancel()
    timer.join(10)
    assert not timer.is_alive() and work.calls == []


def test_cancel_from_within_the_function(clock):
    timer, work = make(clock, 0.5, duration=0.1, action=lambda n: timer.cancel())
    timer.start()
    timer.join(10)
    assert not timer.is_alive()
    assert len(work.calls) == 1 and timer.cancelled


def test_cancel_racing_with_an_elapsed_wait(clock):
    timer, work = make(clock, 0.5)

    def elapsed_while_cancelling(timeout):
        timer.cancelled = True  # cancel() got this far when the wait ran out
        return False

    timer.finished.wait = elapsed_while_cancelling
    timer.run()
    assert work.calls == []


def test_exception_ends_the_thread(clock, monkeypatch):
    hooked = []
    monkeypatch.setattr(threading, "excepthook", hooked.append)

    def fail_third(n):
        if n == 3:
            raise ValueError("third call")

    timer, work = make(clock, 0.5, action=fail_third)
    timer.start()
    timer.join(10)
    assert not timer.is_alive()
    assert len(work.calls) == 3 and not timer.finished.is_set()
    assert len(hooked) == 1 and hooked[0].thread is timer
    assert isinstance(hooked[0].exc_value, ValueError)


def test_failing_overrun_report_ends_the_thread(clock, monkeypatch):
    hooked = []
    monkeypatch.setattr(threading, "excepthook", hooked.append)

    class Broken:
        def debugPeriodic(self, *args):
            raise OSError("log closed")

    timer, work = make(clock, 0.1, duration=0.2, logger=Broken())
    timer.start()
    timer.join(10)
    assert len(work.calls) == 1 and isinstance(hooked[0].exc_value, OSError)
