"""Stream callbacks that call their master back, run by the fake clock: a stop or
a close from the stream's own callback ends the stream without waiting for
itself; from the callback of the samples a stop drains last, a stop finds the
stream ending and a close is refused at once."""

import threading

import pytest

from helpers.streaming import StreamHooks, StreamingMaster, stream_env
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

B = K.IoddBaseDriver
REFUSED = "Not allowed in a callback of master 10.0.0.5: the callback holds the master's lock."
MODES = {"timed": True, "hardware": False}

pytestmark = pytest.mark.timeout(20)


@pytest.fixture
def env(monkeypatch):
    def stop_cmd(self):
        # As the families that stream by hardware send it: an exchange on the wire.
        with self._commThreadLock:
            StreamHooks.streamProcessDataStopCmd(self)
    monkeypatch.setattr(StreamingMaster, "streamProcessDataStopCmd", stop_cmd)
    with stream_env(monkeypatch) as e:
        e.streaming = B._numStreamingActive
        yield e


def start(env, mode, callback):
    m = env.master
    m.script(0, [b"\x01", b"\x02", b"\x03", b"\x04", b"\x05"])
    m.streamProcessDataStart(0, sampleTimeMs=100, timedSampling=MODES[mode], callback=callback)
    return m


def periods(env, mode, n, interval):
    """n timer periods; two hardware samples arrive in each."""
    for _ in range(n):
        if mode == "hardware":
            env.master.feed(b"\x01", b"\x02")
        env.clock.sleep(interval)


def stopped(env):
    m = env.master
    assert m._pdTimer is None and not m.isStreamingActive()
    assert B._numStreamingActive == env.streaming
    assert not m._threadLock.locked() and not m._commThreadLock.locked()


@pytest.mark.parametrize("mode", MODES)
def test_stop_from_the_stream_callback(env, mode):
    m = env.master
    seen, stops = [], []

    def callback(data):
        seen.append((data["index"], m._commThreadLock.locked()))
        if len(seen) == 2:
            m.feed(b"\x09")           # arrives while the callback runs: never read
            stops.append(m.streamProcessDataStop())
    start(env, mode, callback)
    timer = m._pdTimer
    periods(env, mode, 4, timer.interval)
    rows = 2 if mode == "timed" else 4
    assert stops == [m.getStreamTable()] and len(stops[0]) == rows
    assert [locked for _, locked in seen] == [False, False]     # the wire handed back
    assert len(seen) == 2 and timer.cancelled and timer.runs == 2
    stopped(env)
    stop_cmds = [c for c in m.calls if c[0] == "streamProcessDataStopCmd"]
    assert len(stop_cmds) == (mode == "hardware")
    assert [c[0] for c in m.calls].count("enableEventChecking") == 1


@pytest.mark.parametrize("mode", MODES)
def test_close_from_the_stream_callback(env, mode):
    m = env.master
    closed = []

    def callback(data):
        if not closed:
            closed.append(env.base.close())
    start(env, mode, callback)
    periods(env, mode, 3, m._pdTimer.interval)
    assert closed == [None] and not env.base._active and not m.connected()
    stopped(env)


def test_callback_of_the_samples_a_stop_drains_last(env):
    m = env.master
    stopping, inside = threading.Event(), []

    def callback(data):
        if not stopping.is_set():
            return
        inside.append(m.streamProcessDataStop())
        try:
            env.base.close()
        except P.DriverException as e:
            inside.append(str(e))
        inside.append(m._threadLock.locked())
    start(env, "hardware", callback)
    periods(env, "hardware", 1, m._pdTimer.interval)
    m.feed(b"\x03", b"\x04")            # still waiting when the stop comes
    stopping.set()
    table = m.streamProcessDataStop()
    assert inside == [table, REFUSED, True] and len(table) == 4
    assert env.base._active and m.connected()
    stopped(env)
