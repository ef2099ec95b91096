"""Stream timer runs and the stop: at once, after a count or a duration, the
waits and their bounds, the clean-up, and stops that meet each other."""

import contextlib
import gc
import math
import socket
import threading
import time
import types
import warnings

import pytest

from helpers.clock import FakeClock
from helpers.masters import MasterSetting
from helpers.net import loopback_bind
from helpers.streaming import stream_env
from helpers.turck import BASE_OPTIONS, FAMILY, MASTER_OPTIONS, TurckMaster, worker_address
from velmora.base import Pellisk as P
from velmora.base import _Korrin as KR
from velmora.base import _KorrinBase as K

B = K.IoddBaseDriver
NOT_STARTED = "^Process data streaming not started. Please start first.$"


@pytest.fixture
def env(monkeypatch):
    with stream_env(monkeypatch) as e:
        yield e


def names(master, *wanted):
    return [c[0] for c in master.calls if c[0] in wanted]


EVENTS = ("disableEventChecking", "enableEventChecking")


def start(env, sample=100, timed=True, **kwargs):
    env.master.streamProcessDataStart(0, sampleTimeMs=sample, timedSampling=timed, **kwargs)
    return env.master


# ------------------------------------------------------------------ stop time

@pytest.mark.parametrize("sample, rows, maxNumber, secs, pair", [
    (100, 0, 0, 2.5, (25, 2.5)),
    (100, 0, 0, 0.05, (1, 0.1)),          # at least one sample
    (100, 0, 10, 5, (10, 1.0)),
    (100, 0, 0, -1, (0, 0)),
    (100, 0, 0, math.nan, (0, 0)),        # not a duration
    (100, 12, 10, 0, (0, 0)),             # the table holds the count already
    (100, 5, 0, 2.5, (25, 2.5)),          # the whole count, not what is missing
    (0.7, 0, 0, 0.7, (1000, 0.7)),        # exact: not 999 from 700.0000000000001 / 0.7
    (0.7, 0, 3, 0, (3, 0.0021)),
])
def test_stop_time(env, sample, rows, maxNumber, secs, pair):
    m = start(env, sample)
    for _ in range(rows):
        m.getStreamTable().add_row([None, b""])
    assert m._streamProcessDataStopTime(None, maxNumber, secs) == pair
    assert m.streamProcessDataEstimatedTime(7, maxNumber, secs) == pair[1]


@pytest.mark.parametrize("maxNumber, secs", [(0, math.inf), (math.inf, 0)])
def test_endless_stop_time_is_refused(env, maxNumber, secs):
    start(env)
    with pytest.raises(ValueError):
        env.master.streamProcessDataStop(maxNumber=maxNumber, maxDurationSecs=secs)
    assert env.master.isStreamingActive()


@pytest.mark.parametrize("operation", ["streamProcessDataStop", "streamProcessDataEstimatedTime"])
def test_not_started(env, operation):
    with pytest.raises(P.HalvexException, match=NOT_STARTED):
        getattr(env.master, operation)()
    assert (B._numStreamingActive, names(env.master, *EVENTS)) == (0, [])


# ------------------------------------------------------------------ stopping

def test_stop_at_once(env, tmp_path):
    m = start(env, filename=str(tmp_path / "s.csv"))
    m.script(0, [b"\x01"])
    env.clock.sleep(0.3)
    file = m._pdFile
    sleeps = len(env.clock.sleeps)
    table = m.streamProcessDataStop()
    assert len(env.clock.sleeps) == sleeps                # no waiting
    assert table is m.getStreamTable() and len(table) == 3
    assert m._pdTimer is None and m._pdIodd is None and file.closed and m._pdFile is None
    assert B._numStreamingActive == 0 and env.clock.timers[0].cancelled
    assert names(m, *EVENTS) == ["disableEventChecking", "enableEventChecking"]
    assert env.logger.lines("info")[-1] == "Stopped PD stream timer: 10.0.0.5 (read 3 values)"
    with pytest.raises(P.HalvexException, match=NOT_STARTED):
        m.streamProcessDataStop()


@pytest.mark.parametrize("sample, timed, stop, rows, poll", [
    (100, True, {"maxNumber": 5}, 5, 0.2),
    (50, True, {"maxDurationSecs": 0.5}, 10, 0.1),
    (10, False, {"maxNumber": 30}, 30, 0.02),
    (100, True, {"maxNumber": 4, "maxDurationSecs": 10}, 4, 0.2),
])
def test_stop_after_count_or_duration(env, monkeypatch, sample, timed, stop, rows, poll):
    m = start(env, sample, timed)
    m.script(0, [bytes([n]) for n in range(100)])
    if not timed:                                  # the master sends one sample per sample time
        def producing_sleep(secs):
            m.feed(*[b"\x07"] * round(secs * 1000 / sample))
            env.clock.sleep(secs)
        monkeypatch.setattr(time, "sleep", producing_sleep)
    table = m.streamProcessDataStop(**stop)
    assert len(table) == rows and set(env.clock.sleeps) == {poll}
    assert not m.isStreamingActive()


@pytest.mark.parametrize("sample, poll, limit", [(1000, 0.2, 6.0), (10, 0.02, 0.45),
                                                 (50, 0.1, 0.45)])
def test_no_stream_data(env, sample, poll, limit):
    m = start(env, sample, timed=False)            # a master that sends nothing
    with pytest.raises(P.HalvexException, match="^No stream data found$"):
        m.streamProcessDataStop(maxNumber=3)
    assert set(env.clock.sleeps) == {poll}
    assert sum(env.clock.sleeps) == pytest.approx(limit, abs=poll)
    assert m._pdTimer is None and B._numStreamingActive == 0
    assert names(m, *EVENTS)[-1] == "enableEventChecking"


def test_samples_that_stop_coming_end_the_wait(env):
    m = start(env, 100)
    m.script(0, [b"\x01", b"\x02", P.CommException("device gone")])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(P.HalvexException) as caught:
            m.streamProcessDataStop(maxNumber=10)
    assert str(caught.value) == "Process data stream stopped delivering samples (2 of 10 received)"
    assert sum(env.clock.sleeps) < 1.5                   # bounded: about 0.6 s without samples
    assert m._pdTimer is None and B._numStreamingActive == 0
    assert m.streamProcessDataGetNumErrors() > 0 and len(m.getStreamTable()) == 2


def test_ended_timer_thread_ends_the_wait(env):
    """Warnings turned into errors end the timer thread at its first failed run."""
    m = start(env, 100)
    m.script(0, [b"\x01", P.CommException("device gone")])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(P.HalvexException, match=r"stopped delivering samples \(1 of 5"):
            m.streamProcessDataStop(maxNumber=5)
    assert isinstance(env.clock.timers[0].died, UserWarning)
    assert sum(env.clock.sleeps) < 0.5                   # at once, not after the stall limit
    assert not m._commThreadLock.locked()               # released on the way out


# ------------------------------------------------------------------ timer runs

class LockStub:
    def __init__(self, free=True):
        self.free = free
        self.acquires = []

    def acquire(self, blocking=True, timeout=-1):
        self.acquires.append((blocking, timeout))
        return self.free

    def release(self):
        pass

    def locked(self):
        return True


@pytest.mark.parametrize("sample, wait", [(100, 0.05), (5000, 1)])
def test_busy_wire_skips_a_run(env, sample, wait):
    m = start(env, sample)
    m._commThreadLock = LockStub(free=False)
    m._pdStreamTimerCallback()
    assert m._commThreadLock.acquires == [(True, wait)]
    assert env.logger.lines("warning") == ["PD stream (10.0.0.5): Failed to get lock"]
    assert m.streamProcessDataGetNumErrors() == 0 and len(m.getStreamTable()) == 0


def test_run_log_line(env):
    m = start(env, 100, timed=False)
    m._pdStreamTimerCallback()
    m.feed(b"\x01", b"\x02", b"\x03")
    m._pdStreamTimerCallback()
    assert env.logger.lines("debugPeriodic") == [
        "PD stream callback triggered: 10.0.0.5",
        "PD stream callback triggered: 10.0.0.5 (3 processed)"]


@contextlib.contextmanager
def warnings_inside(expected=None):
    """The warnings of the calls inside only (at least one of `expected`, if
    given): garbage of earlier tests in the process goes first, since a plot
    animation that was never drawn warns when it is collected."""
    gc.collect()
    if expected:
        with pytest.warns(expected) as caught:
            yield caught
    else:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            yield caught


@pytest.mark.parametrize("level, error_lines", [(3, 0), (9, 1)])
def test_failed_run_is_counted_and_warned(env, level, error_lines):
    env.logger._logLevel = level
    m = start(env, 100)
    m.script(0, [P.CommException("device gone")])
    with warnings_inside(UserWarning) as caught:
        m._pdStreamTimerCallback()
        m._pdStreamTimerCallback()
    assert m.streamProcessDataGetNumErrors() == 2 and not m._commThreadLock.locked()
    text = str(caught[0].message)
    assert text.startswith("Traceback (most recent call last):")
    assert "CommException: device gone" in text
    errors = env.logger.lines("error")
    assert len(errors) == 2 * error_lines
    if errors:
        # the error, then its traceback from the next line on
        assert errors[0].startswith("PD stream callback error: device gone\n"
                                    "Traceback (most recent call last):\n")
    m.streamProcessDataStop()
    assert m.streamProcessDataGetNumErrors() == 2            # readable after the stop


def read_cut_short(ended_by_library):
    """A timed read that ends with ConnectionAbortedError: woken in the one wait by a
    shut-down of its socket (a close, a disconnect, the exit), or raised by the link."""
    wait = pytest.importorskip("_tk_spike_wait")
    ours, peer = socket.socketpair()

    def read(*args):
        if not ended_by_library:
            raise ConnectionAbortedError(103, "Software caused connection abort")
        threading.Timer(0.05, wait.shut_down, (ours,)).start()
        return wait.recv(ours, 16)

    return read, (ours, peer)


@pytest.mark.parametrize("ended_by_library, failures", [(True, 0), (False, 1)])
def test_a_read_the_library_ended_is_no_failed_run(env, ended_by_library, failures):
    """A stream whose read a close or the exit cut short has ended, not failed."""
    m = start(env, 100)
    read, sockets = read_cut_short(ended_by_library)
    m.readStreamProcessData = read
    try:
        with warnings_inside() as caught:
            m._pdStreamTimerCallback()
    finally:
        for sock in sockets:
            sock.close()
    assert m.streamProcessDataGetNumErrors() == failures
    assert len([w for w in caught if issubclass(w.category, UserWarning)]) == failures
    assert not m._commThreadLock.locked()
    if not failures:
        assert any(line.startswith("PD stream (10.0.0.5): ended by a close: ")
                   for line in env.logger.lines("debug"))
    m.streamProcessDataStop()


def failing_read(*args):
    raise RuntimeError("plain failure")


def test_failed_run_texts_hold_the_frames_that_raised(env):
    env.logger._logLevel = 9
    m = start(env, 100)
    m.readStreamProcessData = failing_read          # raises without try/finally
    with warnings_inside(UserWarning) as caught:
        m._pdStreamTimerCallback()
    frame = 'in failing_read\n    raise RuntimeError("plain failure")\n'
    (error,) = env.logger.lines("error")
    for text in (str(caught[0].message), error):
        assert "Traceback (most recent call last):" in text and frame in text
        assert text.rstrip().endswith("RuntimeError: plain failure")


def test_run_stopped_while_waiting_for_the_wire_reads_nothing(env):
    m = start(env, 100)

    class StoppingLock(LockStub):
        released = False

        def acquire(self, blocking=True, timeout=-1):
            m._pdTimer = None                 # a stop ran meanwhile
            return True

        def release(self):
            self.released = True
    lock = m._commThreadLock = StoppingLock()
    m._pdStreamTimerCallback()
    assert m.reads == 0 and lock.released and m.streamProcessDataGetNumErrors() == 0


@pytest.mark.parametrize("replaced", ["stopped", "restarted"])
def test_run_outlasted_by_its_stream_drops_its_sample(env, tmp_path, monkeypatch, replaced):
    """A stop that did not wait for the run retired its timer during the read."""
    m = start(env, 100, filename=str(tmp_path / "s.csv"))
    m.script(0, [b"\x01"])
    env.clock.sleep(0.1)
    read = m.readProcessData

    def retiring_read(*args, **kwargs):
        m._pdTimer = None if replaced == "stopped" else object()
        return read(*args, **kwargs)
    monkeypatch.setattr(m, "readProcessData", retiring_read)
    timer, table = m._pdTimer, m.getStreamTable()
    m._pdStreamTimerCallback()
    m._pdFile.flush()
    assert len(table) == 1 and len(csv_rows(tmp_path / "s.csv")) == 1
    assert m.streamProcessDataGetNumErrors() == 0
    m._pdTimer = timer                    # the stream's own stop
    monkeypatch.setattr(m, "readProcessData", read)


# ------------------------------------------------------------------ hardware stop

class StubbornTimer:
    """A timer whose thread does not end in time."""

    def __init__(self, log, interval):
        self.log, self.interval = log, interval

    def cancel(self):
        self.log.append("cancel")

    def is_alive(self):
        return True


def test_hardware_stop_order(env, monkeypatch):
    m = start(env, 100, timed=False)
    log = []
    m.feed(b"\x01", b"\x02")
    real_timer = m._pdTimer
    real_timer.cancel()
    m._pdTimer = StubbornTimer(log, real_timer.interval)
    stop_cmd, read = m.streamProcessDataStopCmd, m.readStreamProcessData
    monkeypatch.setattr(m, "streamProcessDataStopCmd", lambda: (log.append("stop"), stop_cmd()))
    monkeypatch.setattr(m, "readStreamProcessData",
                        lambda finish=False: (log.append(("read", finish)), read(finish))[1])
    monkeypatch.setattr(time, "sleep", lambda s: log.append(("sleep", s)))
    table = m.streamProcessDataStop()
    # Waited for without _threadLock first, then again in the stop sequence.
    wait = [("sleep", 0.1)] * 10
    assert log == ["cancel"] + wait + ["cancel", "stop"] + wait + [("read", True)]
    assert len(table) == 2 and m.streamBuffer.empty()
    assert env.logger.lines("info")[-1] == "Stopped PD stream timer: 10.0.0.5 (read 2 values)"


def test_stop_timer_needs_the_lock(env):
    start(env)
    with pytest.raises(P.DriverException,
                       match="^Application error. Please send report to support team.$"):
        env.master._stopPdStreamTimer()
    assert env.master.isStreamingActive()


def test_stop_timer_without_timer_stops_hardware_streaming(env):
    env.master._pdTimedReading = False
    with env.master._threadLock:
        env.master._stopPdStreamTimer()
    assert env.master.stopCmds == 1


# ------------------------------------------------------------------ clean-up

class ClosedWindow:
    def after_cancel(self, ident):
        raise RuntimeError("application has been destroyed")


class Boom(Exception):
    pass


def test_every_cleanup_step_runs(env, tmp_path, monkeypatch):
    m = start(env, 100, timed=False, filename=str(tmp_path / "s.csv"))
    file = m._pdFile
    m._plotUpdateTimer = [ClosedWindow(), "after#7"]     # the plot window was closed
    m._pdPlot = [["line", "index", "value"]]             # counted as a plotted stream
    B._numStreamPlottingActive += 1
    m._plotQueues["line"] = ["pending"]

    def failing_stop():
        raise Boom("master gone")
    monkeypatch.setattr(m, "streamProcessDataStopCmd", failing_stop)
    with pytest.raises(Boom):                            # the first failure reaches the caller
        m.streamProcessDataStop()
    assert m._pdTimer is None and m._pdIodd is None and file.closed
    assert m._plotUpdateTimer is None and m._plotQueues == {}
    assert (B._numStreamingActive, B._numStreamPlottingActive) == (0, 0)
    assert names(m, *EVENTS) == ["disableEventChecking", "enableEventChecking"]
    assert not any("Stopped PD stream timer" in line for line in env.logger.lines("info"))


def test_closed_plot_window_alone(env):
    m = start(env, 100)
    m._plotUpdateTimer = [ClosedWindow(), "after#7"]
    with pytest.raises(RuntimeError, match="destroyed"):
        m.streamProcessDataStop()
    assert m._plotUpdateTimer is None and B._numStreamingActive == 0
    assert names(m, *EVENTS)[-1] == "enableEventChecking"


# ------------------------------------------------------------------ stops that meet

@pytest.mark.parametrize("other", ["stop", "disconnect"])
def test_two_stops_stop_once(env, monkeypatch, other):
    m = start(env, 100)
    m.script(0, [b"\x01"])
    env.clock.sleep(0.1)
    waiting, go = threading.Event(), threading.Event()

    def gui_sleep(secs):                  # the waiting stop parks here
        waiting.set()
        assert go.wait(10)
    monkeypatch.setattr(B, "sleep", staticmethod(gui_sleep))

    result = {}

    def user_stop():
        try:
            result["table"] = m.streamProcessDataStop(maxNumber=50)
        except BaseException as e:        # reported below
            result["error"] = e
    user = threading.Thread(target=user_stop)
    user.start()
    assert waiting.wait(10)
    if other == "stop":
        table = m.streamProcessDataStop()
    else:
        m.disconnect()
        table = m.getStreamTable()
        assert env.logger.lines("warning")[-1] == \
            "10.0.0.5: Disconnecting while streaming active. Stopping it."
    go.set()
    user.join(10)
    assert "error" not in result and result["table"] is table
    assert B._numStreamingActive == 0
    assert names(m, *EVENTS) == ["disableEventChecking", "enableEventChecking"]


def test_counting_rows_never_copies_the_table(env, monkeypatch):
    copies = []

    class CountingTable(P.ProcessDataStreamTable):
        @property
        def rows(self):
            copies.append(1)
            return super().rows
    monkeypatch.setattr(P, "ProcessDataStreamTable", CountingTable)
    m = start(env, 100, timed=False, callback=lambda data: None)
    m.feed(*[b"\x01"] * 5)
    env.clock.sleep(0.2)
    m.feed(*[b"\x02"] * 5)
    assert m.streamProcessDataEstimatedTime(maxNumber=20) == 2.0
    table = m.streamProcessDataStop(maxNumber=10)
    assert isinstance(table, CountingTable) and len(table) == 10 and copies == []


# ------------------------------------------------------------------ a run under way

@pytest.fixture
def turck(monkeypatch):
    """A Turck master driver on a loopback fake master, whose exchanges (a stream run's
    too) take the master's _threadLock; real stream timer threads, a fake clock."""
    loopback_bind(monkeypatch, worker_address())
    setting = MasterSetting(monkeypatch, families=(FAMILY,))
    FakeClock().install(monkeypatch)
    base = KR.TurckIpBaseDriver(None, dict(BASE_OPTIONS))
    try:
        with TurckMaster() as fake:
            master = base.getMaster(fake.host, MASTER_OPTIONS, connect=True)
            try:
                yield types.SimpleNamespace(master=master, fake=fake, logger=setting.logger)
            finally:
                master.disconnect(force=True)
    finally:
        base.close()


def csv_rows(path):
    return path.read_text().splitlines()[1:]


@pytest.mark.parametrize("filename", [True, False])
def test_stop_lets_the_run_under_way_finish(turck, tmp_path, monkeypatch, filename):
    """The stop waits for the timer thread without _threadLock, which the run's
    exchange takes: the run's sample is kept, nothing comes after the stop."""
    m = turck.master
    turck.fake.set_pd_in(0, [b"\x01\x02"])
    reached, go, written = threading.Event(), threading.Event(), threading.Event()
    get_stat, read = m._getStat, m.readStreamProcessData

    def gated_stat(port):                 # the run holds _commThreadLock here
        reached.set()
        assert go.wait(5)
        return get_stat(port)

    def reading(finish=False):
        try:
            return read(finish)
        finally:
            written.set()
    monkeypatch.setattr(m, "_getStat", gated_stat)
    monkeypatch.setattr(m, "readStreamProcessData", reading)
    path = tmp_path / "s.csv"
    with warnings_inside() as caught:
        m.streamProcessDataStart(0, str(path) if filename else None, 100)
        timer = m._pdTimer
        assert reached.wait(5)

        def stop_wait(secs):              # the stop waits for the timer thread
            go.set()
            written.wait(0.3)
        monkeypatch.setattr(time, "sleep", stop_wait)
        table = m.streamProcessDataStop()
        rows = len(table)
        timer.join(5)
    assert not timer.is_alive() and len(table) == rows == 1
    assert m.streamProcessDataGetNumErrors() == 0 and caught == []
    if filename:
        assert len(csv_rows(path)) == 1


def test_starts_and_stops_among_readers_lose_and_add_nothing(turck, tmp_path):
    """Two threads read the master while a stream starts and stops again and again:
    every sample of the table is in its file, none comes after the stop."""
    m = turck.master
    turck.fake.set_pd_in(0, [b"\x01\x02"])
    done, failures = threading.Event(), []

    def reader(port):
        while not done.is_set():
            try:
                m.readProcessData(port, None)
            except Exception as e:        # reported below
                failures.append(e)
    readers = [threading.Thread(target=reader, args=(p,), daemon=True) for p in (1, 2)]
    pause = threading.Event()
    # the collection first: a long one, GIL held, would time the readers out
    with warnings_inside() as caught:
        for r in readers:
            r.start()
        try:
            for cycle in range(25):
                path = tmp_path / f"s{cycle}.csv"
                m.streamProcessDataStart(0, str(path), 2)
                timer, table = m._pdTimer, m.getStreamTable()
                for _ in range(500):
                    if len(table) >= 1 + cycle % 3:
                        break
                    pause.wait(0.002)
                assert m.streamProcessDataStop() is table
                rows = len(table)
                timer.join(5)
                assert not timer.is_alive()
                assert len(table) == rows and len(csv_rows(path)) == rows, cycle
                assert m.streamProcessDataGetNumErrors() == 0, cycle
        finally:
            done.set()
            for r in readers:
                r.join(5)
    assert failures == [] and [str(w.message) for w in caught] == []
