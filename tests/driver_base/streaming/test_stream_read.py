"""One streaming step: samples taken by timed reading or drained from the
master's stream, their time stamps, the data handed to the callback and to
the plot lines."""

import datetime

import pytest

from helpers.iodd import Iodd
from helpers.streaming import FakeLine, attach_plot, stream_env
from velmora.base import Pellisk as P

PERIOD = datetime.timedelta(milliseconds=100)


@pytest.fixture
def env(monkeypatch):
    with stream_env(monkeypatch) as e:
        yield e


def start(env, timed, **kwargs):
    env.master.streamProcessDataStart(0, sampleTimeMs=100, timedSampling=timed, **kwargs)
    return env.master


def step(master, finish=False):
    """One streaming step as the timer runs it, holding the wire lock."""
    with master._commThreadLock:
        return master.readStreamProcessData(finish)


def test_timed_reading_records_one_sample_per_step_up_to_the_limit(env):
    master = start(env, True)
    master.script(0, [b"\x01", b"\x02", b"\x03"])
    assert [step(master) for _ in range(2)] == [1, 1]
    master._pdMaxNum = 2
    assert step(master) == 0 and master.reads == 3      # read, but not recorded
    assert len(master.getStreamTable()) == 2


@pytest.mark.parametrize("rows_before, limit, recorded", [(0, 0, 5), (3, 5, 2), (5, 5, 0)])
def test_hardware_step_drains_everything_waiting(env, rows_before, limit, recorded):
    master = start(env, False)
    master.feed(*[b"\x00"] * rows_before)
    step(master)
    master._pdMaxNum = limit
    master.feed(*[bytes([i]) for i in range(1, 6)])
    assert step(master) == recorded
    assert master.streamBuffer.empty()                    # the rest was read and dropped
    assert len(master.getStreamTable()) == rows_before + recorded


def test_parse_hook_without_a_sample_ends_the_step(env):
    master = start(env, False)
    master.feed(b"\x01", None, b"\x02")
    assert step(master) == 1
    assert master.streamBuffer.qsize() == 1


class OwnQueueMaster:
    """Parse hook reading a queue of its own: _hasData reports nothing waiting."""

    def __init__(self, master, samples):
        self.parsed = []
        master._hasData = lambda: (False, "token")

        def parse(data, finish):
            self.parsed.append((data, finish))
            return samples.pop(0) if samples else None
        master.parseStreamProcessDataCmd = parse


@pytest.mark.parametrize("finish, ended, recorded, parsed", [
    (True, False, 2, [("token", True)] * 3),   # asked until it answers None
    (True, True, 0, []),                       # the end flag ends a finishing step at once
    (False, False, 0, []),                     # nothing waiting ends an ordinary step
])
def test_finishing_step(env, finish, ended, recorded, parsed):
    master = start(env, False)
    own = OwnQueueMaster(master, [b"\x01", b"\x02"])
    master._pdStreamEnd = ended
    assert step(master, finish) == recorded
    assert own.parsed == parsed


def at(env, started, ms):
    """Sets the fake clock to ms after the stream start, running no timer."""
    env.clock.now = started + ms / 1000


def after_start(master, stamps):
    return [round((s - master._pdInitialTime).total_seconds() * 1000, 3) for s in stamps]


@pytest.mark.parametrize("steps, expected", [
    # steps: (ms after the start when the step runs, samples waiting)
    ([(100.5, 1), (200.5, 1), (300.5, 1)], [100, 200, 300]),
    # a step finds nothing, the next two samples: a period apart, not the
    # next step's start and a moment later
    ([(100.5, 1), (199.9, 0), (301.4, 2), (400.5, 1)], [100, 200, 300, 400]),
    # no samples for a while: the first after the gap not before the
    # previous step ended
    ([(100.5, 1), (200.5, 0), (300.5, 0), (400.5, 1), (500.5, 1)], [100, 300.5, 400.5]),
    # more samples than periods have passed: none stamped after it was read
    ([(100, 3), (200.5, 1)], [100, 100, 100, 200]),
    ([(50, 1), (150, 1)], [50, 150]),
])
def test_hardware_time_stamps(env, steps, expected):
    started = env.clock.now
    master = start(env, False)
    assert master._pdStartTime - master._pdInitialTime == PERIOD
    for ms, waiting in steps:
        at(env, started, ms)
        master.feed(*[b"\x01"] * waiting)
        step(master)
        assert master._pdStartTime >= datetime.datetime.fromtimestamp(env.clock.now)
    assert after_start(master, [row[0] for row in master.getStreamTable().rows]) == expected


def test_hardware_step_that_fails_keeps_the_timeline(env):
    started = env.clock.now
    master = start(env, False)
    at(env, started, 100.5)
    master.feed(b"\x01", RuntimeError("parse"))
    with pytest.raises(RuntimeError):
        step(master)
    at(env, started, 200.5)
    master.feed(b"\x02")
    step(master)
    assert after_start(master, [row[0] for row in master.getStreamTable().rows]) == [100, 200]


def callback_kinds():
    got = []
    return got, {
        "three": lambda index, time, values: got.append((index, time, values)),
        "one": lambda data: got.append(data),
        "varargs": lambda *args: got.append(args[0]),
    }


@pytest.mark.parametrize("kind", ["three", "one", "varargs"])
@pytest.mark.parametrize("iodd", [None, Iodd(pdIn=[("Level", "UIntegerT"), ("Valid", "BooleanT")])])
def test_callback_arguments(env, kind, iodd):
    got, callbacks = callback_kinds()
    master = start(env, False, callback=callbacks[kind], iodd=iodd)
    master.feed(b"\x01\x00")
    step(master)
    master.feed(b"\x02\x01", b"\x03\x00")
    step(master)
    rows = master.getStreamTable().rows
    index, times = (2, 3), (rows[1][0], rows[2][0])             # the table's times
    decoded = ([{"Level": 2, "Valid": True}, {"Level": 3, "Valid": False}] if iodd
               else (b"\x02\x01", b"\x03\x00"))
    if kind == "three":
        assert got[1] == (index, times, decoded)
    else:
        expected = {"index": index, "time": times}
        if iodd:
            expected.update({"Level": (2, 3), "Valid": (True, False)})
        else:
            expected["value"] = decoded
        assert got[1] == expected
    assert len(got) == 2                                  # once per step with samples


def test_byte_arrays_are_plotted_as_integers(env, tmp_path):
    got = []
    path = tmp_path / "s.csv"
    master = start(env, False, filename=str(path), callback=lambda data: got.append(data))
    master.feed(bytearray(b"\x01\x02"), b"\x01\x02")
    step(master)
    assert got[0]["value"] == (0x0102, b"\x01\x02")       # immutable bytes stay bytes
    assert [row[1] for row in master.getStreamTable().rows] == [bytearray(b"\x01\x02"), b"\x01\x02"]
    master.streamProcessDataStop()
    assert path.read_text().splitlines()[1:] == ["\t01 02", "\t01 02"]


def test_record_keys_outside_the_table(env):
    """Without callback or plot the keys are not looked at; with one a stranger is an error."""
    iodd = Iodd(pdIn=[("Level", "UIntegerT"), ("Valid", "BooleanT")],
                decode=lambda raw: {"Level": 1, "Extra": 0})
    master = start(env, False, iodd=iodd)
    master.feed(b"\x00")
    assert step(master) == 1
    master._pdCallback = lambda data: None
    master.feed(b"\x00")
    with pytest.raises(KeyError, match="Extra"):
        step(master)


def test_plot_window_slides_by_the_new_samples(env):
    master = start(env, False, iodd=Iodd(pdIn=("Level", "UIntegerT")))
    line = FakeLine()
    attach_plot(master, [line, "index", "value", 3])
    windows = []
    for n in range(4):
        master.feed(bytes([2 * n]), bytes([2 * n + 1]))
        step(master)
        master._updatePlots()
        windows.append((list(line.x), list(line.y)))
    assert windows[0] == ([1, 2], [0, 1])
    assert windows[1] == ([2, 3, 4], [1, 2, 3])
    assert windows[3] == ([6, 7, 8], [5, 6, 7])
    assert line.axes.calls[-2:] == [("relim",), ("autoscale_view",)]
    assert "draw_idle" in line.figure.canvas.calls


def test_plot_without_refresh_keeps_one_pending_pair(env):
    master = start(env, False)
    line = FakeLine()
    attach_plot(master, [line, "index", "value"])
    for n in range(3):
        master.feed(bytes([n]))
        step(master)
    queue = master._plotQueues[line]
    assert len(queue) == 1 and list(queue[0][0]) == [1, 2, 3]
    assert master._plotDataAvail is True


def test_plot_x_axis_forms(env):
    master = start(env, False, iodd=Iodd(pdIn=("Level", "UIntegerT")))
    lines = [FakeLine() for _ in range(5)]
    attach_plot(master, [lines[0], "time", "value"], [lines[1], "seconds", "value"],
                [lines[2], "minutes", "index"], [lines[3], None, "value"],
                [lines[4], [10, 20, 30, 40], "value"])
    master.feed(b"\x05", b"\x06")
    step(master)
    master._updatePlots()
    stamps = [row[0] for row in master.getStreamTable().rows]
    since = [(s - master._pdInitialTime).total_seconds() for s in stamps]
    assert list(lines[0].x) == pytest.approx([s.timestamp() for s in stamps])
    assert list(lines[1].x) == pytest.approx(since) == list(lines[2].x)
    assert list(lines[2].y) == [1, 2]
    assert list(lines[3].x) == [1, 2] and list(lines[3].y) == [5, 6]
    assert list(lines[4].x) == [10, 20]


def test_text_values_become_categories(env):
    values = iter(["low", "high", "low", "high", "mid"])
    master = start(env, False, iodd=Iodd(pdIn=("State", "StringT"), decode=lambda raw: next(values)))
    line = FakeLine()
    attach_plot(master, [line, "index", "value"])
    master.feed(b"", b"", b"")
    step(master)
    master._updatePlots()
    assert list(line.y) == [0, 1, 0] and master._plotCategories[line] == ["low", "high"]
    master.feed(b"", b"")
    step(master)
    master._updatePlots()
    assert list(line.y) == [0, 1, 0, 1, 2]
    assert master._plotCategories[line] == ["low", "high", "mid"]
    assert ("set_yticks", [0, 1, 2]) in line.axes.calls
    assert ("set_yticklabels", ["low", "high", "mid"]) in line.axes.calls


class BusyLock:
    def __init__(self):
        self.waits = []

    def acquire(self, blocking=True, timeout=-1):
        self.waits.append(timeout)
        return False


def test_busy_plot_lock_drops_the_plot_data_only(env):
    got = []
    master = start(env, False, callback=lambda data: got.append(data))
    line = FakeLine()
    attach_plot(master, [line, "index", "value"])
    master._plotMutex = BusyLock()
    master.feed(b"\x01", b"\x02")
    assert step(master) == 2
    assert master._plotMutex.waits == [0.5]
    assert len(master.getStreamTable()) == 2 and got[0]["index"] == (1, 2)
    assert not master._plotQueues[line] and master._plotDataAvail is False
    assert env.logger.lines("debugSendRecv")[-1] == "Stream plot failed to get lock: 10.0.0.5"


def test_sample_log_lines(env):
    master = start(env, False)
    master.feed(b"\x01")
    step(master)
    assert env.logger.lines("debugSendRecv") == ["read stream PD for 10.0.0.5: b'\\x01'"]
    env.logger._logLevel = 3                      # a quiet logger is not even asked
    master.feed(b"\x02")
    step(master)
    assert len(env.logger.lines("debugSendRecv")) == 1


def test_failed_read_leaves_the_start_time(env):
    master = start(env, True)
    master.script(0, [P.CommException("gone")])
    before = master._pdStartTime
    with pytest.raises(P.CommException):
        step(master)
    assert master._pdStartTime is before
