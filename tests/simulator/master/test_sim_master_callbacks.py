"""Callbacks of the simulated master's timers that call the master back, on real
timer threads: a stream stopped from its own callback, the base driver closed
from a stream or an event callback, both from another thread while a callback
runs, and a program that ends after it."""

import json
import threading
import time

import pytest

from helpers.child import run_script
from helpers.conformance import CallbackHolder
from helpers.simulation import SimLab, sim_iodd
from helpers.timeouts import bound
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource
B = K.IoddBaseDriver
REFUSED = "Not allowed in a callback of master sim: the callback holds the master's lock."
IN_EVENT_CALLBACK = ("Not allowed in an event callback of this master: the callback holds the "
                     "master's lock.")
SETPOINT = (500).to_bytes(2, "big")
WAIT = 5.0            # bound of every wait for a callback or a thread
KINDS = ["timed", "hardware", "event"]

pytestmark = pytest.mark.timeout(30)


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0.1})
    lab.master.connect()
    iodd = sim_iodd()
    lab.dev = lab.device(1, iodd)
    assert lab.dev.connect(None, iodd) is True
    lab.streaming = B._numStreamingActive
    yield lab
    lab.close()


def start(lab, kind, callback):
    """The timer of this kind, started, whose callback is callback()."""
    master = lab.master
    if kind == "event":
        master.setEventCallback(1, lambda port, code: callback(), CallbackHolder())
        master.triggerEvent(1, 0x8C10, ET.WARNING, EM.APPEARED, ES.DEVICE, 0)
        return master._eventTimer
    master.streamProcessDataStart(1, None, 100, timedSampling=kind == "timed",
                                  callback=lambda data: callback())
    return master._pdTimer


def in_thread(fn):
    out = {}

    def run():
        try:
            out["result"] = fn()
        except Exception as e:  # noqa: BLE001 - the test judges it
            out["error"] = e

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread, out


def usable(lab):
    """Nothing is left taken: from another thread the master's wire lock is got,
    an event read (under its _threadLock) and a parameter read answer."""
    master = lab.master

    def use():
        assert master._commThreadLock.acquire(timeout=WAIT)
        master._commThreadLock.release()
        return master.readEvent(3), bytes(lab.dev.read(0x40))
    thread, out = in_thread(use)
    thread.join(WAIT)
    assert out == {"result": ((None, None, False), SETPOINT)}


def once(action):
    """A callback doing action() on its first call; what it gave, and when."""
    done, got = threading.Event(), []

    def callback():
        if done.is_set():
            return
        began = time.monotonic()
        try:
            got.append(action())
        except P.DriverException as e:
            got.append(str(e))
        got.append(time.monotonic() - began)
        done.set()
    return callback, done, got


@pytest.mark.parametrize("kind", ["timed", "hardware"])
def test_stream_stopped_from_its_callback(lab, kind):
    master = lab.master
    blocks = []
    stop, done, got = once(master.streamProcessDataStop)

    def callback():
        blocks.append(len(master.getStreamTable()))
        if len(blocks) == 2:
            stop()
    timer = start(lab, kind, callback)
    assert done.wait(WAIT)
    table, took = got
    assert took < bound(0.5)  # waits neither for itself nor for samples
    timer.join(WAIT)
    assert not timer.is_alive() and master._pdTimer is None
    assert table is master.getStreamTable() and len(table) == blocks[-1]
    threading.Event().wait(0.3)
    assert len(blocks) == 2 and len(table) == blocks[-1]      # the run was the last
    assert not master.isStreamingActive() and B._numStreamingActive == lab.streaming
    usable(lab)


@pytest.mark.parametrize("kind", KINDS)
def test_base_closed_from_a_callback(lab, kind):
    close, done, got = once(lab.base.close)
    timer = start(lab, kind, close)
    assert done.wait(WAIT)
    answer, took = got
    assert took < bound(0.5)
    if kind == "event":
        # The event callback holds the master's lock: refused, nothing changed.
        assert answer == REFUSED
        assert lab.base._active and lab.master.connected() and timer.is_alive()
        usable(lab)
        lab.base.close()
    else:
        assert answer is None and not lab.base._active and not lab.master.connected()
    timer.join(WAIT)
    assert not timer.is_alive() and B._numStreamingActive == lab.streaming


def test_event_callback_refused_what_would_wait_for_its_lock(lab):
    master = lab.master
    master.streamProcessDataStart(1, None, 100, timedSampling=True)
    actions = {
        "period": lambda: setattr(master, "eventCheckPeriod", 0),
        "trigger": lambda: master.triggerEvent(2, 0x8C10, ET.WARNING, EM.APPEARED, ES.DEVICE, 0),
        "stream stop": master.streamProcessDataStop,
    }
    tried = {name: once(action) for name, action in actions.items()}
    timer = start(lab, "event", lambda: [callback() for callback, _, _ in tried.values()])
    for name, (_, done, got) in tried.items():
        assert done.wait(WAIT)
        assert got[0] == (IN_EVENT_CALLBACK if name == "period" else REFUSED), name
        assert got[1] < 0.5
    assert master._eventTimer is timer and timer.is_alive()
    assert master.isStreamingActive()
    master.streamProcessDataStop()
    assert B._numStreamingActive == lab.streaming
    usable(lab)


def stop_of(lab, kind):
    if kind == "event":
        return lambda: setattr(lab.master, "eventCheckPeriod", 0)
    return lab.master.streamProcessDataStop


@pytest.mark.parametrize("action", ["stop", "close"])
@pytest.mark.parametrize("kind", KINDS)
def test_stop_or_close_from_another_thread_during_a_callback(lab, kind, action):
    entered, release = threading.Event(), threading.Event()

    def callback():
        entered.set()
        release.wait(WAIT)
    timer = start(lab, kind, callback)
    assert entered.wait(WAIT)
    thread, out = in_thread(stop_of(lab, kind) if action == "stop" else lab.base.close)
    threading.Event().wait(0.3)
    release.set()
    thread.join(WAIT)
    assert not thread.is_alive() and "error" not in out
    timer.join(WAIT)
    assert not timer.is_alive()
    if action == "stop":
        usable(lab)
    else:
        assert not lab.base._active and not lab.master.connected()


CHILD = """
import json, sys, threading
import velmora.base._Korrin
from velmora.base import Pellisk as P, _KorrinBase as K, _Mavvet as S

class Api:
    _logger = P.Logger(0)

class Holder:
    connected = True
    def _parseEvent(self, event, port, dioEvent, count):
        return (port, event[0]), None

P.CommonDriverManager.iodd = Api()
kind, action = sys.argv[1], sys.argv[2]
base = S.SimBaseDriver(options={"eventCheckPeriod": 0.1})
master = base.connect("sim")
done, got = threading.Event(), []

def act(*args):
    if done.is_set():
        return
    try:
        if action == "close":
            base.close()
        elif kind == "event":
            master.eventCheckPeriod = 0
        else:
            master.streamProcessDataStop()
        got.append("done")
    except P.DriverException as e:
        got.append(str(e))
    done.set()

if kind == "event":
    master.setEventCallback(1, act, Holder())
    master.triggerEvent(1, 0x8C10, K.Korrin.EventType.WARNING, K.Korrin.EventMode.APPEARED,
                        K.Korrin.EventSource.DEVICE, 0)
else:
    master.streamProcessDataStart(1, None, 100, timedSampling=kind == "timed", callback=act)
print(json.dumps([done.wait(10), got]))
"""


@pytest.mark.parametrize("kind, action, answer", [
    ("timed", "stop", "done"), ("hardware", "stop", "done"),
    ("timed", "close", "done"), ("hardware", "close", "done"),
    ("event", "stop", IN_EVENT_CALLBACK), ("event", "close", REFUSED),
])
def test_program_ends_after_a_callback_stopped_or_closed(kind, action, answer):
    # The program leaves without closing: the exit hook closes what is open.
    proc = run_script(CHILD, kind, action, timeout=20)
    assert proc.returncode == 0, proc.stderr
    assert json.loads(proc.stdout) == [True, [answer]]
