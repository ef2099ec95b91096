"""The HTTP rows of the master table (``Row.http``): one exchange in which the family judges its
reply, connections shared by the threads that take turns on a master, and a close while the
master answers nothing.

- A reply the family refuses, sent twice (the copy goes out with the next request, Nagle's
  algorithm on): the read fails with the family's refusal, the connection it came on carries
  no further request, and every read after it gives its own value.
- A parameter read's reply sent twice, its copy coming just after the next request went out,
  ahead of that request's own reply (``copy_with_next``): each operation of
  ``COPY_OPERATIONS`` meets it in turn and refuses it as the row's ``HttpCases.copies``
  says; every operation after it gives its own value again, and the connection the copy
  came on carries no request of them. An operation whose family cannot tell such a copy
  is in ``HttpCases.no_copies`` with the reason, shown as a skip.
- Threads taking turns on one master (the caller, the event timer, the stream timer do): 2 or
  4 threads, 20 reads each, with a pool of one connection and with the family's default,
  open at most two connections in all.
- A close with a stream running once the master has stopped answering: within the row's bound
  (``HttpCases.silent_close``), no failed stream run, nothing left open.
- A close and a disconnect of a busy master that answers every request late but within the
  time, with two devices and a stream: every last request is answered, the teardown raises
  nothing and the master keeps no subscription of the driver (``HttpCases.subscriptions``).
- The connections kept to a master: an open master keeps its own, a discovery beside it
  included, and none stays once it is disconnected.
"""

import pytest

from helpers import fixed_ports
from helpers.conformance import (COPY_OPERATIONS, Opened, assert_nothing_left, load_rows,
                                 real_clock, real_time_peer, real_wait, resources)
from helpers.net import in_turn
from helpers.timeouts import bound

ROWS = [(row, path) for row, path in load_rows() if row.http is not None]
READS = 20


def row_params():
    return [pytest.param(row, path, id=row.family) for row, path in ROWS]


def opened_params():
    return [pytest.param((row, path), id=row.family) for row, path in ROWS]


@pytest.fixture
def opened(request, monkeypatch, tmp_path):
    row, _ = request.param
    with fixed_ports.held():
        before = resources()
        o = Opened(row.start(monkeypatch, tmp_path))
        try:
            yield row, o
        finally:
            o.close()
            monkeypatch.undo()
        assert_nothing_left(before)


def params_of(o):
    return [(o.dev_facts.index, o.dev_facts.value), *o.dev_facts.others]


def test_there_are_http_rows():
    assert {row.family for row, _ in ROWS} == {"REST-IP", "ifm-IP"}


@pytest.mark.parametrize("opened", opened_params(), indirect=True)
def test_a_refused_reply_sent_twice(opened):
    row, o = opened
    http = o.peer.http
    http.nagle = True  # the copy goes out with the next request
    http.fault("sent_twice", when=row.http.is_read, body=row.http.refused)
    first = len(http.peers)
    with pytest.raises(row.http.refusal):
        o.master.read(o.port, o.dev_facts.index)
    refused_on = http.peers[first]
    for index, value in params_of(o) * 2:
        assert bytes(o.master.read(o.port, index)) == value
    assert http.peers[first + 1:].count(refused_on) == 0, "the refused reply's connection was used"


def copy_params():
    for row, path in ROWS:
        for name in COPY_OPERATIONS:
            reason = row.http.no_copies.get(name)
            marks = [pytest.mark.skip(reason=f"{row.family}: {reason}")] if reason else []
            yield pytest.param((row, path), name, marks=marks, id=f"{row.family}-{name}")


def test_every_http_row_declares_every_copied_operation():
    for row, _ in ROWS:
        declared = set(row.http.copies) | set(row.http.no_copies)
        assert declared == set(COPY_OPERATIONS), (row.family, set(COPY_OPERATIONS) ^ declared)


@pytest.mark.parametrize("opened, name", list(copy_params()), indirect=["opened"])
def test_a_late_copy_meets_each_operation(opened, name):
    row, o = opened
    http, cases = o.peer.http, row.http
    calls = {op: call for op, call in COPY_OPERATIONS.items() if op not in cases.no_copies}
    own = {op: call(o, cases) for op, call in calls.items()}
    http.fault("copy_with_next", when=cases.is_read)
    first = len(http.peers)
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value
    copied_on = http.peers[first]
    refused = cases.copies[name]
    if refused.raises:
        with pytest.raises(refused.raises):
            calls[name](o, cases)
    else:
        assert calls[name](o, cases) == refused.gives
    for op, call in calls.items():
        assert call(o, cases) == own[op], f"{op} after the copy met {name}"
    # the read and the request the copy met; none of the operations after them
    assert http.peers[first:].count(copied_on) <= 2, "the copy's connection was used again"


@pytest.mark.parametrize("size", [1, None], ids=["pool of 1", "default pool"])
@pytest.mark.parametrize("threads", [2, 4])
@pytest.mark.parametrize("opened", opened_params(), indirect=True)
def test_threads_taking_turns_share_the_connections(opened, threads, size):
    row, o = opened
    base, http = o.peer.base, o.peer.http
    if size is not None:
        base.refreshOptions({"maxConnections": size, "timeout": base._httpTimeout})
    params = params_of(o)

    def read(k, i):
        index, value = params[(k + i) % len(params)]
        assert bytes(o.master.read(o.port, index)) == value

    first = len(http.peers)
    in_turn(threads, READS, read)
    peers = http.peers[first:]
    assert len(peers) == READS * threads
    assert len(set(peers)) <= 2, f"{len(set(peers))} connections for {len(peers)} requests"


@pytest.mark.parametrize("opened", opened_params(), indirect=True)
def test_connections_stay_while_the_master_is_open(opened):
    row, o = opened
    http = o.peer.http
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value
    kept = http.open_connections(1)
    assert kept >= 1
    o.peer.base.discover(o.peer.target)   # a probe beside the open master
    assert http.open_connections(kept) == kept
    assert bytes(o.master.read(o.port, o.dev_facts.index)) == o.dev_facts.value
    o.dev.disconnect()
    o.master.disconnect()
    assert http.open_connections(0) == 0


@pytest.mark.parametrize("row, path", row_params())
def test_close_with_a_stream_on_a_silent_master(row, path, monkeypatch, tmp_path):
    expect = row.http.silent_close
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        o.master.streamProcessDataStart(o.port, None, 50, iodd=o.iodd,
                                        callback=lambda block: None)
        real_wait(0.3)
        peer.http.fall_silent()
        real_wait(0.2)  # a request waits for its answer
        started = real_clock()
        try:
            peer.base.close()
            error = None
        except Exception as e:  # noqa: BLE001 - judged below
            error = e
        took = real_clock() - started
        assert error is None or isinstance(error, expect.raises), repr(error)
        assert took <= bound(expect.within), f"the close took {took:.2f} s"
        assert not o.master.isStreamingActive()
        assert o.master.streamProcessDataGetNumErrors() == 0
        assert error is not None or not o.master.connected()
        assert not peer.base.isValid()


BUSY = 0.25  # a busy master, a routed network: every answer this long after its request


@pytest.mark.parametrize("teardown", ["close", "disconnect"])
@pytest.mark.parametrize("row, path", row_params())
def test_teardown_of_a_busy_master(row, path, teardown, monkeypatch, tmp_path):
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        o = Opened(peer)
        second = peer.open_port(o.master, o.port + 1)
        o.master.streamProcessDataStart(o.port, None, 50, iodd=o.iodd,
                                        callback=lambda block: None)
        real_wait(0.3)
        peer.http.lag = BUSY
        if teardown == "close":
            peer.base.close()
        else:
            o.master.disconnect(force=True)
        assert not o.master.connected()
        assert not o.dev.connected() and not second.connected()
        assert o.master.streamProcessDataGetNumErrors() == 0
        assert not row.http.subscriptions(peer)
