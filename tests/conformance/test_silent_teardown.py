"""A disconnect and a close on a master that has fallen silent (it reads requests and answers
nothing from then on), with and without a stream running, for every row of the master table.

Each runs to its end within the row's bound (``Row.silent_teardown``: the family's last
requests with their retries, plus a second): what other threads had in flight or start meanwhile
(a stream read, an event poll) is woken or cut, the last requests go out until one of them has
got no answer at all, and the first of them that fails is raised once every other step has
run. Where the row counts them, the peer read the requests it names (the sendings of the first
one left unanswered) and nothing after it, and each one left unsent has its line in the log.
Afterwards the master and its device are disconnected, the registry holds nothing of them, the
stream ended without a failed run, no timer or push listener of the family is left, a serial
port opens again, the base driver's close that follows a disconnect waits for nothing, and once
the peer is stopped no thread or descriptor is left. On the real clock (``real_time``), so the
stream's timer samples on a thread of its own.

Two reads within a teardown of the test's own thread, for each row with a wire but HTTP:
after a first read that got no answer at all the second is not sent (``ConnectionAbortedError``
at once, a line in the log, nothing of it read by the peer); after an error reply or a reply
cut short, which are answers, the second gets its value.
"""

import threading

import pytest
import serial

from helpers.conformance import (TEARDOWNS, Opened, assert_no_family_threads, load_rows,
                                 real_clock, real_time_peer, real_wait, recorded_log, unsent)
from helpers.silence import silent_reads
from helpers.timeouts import bound
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

ROWS = load_rows()
NO_SILENT_PEER = "no silent peer"
SAMPLE_MS = 50
LATER = 1.0  # what the close after a disconnect may take at most: it has nothing to wait for


def row_params():
    return [pytest.param(row, path, id=row.family) for row, path in ROWS]


def assert_unsent(log, row, address, count):
    """The log has a line for each of `count` requests left unsent, each naming its master."""
    lines = unsent(log)
    assert len(lines) == count, lines
    assert all(line.startswith(f"{row.family} {address} ") for line in lines), lines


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
        log = recorded_log(monkeypatch)
        peer.fall_silent()
        real_wait(0.2)  # the timers' requests wait for their answers
        error = None
        with silent_reads() as reads:
            started = real_clock()
            try:
                if teardown.startswith("close"):
                    peer.base.close()
                else:
                    o.master.disconnect(force=True)
            except Exception as e:  # noqa: BLE001 - judged below
                error = e
            took = real_clock() - started

        assert took <= bound(expect.within), f"the {teardown} took {took:.2f} s"
        if expect.raises:
            assert isinstance(error, expect.raises), repr(error)
        else:
            assert error is None, repr(error)
        if expect.sent is not None:
            # after the first request left unanswered (its sendings), nothing more
            assert len(reads) == expect.sent, reads
            assert_unsent(log, row, address, expect.unsent)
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
        assert real_clock() - started <= bound(LATER), "the close after it waited"


def exchange_rows():
    """The rows with a wire but HTTP, whose requests the HTTP exchange makes."""
    return [pytest.param(row, path, id=row.family) for row, path in ROWS
            if row.http is None and "silent" not in row.no_faults]


def read_value(o):
    return bytes(o.master.read(o.port, o.dev_facts.index))


def outcome(call):
    """What a call gives, or the error it raises."""
    try:
        return call()
    except Exception as e:  # noqa: BLE001 - judged by the caller
        return e


def no_answer(o):
    o.peer.fall_silent()
    return lambda: read_value(o)


def error_reply(o):
    return lambda: o.master.read(o.port, o.dev_facts.missing)


def reply_cut_short(o):
    o.peer.arm("close_mid_reply")
    return lambda: read_value(o)


# The first read of a teardown's two: the peer made ready for it, the read.
FIRST_READS = {"no answer": no_answer, "error reply": error_reply,
               "reply cut short": reply_cut_short}


@pytest.mark.short_timeout  # the first read's time-out shows the master silent
@pytest.mark.parametrize("answer", FIRST_READS)
@pytest.mark.parametrize("row, path", exchange_rows())
def test_a_master_that_answered_nothing_is_sent_nothing_more(row, path, answer, monkeypatch,
                                                              tmp_path):
    wait = pytest.importorskip("_tk_spike_wait")
    if answer == "reply cut short" and "close_mid_reply" in row.no_faults:
        pytest.skip(row.no_faults["close_mid_reply"])
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        if isinstance(peer.base, K.BleBaseDriver):
            pytest.skip("its teardown runs on the shared loop: "
                        "tests/vendors/zelvo/test_zelvo_ble_silent_teardown.py")
        o = Opened(peer)
        log = recorded_log(monkeypatch)
        outcomes = []

        def reads():
            with silent_reads() as heard:
                outcomes.append(outcome(FIRST_READS[answer](o)))
                outcomes.append(outcome(lambda: read_value(o)))
            outcomes.append(heard)

        wait.teardown([o.master], reads)  # a teardown of this thread, naming the master
        first, second, heard = outcomes
        if answer == "no answer":
            assert isinstance(first, Exception), repr(first)
            assert isinstance(second, ConnectionAbortedError), repr(second)
            assert heard and all(request == heard[0] for request in heard), heard
            assert_unsent(log, row, o.master.address, 1)
        else:
            assert second == o.dev_facts.value, repr(second)
            assert_unsent(log, row, o.master.address, 0)


@pytest.mark.short_timeout  # the read under way waits for a silent master
@pytest.mark.parametrize("row, path", [p for p in row_params()
                                       if p.values[0].family.endswith("-USB")])
def test_a_read_started_once_the_disconnect_closed_the_port(row, path, monkeypatch, tmp_path):
    """A serial master's disconnect wakes a read under way and closes the port before its own
    end: a read another thread starts meanwhile ends as one the library ends, never with
    the closed port's own error."""
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        read = lambda: bytes(o.master.read(o.port, o.dev_facts.index))  # noqa: E731
        outcomes = []

        def reading(into):
            try:
                into.append(read())
            except Exception as e:  # noqa: BLE001 - judged below
                into.append(e)

        disconnect = o.dev.disconnect
        late = []

        def reading_first(*args, **kwargs):
            """The device's disconnect by the master's: another thread reads first."""
            thread = threading.Thread(target=reading, args=(late,))
            thread.start()
            thread.join(5)
            return disconnect(*args, **kwargs)

        monkeypatch.setattr(o.dev, "disconnect", reading_first)
        peer.fall_silent()
        under_way = threading.Thread(target=reading, args=(outcomes,))
        under_way.start()
        real_wait(0.2)
        try:
            o.master.disconnect(force=True)
        except Exception:  # noqa: BLE001 - the first last request's failure
            pass
        under_way.join(5)
        assert [type(e) for e in outcomes] == [ConnectionAbortedError], outcomes
        assert [type(e) for e in late] in ([ConnectionAbortedError],
                                           [P.MasterNotConnectedException]), late
        peer.base.close()
