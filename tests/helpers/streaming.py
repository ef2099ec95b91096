"""Process-data streaming doubles: a scripted master that streams, and stream
timers run by a fake clock.

``StreamHooks`` is a mix-in giving a master double the streaming hooks of a
master family: ``getStreamingSpec`` answers ``streamingSpec``, the start
command decides through ``_checkStreamSetup`` (its answer can be scripted in
``startAnswer``: a pair or an exception), hardware samples come from a
thread-safe queue (``feed``), the stop command queues an end marker that the
parse hook turns into None (setting ``_pdStreamEnd``). Timed reading reads
``readProcessData``, which answers the port's scripted samples (``script``:
one per read, then the last one again; an exception in it is raised) and,
given ``noLock``, checks that the caller holds one of the master's locks
(``reads`` counts the reads).
``StreamingMaster`` is ``ScriptedMaster`` with these hooks.

    setting = MasterSetting(monkeypatch)
    clock = TimerClock().install(monkeypatch)   # time.*, Pellisk.RepeatTimer
    master = StreamingMaster(FakeBaseDriver(), "10.0.0.5")
    master.connect(activatePorts=False)
    master.script(0, [b"\\x00\\x01", b"\\x00\\x02"])
    master.streamProcessDataStart(0, sampleTimeMs=100, timedSampling=True)
    clock.sleep(0.25)                          # two timer runs, two samples
    table = master.streamProcessDataStop()

``stream_env(monkeypatch)`` sets all of it up for one test (load-time class
state of ``IoddBaseDriver``, registry, statistics and API logger, the clock,
a base driver and a connected ``StreamingMaster`` on "10.0.0.5"); on leaving
it stops a stream still running and closes the base driver.

``FakeLine`` is a plot line without matplotlib (data, axes, figure, canvas,
each recording the calls a plot refresh makes); ``attach_plot(master,
entries)`` makes a running stream feed such lines as a plotted stream does.

``TimerClock`` is a ``FakeClock`` that also replaces ``Pellisk.RepeatTimer``:
the timers it makes (``ManualTimer``) start no thread; every sleep or advance
of the clock runs the timer functions that fell due, on the sleeping thread.
A function that raises an Exception ends its timer (``died``), as an escaping
exception ends a timer thread. ``clock.timers`` lists the timers made.
``LockedPauseClock`` runs them only in ``advance()``: the driver's own sleeps
(pauses under a master's lock) let time pass and run no timer.
"""

import collections
import contextlib
import math
import queue
import types

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.common_master import ScriptedMaster
from helpers.masters import FakeBaseDriver, MasterSetting

END = object()  # the end marker the stop command queues


class StreamHooks:
    streamingSpec = (4, 0.1, 10000, 0.4)   # hardware 0.4 ms .. 1 s in 0.1 ms, timed from 0.4 ms

    def _streamInit(self):
        if not hasattr(self, "streamBuffer"):
            self.streamBuffer = None
            self.startAnswer = None
            self.hwStreaming = False
            self.scripts = {}
            self.stopCmds = 0
            self.reads = 0

    # ------------------------------------------------------------ samples

    def script(self, port, samples):
        """Process data in of a port for timed reading: one per read, then the last again."""
        self._streamInit()
        self.scripts[port] = list(samples)

    def feed(self, *samples):
        """Hardware samples arriving from the master."""
        self._streamInit()
        if self.streamBuffer is None:
            self.clearStreamBuffer()
        for s in samples:
            self.streamBuffer.put(s)

    def readProcessData(self, ports, stat, noLock=False):
        self._streamInit()
        if noLock:
            held = self._threadLock.locked() or self._commThreadLock.locked()
            assert held, "noLock given without holding a lock of the master"
        else:
            self._threadLock.acquire()
        try:
            self._wire()
            self.reads += 1
            samples = self.scripts.get(ports)
            if samples:
                sample = samples.pop(0) if len(samples) > 1 else samples[0]
                if isinstance(sample, BaseException):
                    raise sample
                return sample
            return self.ports[ports].pdIn
        finally:
            if not noLock:
                self._threadLock.release()

    # ------------------------------------------------------------ hooks

    def getStreamingSpec(self):
        return self.streamingSpec

    def streamProcessDataStartCmd(self, port, sampleTimeMs=100, timedSampling=None):
        self._streamInit()
        self.calls.append(("streamProcessDataStartCmd", port, sampleTimeMs, timedSampling))
        if isinstance(self.startAnswer, BaseException):
            raise self.startAnswer
        if self.startAnswer is not None:
            return self.startAnswer
        minDt, scale, maxDt, minDtTimedMs = self.getStreamingSpec()
        dt, unit, timed = self._checkStreamSetup(sampleTimeMs, scale, minDt, maxDt,
                                                 minDtTimedMs, timedSampling)
        if timed:
            return -1, dt * unit
        self.clearStreamBuffer()
        self._pdStreamEnd = False
        self.hwStreaming = True
        return 0, dt * unit

    def clearStreamBuffer(self):
        self._streamInit()
        if self.streamBuffer is None:
            self.streamBuffer = queue.Queue()
        else:
            with self.streamBuffer.mutex:
                self.streamBuffer.queue.clear()

    def getStreamBuffer(self):
        return self.streamBuffer

    def _hasData(self):
        self._streamInit()
        return self.streamBuffer is not None and not self.streamBuffer.empty(), None

    def parseStreamProcessDataCmd(self, data, finish):
        try:
            sample = self.streamBuffer.get_nowait()
        except (queue.Empty, AttributeError):
            return None
        if sample is END:
            self._pdStreamEnd = True
            return None
        if isinstance(sample, BaseException):
            raise sample
        return sample

    def streamProcessDataStopCmd(self):
        self._streamInit()
        self.calls.append(("streamProcessDataStopCmd",))
        self.stopCmds += 1
        if self.hwStreaming:
            self.hwStreaming = False
            self.streamBuffer.put(END)


class StreamingMaster(StreamHooks, ScriptedMaster):
    """A scripted master of the family "Fake" that streams."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._streamInit()


class ManualTimer:
    """A RepeatTimer double: runs its function when the clock passes its time."""

    def __init__(self, clock, name, interval, function, logger=None, *args, **kwargs):
        self.clock = clock
        self.name, self.interval, self.function, self.logger = name, interval, function, logger
        self.args, self.kwargs = args, kwargs
        self.started = self.cancelled = False
        self.died = None
        self.runs = 0
        self.due = None

    def start(self):
        if self.started:
            raise RuntimeError("threads can only be started once")
        self.started = True
        self.due = self.clock.now + self.interval

    def cancel(self):
        self.cancelled = True

    def is_alive(self):
        return self.started and not self.cancelled and self.died is None

    @property
    def ident(self):
        """As a thread's: none until started."""
        return id(self) if self.started else None

    def run_due(self, now):
        while self.is_alive() and self.due <= now:
            self.due += self.interval
            self.runs += 1
            try:
                self.function(*self.args, **self.kwargs)
            except Exception as e:   # ends the timer, as it ends a timer thread
                self.died = e


class TimerClock(FakeClock):
    """A fake clock whose sleeps run the stream timers that fall due."""

    def __init__(self, start=1_700_000_000.0):
        super().__init__(start)
        self.timers = []
        self._firing = False

    def _fire(self):
        if self._firing:        # a timer function that sleeps runs no other timer
            return
        self._firing = True
        try:
            for timer in list(self.timers):
                timer.run_due(self.now)
        finally:
            self._firing = False

    def sleep(self, secs):
        super().sleep(secs)
        self._fire()

    def advance(self, secs):
        super().advance(secs)
        self._fire()

    def install(self, monkeypatch):
        """Replaces the clock and Pellisk.RepeatTimer by a class of timers
        run by this clock (a class, so isinstance checks keep working)."""
        super().install(monkeypatch)
        clock = self

        class ClockTimer(ManualTimer):
            def __init__(self, name, interval, function, logger=None, *args, **kwargs):
                super().__init__(clock, name, interval, function, logger, *args, **kwargs)
                clock.timers.append(self)

        monkeypatch.setattr(P, "RepeatTimer", ClockTimer)
        return self


class LockedPauseClock(TimerClock):
    """Time passes in the driver's pauses; timers run only in advance(). The driver's
    own pauses may happen while it (or another thread) holds a master's lock, where a
    timer run on the pausing thread could not take it."""

    def sleep(self, secs):
        FakeClock.sleep(self, secs)


@contextlib.contextmanager
def stream_env(monkeypatch, clock=True, **master):
    """(setting, clock, base, master) of one streaming test, as a namespace."""
    env = types.SimpleNamespace(setting=MasterSetting(monkeypatch))
    env.logger = env.setting.logger
    env.clock = TimerClock().install(monkeypatch) if clock else None
    env.base = FakeBaseDriver()
    try:
        env.master = StreamingMaster(env.base, "10.0.0.5", **master)
        env.master.connect(activatePorts=False)
        yield env
        if env.master._pdTimer is not None:
            env.master.streamProcessDataStop()
    finally:
        env.base.close()


class FakeCanvas:
    def __init__(self):
        self.calls = []

    def draw_idle(self):
        self.calls.append("draw_idle")

    def flush_events(self):
        self.calls.append("flush_events")


class FakeAxes:
    def __init__(self, figure):
        self.figure = figure
        self.calls = []

    def relim(self):
        self.calls.append(("relim",))

    def autoscale_view(self):
        self.calls.append(("autoscale_view",))

    def set_yticks(self, ticks):
        self.calls.append(("set_yticks", list(ticks)))

    def set_yticklabels(self, labels):
        self.calls.append(("set_yticklabels", list(labels)))


class FakeLine:
    """A plot line: its data, its axes and its figure with the canvas."""

    def __init__(self):
        self.figure = types.SimpleNamespace(canvas=FakeCanvas())
        self.axes = FakeAxes(self.figure)
        self.x, self.y = [math.nan], [math.nan]

    def get_xdata(self):
        return self.x

    def get_ydata(self):
        return self.y

    def set_data(self, x, y):
        self.x, self.y = list(x), list(y)


def attach_plot(master, *entries):
    """Makes the running stream of master feed plot entries [line, x, y(, row limit)]."""
    master._pdPlot = [list(e) for e in entries]
    for entry in master._pdPlot:
        master._plotQueues[entry[0]] = collections.deque()
    K.IoddBaseDriver._numStreamPlottingActive += 1
    return master._pdPlot
