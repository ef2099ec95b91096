"""The fault table: every master family against the faults a real peer or a caller
makes, one row per family (the rows of the contract table, tests/conformance/rows).

Each cell arms one fault on the family's fake peer (``Peer.arm``), reads a parameter
through the master's public ``read`` and checks, by the row's ``faults[fault]``
(an ``Expect``), that the read gives the device's value or one of the family's
specified errors within its bound of real time. The cells of the faults that a time-out
ends (``TIMED_FAULTS``, and those a row marks ``Expect.short``) run with the family's short
time-out, the others with a generous one (helpers.timeouts). Then the next request must get its
own reply (a write of a new value and a read of it: a late reply of the faulted read
would give the old one), and once everything is closed no thread and no descriptor
of the cell may be left. A fault the family's fake cannot make is in the row's
``no_faults`` with the reason, reported as a skip.

"disconnect_during_wait": the read waits on a silent peer while another thread
disconnects the master; the read ends within 2 s (its time-out is a generous one) with the
master's not-connected error or ``ConnectionAbortedError``, and a new connect serves the
next request.
"exit_with_waiter": a child interpreter opens the master, leaves a daemon thread
reading from a silent peer and ends; 20 runs, each with exit status 0.

The sequences ("late_before_next", "late_during_next", "sent_twice", "lost_then_late",
"copy_during_next") read distinct parameters in turn, the first read's reply faulted, as a
master on a slow or noisy line behaves: no read may give another parameter's value, at most
one read after the faulted one may fail (with one of the row's errors), and every read after
that gives its own value. In "copy_during_next" a write of the first parameter's own value
follows the faulted read at once, so the copy comes while the write waits (it may take the
copy, or fail with one of the row's errors); over HTTP, which names no request, the read after
it then meets the write's own reply, which that read refuses, and no later exchange may meet
the read's own reply.
"""

import os
import sys
import threading
import time

import pytest

from helpers import fixed_ports
from helpers.child import EXIT_CHILD_LIMIT, run_scripts
from helpers.conformance import (FAULTS, SEQUENCES, TIMED_FAULTS, Opened, assert_nothing_left,
                                 load_rows, resources)
from helpers.timeouts import bound
from velmora.base import Pellisk as P

real_clock = time.perf_counter  # fake clocks replace sleep, monotonic and time only
real_wait = threading.Event().wait

DISCONNECT_BOUND = 2.0  # well within a generous time-out: the wake ended the read, not that
DISCONNECT_ERRORS = (P.NotConnectedException, ConnectionAbortedError)
EXIT_RUNS = 20
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def read_value(o):
    return bytes(o.master.read(o.port, o.dev_facts.index))


def timed(call):
    """(value, error, seconds) of a call."""
    start = real_clock()
    try:
        return call(), None, real_clock() - start
    except Exception as e:  # noqa: BLE001 - the cell judges it
        return None, e, real_clock() - start


def judge(o, expect, value, error, took):
    if error is None:
        assert expect.ok, f"the read succeeded ({value!r}); expected one of {expect.raises}"
        assert value == o.dev_facts.value
    else:
        assert isinstance(error, expect.raises), f"{type(error).__name__}: {error}"
    within = bound(expect.within)
    assert took <= within, f"took {took:.2f} s, bound {within:.2f} s"


def own_reply(o):
    """The next requests get their own replies."""
    facts = o.dev_facts
    o.master.write(o.port, facts.index, 0, facts.new, None)
    assert read_value(o) == facts.new
    o.master.write(o.port, facts.index, 0, facts.value, None)
    assert read_value(o) == facts.value


def faulted_read(o, fault, expect):
    o.peer.arm(fault)
    judge(o, expect, *timed(lambda: read_value(o)))
    own_reply(o)


def disconnect_during_wait(o, expect):
    o.peer.arm("silent")
    outcome = {}

    def reader():
        outcome["read"] = timed(lambda: read_value(o))
        outcome["ended"] = real_clock()

    thread = threading.Thread(target=reader, daemon=True)
    thread.start()
    real_wait(0.2)  # the request is out, the read waits
    assert thread.is_alive(), f"the read did not wait: {outcome.get('read')}"
    started = real_clock()
    o.dev.disconnect()
    if o.master.connected():  # a master of one port is closed with its device
        o.master.disconnect()
    thread.join(expect.within)
    assert not thread.is_alive(), "the read still waits after the disconnect"
    value, error, _ = outcome["read"]
    assert isinstance(error, DISCONNECT_ERRORS), f"{type(error).__name__}: {error}"
    assert outcome["ended"] - started <= bound(DISCONNECT_BOUND)
    o.master.connect()
    own_reply(o)


SEQUENCE_READS = 8
TWICE_GAP = 0.03  # a copy of a reply comes 5 ms after it: in the input before the next request


def sequence(o, row, fault, expect):
    params = [(o.dev_facts.index, o.dev_facts.value), *o.dev_facts.others]
    assert len({value for _, value in params}) >= 3, "the row names three distinct parameters"
    o.peer.arm("silent" if fault == "lost_then_late" else
               "sent_twice" if fault == "sent_twice" else
               row.copy_arm if fault == "copy_during_next" else row.late_arm)
    outcomes = []
    for k in range(SEQUENCE_READS):
        index, value = params[k % len(params)]
        if k == 1 and fault == "lost_then_late":
            o.peer.arm(row.late_arm)
        if k == 1 and fault == "copy_during_next":
            written, error, took = timed(lambda: o.master.write(o.port, params[0][0], 0,
                                                                 params[0][1], None))
            assert error is None or isinstance(error, expect.raises), \
                f"the write: {type(error).__name__}: {error}"
            assert took <= bound(expect.within), \
                f"the write took {took:.2f} s, bound {bound(expect.within):.2f} s"
        if k == 1 and fault == "late_before_next":
            real_wait(row.late_by + 0.2)  # the late reply is in before the request goes out
        if k >= 1 and fault == "sent_twice":
            real_wait(TWICE_GAP)
        got, error, took = timed(lambda: bytes(o.master.read(o.port, index)))
        outcomes.append((index, got, error))
        assert error is None or isinstance(error, expect.raises), \
            f"read {k} (index {index}): {type(error).__name__}: {error}"
        assert error is not None or got == value, \
            f"read {k} (index {index}) gave {got!r}, its value is {value!r}: {outcomes}"
        assert took <= bound(expect.within), \
            f"read {k} took {took:.2f} s, bound {bound(expect.within):.2f} s"
    failed = [k for k, (_, _, error) in enumerate(outcomes) if error is not None]
    assert not [k for k in failed if k > 1], f"reads failed after the next one: {outcomes}"


# ------------------------------------------------------------------------ cells

IN_PROCESS = [fault for fault in FAULTS if fault != "exit_with_waiter"]

def cells(faults):
    for row, path in load_rows():
        for fault in faults:
            reason = row.no_faults.get(fault)
            marks = [pytest.mark.skip(reason=f"{row.family}: {reason}")] if reason else []
            timed = fault in TIMED_FAULTS or fault in row.faults and row.faults[fault].short
            marks += [pytest.mark.short_timeout] * timed
            yield pytest.param(row, path, fault, marks=marks, id=f"{row.family}-{fault}")


def test_every_row_declares_every_fault():
    for row, _ in load_rows():
        declared = set(row.faults) | set(row.no_faults)
        assert declared == set(FAULTS), (row.family, set(FAULTS) ^ declared)
        assert not set(row.faults) & set(row.no_faults), row.family


@pytest.mark.parametrize("row, path, fault", list(cells(IN_PROCESS)))
def test_fault(row, path, fault, monkeypatch, tmp_path):
    expect = row.faults[fault]
    with fixed_ports.held():  # the slot's lock file stays open until the test ends
        before = resources()
        opened = Opened(row.start(monkeypatch, tmp_path))
        try:
            if fault == "disconnect_during_wait":
                disconnect_during_wait(opened, expect)
            elif fault in SEQUENCES:
                sequence(opened, row, fault, expect)
            else:
                faulted_read(opened, fault, expect)
        finally:
            opened.close()
            monkeypatch.undo()
        assert_nothing_left(before)


CHILD = """
    import pathlib, sys, tempfile, threading
    sys.path.insert(0, sys.argv[1])
    import conftest  # the test tree's paths
    import pytest
    from helpers import timeouts
    from helpers.conformance import Opened, load_row

    row = load_row(pathlib.Path(sys.argv[2]))
    with timeouts.chosen(True):  # a silent peer: the family's short time-out, as in the cells
        opened = Opened(row.start(pytest.MonkeyPatch(), pathlib.Path(tempfile.mkdtemp())))
    opened.peer.arm("silent")
    reader = threading.Thread(target=opened.master.read, args=(opened.port, opened.dev_facts.index),
                              daemon=True)
    reader.start()
    threading.Event().wait(0.2)
    print("waiting" if reader.is_alive() else "done", flush=True)
"""


@pytest.mark.timeout(600)  # 20 child interpreters, each opening a master, in the machine's slots
@pytest.mark.parametrize("row, path, fault", list(cells(["exit_with_waiter"])))
def test_exit_with_waiter(row, path, fault):
    """The interpreter ends while a daemon thread's read waits: never an abort."""
    # each child is a pytest-xdist worker of its own, so its peer takes addresses of its own;
    # it imports what this test imports (the test-only modules too)
    children = run_scripts(CHILD, EXIT_RUNS, timeout=EXIT_CHILD_LIMIT, args=lambda run: (TESTS, path),
                           env=lambda run: {"PYTEST_XDIST_WORKER": f"gw{40 + run}",
                                            "PYTHONPATH": os.pathsep.join(filter(None, sys.path))})
    statuses = [(child.returncode, child.stdout.strip(), child.stderr[-2000:])
                for child in children]
    failed = [s for s in statuses if s[0] != 0]
    assert not failed, failed[0]
    assert any(out == "waiting" for _, out, _ in statuses), "the reader never waited at exit"
