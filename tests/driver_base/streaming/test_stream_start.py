"""Stream start: arguments, the family's answer, the stream timer, counters,
and a start that fails part-way leaving nothing behind."""

import datetime
import math
import threading

import pytest

from helpers.iodd import Iodd
from helpers.streaming import StreamingMaster, stream_env
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

B = K.IoddBaseDriver


@pytest.fixture
def env(monkeypatch):
    with stream_env(monkeypatch) as e:
        yield e


def names(master, *wanted):
    return [c[0] for c in master.calls if c[0] in wanted]


EVENTS = ("disableEventChecking", "enableEventChecking")


@pytest.mark.parametrize("sample", [0, -5, math.nan])
def test_sample_time_must_be_positive(env, sample, monkeypatch):
    refreshed = []
    monkeypatch.setattr(env.master, "_checkRefreshConnection", lambda: refreshed.append(1))
    with pytest.raises(ValueError, match=r"^Sample time should be > 0$"):
        env.master.streamProcessDataStart(0, sampleTimeMs=sample)
    assert refreshed == [] and names(env.master, "streamProcessDataStartCmd") == []


def test_started_stream_state(env):
    iodd = Iodd(pdIn=("Level", "UIntegerT"))
    env.master.streamProcessDataStart(1, sampleTimeMs=0.5, timedSampling=True, iodd=iodd,
                                      readNamedValues="names")
    m = env.master
    assert ("streamProcessDataStartCmd", 1, 0.5, True) in m.calls
    assert iodd.pdSelection == "default"                  # a selection was made
    assert m.isStreamingActive() and m.isStreamingActive(1) and not m.isStreamingActive(0)
    assert m._pdStartTime - m._pdInitialTime == datetime.timedelta(microseconds=500)
    assert (m._pdMaxNum, m._pdErrors, m._pdIodd, m._pdStreamReadNamedValues) == (0, 0, iodd, "names")
    assert m._pdSampleTimeMs == 0.5 and m._pdTimedReading is True
    timer, = env.clock.timers
    assert timer.name == "StreamTimer (Fake: '10.0.0.5', 1)" and timer.interval == 0.0005
    assert timer.started and timer.logger is env.logger
    assert names(m, *EVENTS) == ["disableEventChecking"]
    assert (B._numStreamingActive, B._numStreamPlottingActive) == (1, 0)


@pytest.mark.parametrize("answer, requested, interval, period, line", [
    ((-1, 100), 100, 0, 0.1, "period 0.1s, sampleTime 100ms, hw=False"),
    ((-1, 50), 100, 0, 0.05, "period 0.05s, sampleTime 50ms, hw=False"),
    ((0, 100), 100, 0, 0.2, "period 0.2s, sampleTime 100ms, hw=True"),
    ((0, 400), 400, 0, 0.2, "period 0.2s, sampleTime 400ms, hw=True"),
    ((0, 1000), 1000, 0, 0.5, "period 0.5s, sampleTime 1000ms, hw=True"),
    ((0, 1000), 1000, 0.1, 0.1, "period 0.1s, sampleTime 1000ms, hw=True"),
])
def test_timer_period_and_log_line(env, monkeypatch, answer, requested, interval, period, line):
    env.master.startAnswer = answer
    monkeypatch.setattr(env.master, "getStreamPdInterval", lambda: interval)
    env.master.streamProcessDataStart(0, sampleTimeMs=requested)
    assert env.clock.timers[0].interval == period
    assert env.logger.lines("info")[-1] == "Starting PD stream timer: 10.0.0.5 (" + line + ")"
    warnings = env.logger.lines("warning")
    if answer[1] != requested:
        assert warnings == ["Stream process data sample time set to 50 ms (requested: 100 ms)"]
    else:
        assert warnings == []


@pytest.mark.parametrize("requested, answer", [(100, 100.0), (0.7, 7 * 0.1), (2.3, 23 * 0.1)])
def test_granted_time_keeps_the_decimal(env, requested, answer):
    """A family's dt × 0.1 carries binary noise (0.7000000000000001); the stream does not."""
    env.master.startAnswer = (-1, answer)
    env.master.streamProcessDataStart(0, sampleTimeMs=requested)
    assert env.master._pdSampleTimeMs == requested
    assert env.logger.lines("warning") == []
    env.master.streamProcessDataStop()
    env.master.startAnswer = None                # through the family's own set-up check
    env.master.streamProcessDataStart(0, sampleTimeMs=requested, timedSampling=True)
    assert env.master._pdSampleTimeMs == requested


def test_function_or_method_as_file_name_is_the_callback(env):
    class Sink:
        def take(self, data):
            pass
    for function in (lambda data: None, Sink().take):
        env.master.streamProcessDataStart(0, function, sampleTimeMs=100)
        assert env.master._pdCallback == function and env.master._pdFile is None
        env.master.streamProcessDataStop()


@pytest.mark.parametrize("filename, kwargs, text", [
    (lambda d: None, {"callback": print}, "Callback is specified twice. Use only one of both options!"),
    (3, {"plot": True}, "Plot is specified twice. Use only one of both options!"),
    (len, {"plot": 1}, "Plot is specified twice. Use only one of both options!"),  # a built-in
])
def test_given_twice(env, filename, kwargs, text):
    with pytest.raises(ValueError) as caught:
        env.master.streamProcessDataStart(0, filename, sampleTimeMs=100, **kwargs)
    assert str(caught.value) == text
    assert not env.master.isStreamingActive()


@pytest.mark.parametrize("plot", [True, "value", 3])
def test_plot_needs_matplotlib(env, monkeypatch, tmp_path, plot):
    monkeypatch.setattr(K, "plt", None)
    path = tmp_path / "s.csv"
    with pytest.raises(P.HalvexException,
                       match=r"^Please install `matplotlib` library to use the plot functionality$"):
        env.master.streamProcessDataStart(0, str(path), plot=plot)
    assert not path.exists() and names(env.master, "streamProcessDataStartCmd") == []


@pytest.mark.parametrize("plot", [0, 0.0, False, "", []])
def test_false_plot_values_plot_nothing(env, plot):
    env.master.streamProcessDataStart(0, plot=plot)
    assert env.master._pdPlot == plot and type(env.master._pdPlot) is type(plot)
    assert B._numStreamPlottingActive == 0


def test_second_start_leaves_the_running_stream_alone(env, tmp_path):
    m = env.master
    m.streamProcessDataStart(0, str(tmp_path / "a.csv"), sampleTimeMs=100,
                             callback=lambda data: None)
    m.feed(b"\x01")
    env.clock.sleep(0.2)
    m._pdErrors = 2
    m._plotCategories["line"] = ["x"]
    before = {k: v for k, v in vars(m).items() if k.startswith(("_pd", "_plot"))}
    for port in (0, 1):
        with pytest.raises(P.HalvexException, match="^Process data streaming already running$"):
            m.streamProcessDataStart(port, str(tmp_path / "b.csv"), callback=print, plot=False)
    after = {k: v for k, v in vars(m).items() if k.startswith(("_pd", "_plot"))}
    assert after == before and all(after[k] is before[k] for k in before)
    assert m._plotCategories == {"line": ["x"]}
    assert not (tmp_path / "b.csv").exists()


def test_two_masters_stream_at_once(env):
    other = StreamingMaster(env.base, "10.0.0.6")
    other.connect(activatePorts=False)
    env.master.streamProcessDataStart(0)
    other.streamProcessDataStart(2)
    assert B._numStreamingActive == 2
    assert [t.name for t in env.clock.timers] == ["StreamTimer (Fake: '10.0.0.5', 0)",
                                                  "StreamTimer (Fake: '10.0.0.6', 2)"]
    other.streamProcessDataStop()
    assert B._numStreamingActive == 1


def test_device_driver_starts_on_its_port(env):
    from helpers.common_master import DeviceDriver
    device = DeviceDriver(env.master, 2)
    device.streamProcessDataStart(sampleTimeMs=200, timedSampling=True, dpi=80)
    assert env.master.isStreamingActive(2) and env.master._pdSampleTimeMs == 200
    assert device.streamProcessDataStop() is env.master.getStreamTable()


# ------------------------------------------------------------------ failed starts

class Boom(Exception):
    pass


def break_disable(env, monkeypatch):
    monkeypatch.setattr(env.master, "disableEventChecking", raiser)


def break_start_command(env, monkeypatch):
    env.master.startAnswer = Boom("no answer")


def refuse_start(env, monkeypatch):
    env.master.startAnswer = (26, 100)


def break_interval(env, monkeypatch):      # after the master accepted hardware streaming
    monkeypatch.setattr(env.master, "getStreamPdInterval", raiser)


def break_timer(env, monkeypatch):
    monkeypatch.setattr(P, "RepeatTimer", raiser)


def raiser(*args, **kwargs):
    raise Boom("broken")


@pytest.mark.parametrize("breaker, error, stop_commands, resumed", [
    (break_disable, Boom, 0, False),
    (break_start_command, Boom, 0, True),
    (refuse_start, P.DriverException, 0, True),
    (break_interval, Boom, 1, True),
    (break_timer, Boom, 1, True),
])
def test_failed_start_leaves_nothing_behind(env, tmp_path, breaker, error, stop_commands,
                                            resumed):
    first = tmp_path / "first.csv"
    with pytest.MonkeyPatch.context() as mp:
        breaker(env, mp)
        with pytest.raises(error):
            env.master.streamProcessDataStart(0, str(first), sampleTimeMs=100,
                                              timedSampling=False)
    m = env.master
    assert not m.isStreamingActive() and m._pdTimer is None
    assert m.stopCmds == stop_commands
    assert names(m, *EVENTS) == (["disableEventChecking", "enableEventChecking"] if resumed
                                 else [])
    assert m._pdFile is None and first.read_bytes() == b"time\tPD (bytes)\r\n"
    assert B._numStreamingActive == 0
    with pytest.raises(P.HalvexException, match="not started"):
        m.streamProcessDataStop()

    # A later start without a file writes into no earlier file.
    m.startAnswer = None
    m.streamProcessDataStart(0, sampleTimeMs=100, timedSampling=False)
    m.feed(b"\x01", b"\x02")
    env.clock.sleep(0.2)
    assert len(m.streamProcessDataStop()) == 2
    assert first.read_bytes() == b"time\tPD (bytes)\r\n"


def test_refused_start_text(env):
    env.master.startAnswer = (26, 100)
    with pytest.raises(P.DriverException) as caught:
        env.master.streamProcessDataStart(0)
    assert str(caught.value) == "Failed to start process data stream: code 0x1A"


def test_real_timer_thread(monkeypatch):
    """The stream timer is a thread named after the master; the stop ends it."""
    with stream_env(monkeypatch, clock=False) as env:
        env.master.script(0, [b"\x01"])
        env.master.streamProcessDataStart(0, sampleTimeMs=5, timedSampling=True)
        thread = env.master._pdTimer
        assert thread.name == "StreamTimer (Fake: '10.0.0.5', 0)" and thread in threading.enumerate()
        table = env.master.streamProcessDataStop(maxNumber=4)
        assert len(table) >= 4 and not thread.is_alive()
