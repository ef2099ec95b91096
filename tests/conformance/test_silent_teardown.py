"""A disconnect and a close on a master that has fallen silent (it reads requests and answers
nothing from then on), with and without a stream running, for every row of the master table.

Each runs to its end within the row's bound (``Row.silent_teardown``: the family's last
requests with their retries, plus a second): what other threads had in flight or start meanwhile
(a stream read, an event poll) is woken or cut, the last requests still go out, and the first
of them that fails is raised once every other step has run. Afterwards the master and its
device are disconnected, the registry holds nothing of them, the stream ended without a failed
run, no timer or push listener of the family is left, a serial port opens again, the base
driver's close that follows a disconnect waits for nothing, and once the peer is stopped no
thread or descriptor is left. On the real clock (``real_time``), so the stream's timer samples
on a thread of its own.
"""

import threading

import pytest
import serial

from helpers.conformance import (TEARDOWNS, Opened, load_rows, real_clock, real_time_peer,
                                 real_wait)
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

ROWS = load_rows()
NO_SILENT_PEER = "no silent peer"
SAMPLE_MS = 50
LATER = 1.0  # what the close after a disconnect may take at most: it has nothing to wait for


def row_params():
    return [pytest.param(row, path, id=row.family) for row, path in ROWS]


def family_threads(before):
    """The timers (event, stream, keep-alive) and push listeners started since `before`."""
    return [t for t in threading.enumerate() if t not in before and t.is_alive()
            and (isinstance(t, P.RepeatTimer) or t.name.endswith("(_eventListener)"))]


def assert_no_family_threads(before, limit=3.0):
    end = real_clock() + limit
    while family_threads(before) and real_clock() < end:
        real_wait(0.02)
    assert not family_threads(before), \
        f"threads left: {sorted(t.name for t in family_threads(before))}"


@pytest.mark.short_timeout  # the last requests' retries and time-outs are the bounds
@pytest.mark.parametrize("teardown", TEARDOWNS)
@pytest.mark.parametrize("row, path", row_params())
def test_teardown_on_a_silent_master(row, path, teardown, monkeypatch, tmp_path):
    if "silent" in row.no_faults:  # a master without a wire (Sim)
        pytest.skip(row.no_faults["silent"])
    registry = K.IoddBaseDriver.commonDrivers
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        if peer.fall_silent is None:
            pytest.skip(NO_SILENT_PEER)
        expect = row.silent_teardown[teardown]
        started_threads = set(threading.enumerate())
        o = Opened(peer)
        address = o.master.address
        if teardown.endswith("_streaming"):
            o.master.streamProcessDataStart(o.port, None, SAMPLE_MS, iodd=o.iodd,
                                            callback=lambda block: None)
            real_wait(0.3)
        # a failed run before the master falls silent (a fake's line under load) is not
        # the teardown's
        failed = o.master.streamProcessDataGetNumErrors()
        peer.fall_silent()
        real_wait(0.2)  # the timers' requests wait for their answers
        started = real_clock()
        error = None
        try:
            if teardown.startswith("close"):
                peer.base.close()
            else:
                o.master.disconnect(force=True)
        except Exception as e:  # noqa: BLE001 - judged below
            error = e
        took = real_clock() - started

        assert took <= expect.within, f"the {teardown} took {took:.2f} s"
        if expect.raises:
            assert isinstance(error, expect.raises), repr(error)
        else:
            assert error is None, repr(error)
        assert not o.master.connected() and not o.dev.connected()
        assert not o.master.isStreamingActive()
        assert o.master.streamProcessDataGetNumErrors() == failed
        assert not registry.checkActiveMasterDriver(address)
        assert not registry.getPorts(address)
        if teardown.startswith("close"):
            assert not registry.checkMasterDriver(address)
            assert not registry.checkBaseDriverActive(type(peer.base))
        assert_no_family_threads(started_threads)
        if isinstance(o.master, K.UsbSerialMasterDriver):
            serial.Serial(address, exclusive=True).close()  # unlocked: a new program opens it

        started = real_clock()
        peer.base.close()
        assert real_clock() - started <= LATER, "the close after it waited"
