"""Callbacks that call their master back, for every master family: the rows of
the contract table (tests/conformance/rows), each master opened as a caller
opens it.

A stream stopped from its own callback ends at once: the run in progress is
the last, the stop returns the table with what it collected. The base driver
closed from a stream callback closes. An event callback holds the master's
lock: a close from it is refused at once, naming the master. Either way
nothing is left taken: the master answers a read afterwards. A row without
stream or event callbacks skips the steps with the reason of its contract
step (``stream_callback``, ``event_callback``).

What an event callback calls on its master and device is refused with the
refusal's own text before it changes anything, or works where the family
needs no lock for it: afterwards master, device, stream, event polling and
registry are as they were, the master reads, and the base driver's close
leaves no thread. These run on the real clock, so the timers run on threads
of their own."""

import threading

import pytest

from helpers.conformance import (CallbackHolder, Opened, assert_no_family_threads,
                                 family_threads, in_event_callback, load_rows, real_time_peer,
                                 registered)
from velmora.base import Pellisk as P

pytestmark = pytest.mark.timeout(60)


def read_back(o):
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value


def passing(o, done, secs=5.0):
    """Lets time pass until done() (a hardware stream's timer may run once a second)."""
    for _ in range(int(secs / 0.1)):
        if done():
            return
        o.peer.wait(0.1)


def stream(o, timed, callback):
    size = len(o.master.readProcessData(o.port, None))
    o.peer.set_pd_in([bytes([n] * size) for n in range(1, 9)])
    o.master.streamProcessDataStart(o.port, None, 100, timedSampling=timed, iodd=o.iodd,
                                    callback=callback)


def stream_stop(o, timed):
    blocks, stops = [], []

    def callback(block):
        blocks.append(block["index"])
        if len(blocks) == 2:
            stops.append(o.master.streamProcessDataStop())
    stream(o, timed, callback)
    passing(o, lambda: stops)
    o.peer.wait(1.0)
    assert len(blocks) == 2 and len(stops) == 1
    assert stops[0] is o.master.getStreamTable() and len(stops[0]) == blocks[-1][-1]
    assert not o.master.isStreamingActive()
    read_back(o)


def stream_stop_timed(o):
    stream_stop(o, True)


def stream_stop_automatic(o):
    """Hardware streaming where the family has it at 100 ms."""
    stream_stop(o, None)


def stream_close(o):
    closed = []

    def callback(block):
        if not closed:
            closed.append(o.peer.base.close())
    stream(o, True, callback)
    passing(o, lambda: closed)
    assert closed == [None]
    assert not o.master.connected() and not o.master.isStreamingActive()


def event_close(o):
    answers = []

    def callback(*args):
        try:
            answers.append(o.peer.base.close())
        except P.DriverException as e:
            answers.append(str(e))
    o.master.setEventCallback(o.port, callback, CallbackHolder())
    o.peer.raise_event(0x8C10)
    passing(o, lambda: answers)
    assert answers[:1] == [f"Not allowed in a callback of master {o.master.address}: "
                           "the callback holds the master's lock."]
    assert o.master.connected()
    o.master.setEventCallback(o.port, None)
    read_back(o)


STEPS = {stream_stop_timed: "stream_callback", stream_stop_automatic: "stream_callback",
         stream_close: "stream_callback", event_close: "event_callback"}

def cases(steps):
    """(row, step) of every row, a step skipped with the reason of its contract step."""
    for row, _ in load_rows():
        for step, contract_step in steps.items():
            reason = row.missing.get(contract_step)
            marks = [pytest.mark.skip(reason=f"{row.family}: {reason}")] if reason else []
            yield pytest.param(row, step, marks=marks, id=f"{row.family}-{step.__name__}")


@pytest.mark.parametrize("row, step", list(cases(STEPS)))
def test_callback_calls_back(row, step, monkeypatch, tmp_path):
    with Opened(row.start(monkeypatch, tmp_path)) as opened:
        step(opened)


REFUSAL = "Not allowed in a callback of master {}: the callback holds the master's lock."
CLOSED = 1.0     # real seconds after a close within which no thread of it is left


# What an event callback calls while a stream runs on the device's port: refused, or working
# where the family needs no lock for it.
REFUSED = {
    "forced disconnect": lambda o: o.master.disconnect(force=True),
    "device's disconnect": lambda o: o.dev.disconnect(),
}
REFUSED_OR_WORKING = {
    "reconnect": lambda o: o.master.reconnect(),
    "page 1": lambda o: o.master.readPage1(o.port)[0]["Vendor ID"],
    "page 1 or none": lambda o: (o.master.readPage1(o.port, None, True)[0] or {}).get("Vendor ID"),
}


def refused_leave_all(o):
    stream(o, True, lambda block: None)
    threads = set(family_threads(set()))
    before = registered(o), o.dev.hasIolink()
    answers = in_event_callback(o, {**REFUSED, **REFUSED_OR_WORKING})
    refusal = ("refused", REFUSAL.format(o.master.address))
    assert {name: answers[name] for name in REFUSED} == {name: refusal for name in REFUSED}
    assert answers["reconnect"] in (refusal, ("ok", None))
    for page in ("page 1", "page 1 or none"):      # a refused read is no missing device
        assert answers[page] in (refusal, ("ok", o.dev_facts.vid)), page
    assert o.master.connected() and o.dev.connected() and o.master.isStreamingActive(o.port)
    assert (registered(o), o.dev.hasIolink()) == before
    assert set(family_threads(set())) == threads      # event, stream and other timers run on
    read_back(o)
    o.master.streamProcessDataStop()


def device_connect_refused(o):
    """A device's connect takes the master's lock (its statistics) where the family keeps them
    under it: refused, the port stays free; or, elsewhere, it connects."""
    o.dev.disconnect()
    before = registered(o)
    answer = in_event_callback(o, {"connect": lambda o: o.dev.connect(None, o.iodd)})["connect"]
    if answer == ("ok", True):
        assert o.dev.connected() and o.port in registered(o)[2]
    else:
        assert answer == ("refused", REFUSAL.format(o.master.address))
        assert not o.dev.connected() and registered(o) == before
        assert o.dev.connect(None, o.iodd) is True
    read_back(o)


REFUSALS = {refused_leave_all: "event_callback", device_connect_refused: "event_callback"}


@pytest.mark.parametrize("row, step", list(cases(REFUSALS)))
def test_event_callback_refused_changes_nothing(row, step, monkeypatch, tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        started = set(threading.enumerate())
        o = Opened(peer)
        step(o)
        peer.base.close()
        assert_no_family_threads(started, limit=CLOSED)
