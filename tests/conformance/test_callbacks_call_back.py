"""Callbacks that call their master back, for every master family: the rows of
the contract table (tests/conformance/rows), each master opened as a caller
opens it.

A stream stopped from its own callback ends at once: the run in progress is
the last, the stop returns the table with what it collected. The base driver
closed from a stream callback closes. An event callback holds the master's
lock: a close from it is refused at once, naming the master. Either way
nothing is left taken: the master answers a read afterwards. A row without
stream or event callbacks skips the steps with the reason of its contract
step (``stream_callback``, ``event_callback``)."""

import pytest

from helpers.conformance import CallbackHolder, Opened, load_rows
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

def cases():
    for row, _ in load_rows():
        for step, contract_step in STEPS.items():
            reason = row.missing.get(contract_step)
            marks = [pytest.mark.skip(reason=f"{row.family}: {reason}")] if reason else []
            yield pytest.param(row, step, marks=marks, id=f"{row.family}-{step.__name__}")


@pytest.mark.parametrize("row, step", list(cases()))
def test_callback_calls_back(row, step, monkeypatch, tmp_path):
    with Opened(row.start(monkeypatch, tmp_path)) as opened:
        step(opened)
