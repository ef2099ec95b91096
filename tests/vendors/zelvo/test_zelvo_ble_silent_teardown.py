"""The silent teardown of the conformance table, for the zelvo-BLE row alone: once the peer
answers nothing (``Peer.fall_silent``), a disconnect and a close, with a stream running
(timed sampling, hardware notifications) or none, end within the time-outs of the last
operations they await plus 1 s, with the family's error or none, and leave the master and
its device disconnected, the stream stopped, no task on the shared loop and no thread or
descriptor behind.

The commands of a disconnect (its common steps, on the shared loop's thread where the
master's teardown runs): once one got no answer at all, the next is not sent."""

import asyncio
import pathlib
import threading

import pytest

from helpers.ble import Ended
from helpers.conformance import (Opened, assert_nothing_left, load_row, real_time_peer,
                                 real_wait, recorded_log, resources, unsent)
from helpers.silence import silent_reads
from velmora.base import _KorrinBase as K

ROW_PATH = pathlib.Path(__file__).resolve().parents[2] / "conformance" / "rows" / "zelvo_ble.py"
ROW = load_row(ROW_PATH)
TIMEOUT = 0.5    # the row's option "timeout"
# A stream's read or stop, the stop of the command notifications, the client's disconnect.
BOUND = 3 * TIMEOUT + 1
STREAMS = {"none": None, "timed": 50, "hardware": 500}   # sample time, ms
ACTIONS = {"disconnect": lambda o, peer: o.master.disconnect(force=True),
           "close": lambda o, peer: peer.base.close()}


def answer_again():
    """The peer answers again, what waits included (the fake bleak of helpers.zelvo_ble): a
    build whose awaits have no bound gets its teardown back."""
    clients = K.BleakClient
    for peer in clients.peers.values():
        peer.silent = False
    clients.answer_all()


def loop_workers_kept(before):
    """`before` (threads, descriptors) with the shared loop's idle executor workers of now:
    they belong to the loop (a disconnect may wake one more), not to the family."""
    threads, fds = before
    workers = {t for t in threading.enumerate() if t.name.startswith("asyncio_")}
    return threads | workers, fds


def tasks_left(loop):
    """The tasks not done on the shared loop (stopped and closed after the family's close)."""
    if loop.is_closed():
        return asyncio.all_tasks(loop)

    async def pending():
        return {t for t in asyncio.all_tasks() if t is not asyncio.current_task()}
    return asyncio.run_coroutine_threadsafe(pending(), loop).result(5)


@pytest.mark.short_timeout  # bounded by the row's short time-out
@pytest.mark.parametrize("stream", STREAMS)
@pytest.mark.parametrize("action", ACTIONS)
def test_silent_teardown(action, stream, monkeypatch, tmp_path):
    registry = K.IoddBaseDriver.commonDrivers
    with real_time_peer(ROW, monkeypatch, tmp_path) as peer:
        try:
            o = Opened(peer)
            if STREAMS[stream]:
                o.master.streamProcessDataStart(o.port, None, STREAMS[stream], iodd=o.iodd,
                                                callback=lambda block: None)
            real_wait(0.3)
            opened, loop = resources(), K.IoddBaseDriver._loop
            peer.fall_silent()
            real_wait(0.1)                      # a timed read waits for its answer
            run = Ended(ACTIONS[action], o, peer)
            assert run.within(BOUND), f"the {action} did not end within {BOUND} s"
            assert run.error is None or isinstance(run.error, TimeoutError), repr(run.error)
            assert not o.dev.connected() and not o.master.connected()
            assert not o.master.isStreamingActive() and o.master._client is None
            assert o.master.streamProcessDataGetNumErrors() == 0  # the read the silence ended too
            assert not registry.checkActiveMasterDriver(o.master.address)
            assert tasks_left(loop) == set()
            if action == "close":
                assert not registry.checkBaseDriverActive(type(peer.base))
                assert not registry.checkMasterDriver(o.master.address)
            else:
                assert_nothing_left(loop_workers_kept(opened))
        finally:
            answer_again()


def test_a_disconnect_sends_no_command_more_to_a_master_that_answered_none(monkeypatch,
                                                                          tmp_path):
    with real_time_peer(ROW, monkeypatch, tmp_path) as peer:
        try:
            o = Opened(peer)
            log = recorded_log(monkeypatch)
            steps, outcomes = o.master._disconnectDefault, []

            def reading_first(*args):
                """The master's common steps (its device's too), two reads first, once."""
                if not outcomes:
                    with silent_reads() as heard:
                        for _ in range(2):
                            try:
                                outcomes.append(o.master.read(o.port, o.dev_facts.index))
                            except Exception as e:  # noqa: BLE001 - judged below
                                outcomes.append(e)
                    outcomes.append(heard)
                return steps(*args)

            monkeypatch.setattr(o.master, "_disconnectDefault", reading_first)
            peer.fall_silent()
            with pytest.raises(TimeoutError):   # the stop of the command notifications
                o.master.disconnect(force=True)
            first, second, heard = outcomes
            assert isinstance(first, TimeoutError), repr(first)
            assert isinstance(second, ConnectionAbortedError), repr(second)
            assert len(heard) == 1, heard       # the first read's command only
            lines = unsent(log)
            assert len(lines) == 1 and lines[0].startswith(f"zelvo-BLE {o.master.address} ")
            assert not o.master.connected() and o.master._client is None
        finally:
            answer_again()
