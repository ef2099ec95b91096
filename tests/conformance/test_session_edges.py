"""The edges of a session, against every master family (the rows of tests/conformance/rows).

- A close with a stream running on a connected device completes: it raises nothing, counts
  no failed stream run, leaves the device and the master disconnected, the family
  unregistered and no thread or descriptor open, and a new base driver of the family then
  opens the same master.
- A read another thread starts while a close runs (from the device's disconnect, the first
  removal of the close) ends at once with ``ConnectionAbortedError``, in every family whose
  lines the close names (not the simulator, which has no wire, nor zelvo-BLE, whose
  commands run on the shared loop).
- The interpreter's exit without a close, a stream running on a connected device: a child
  interpreter that ends with status 0 and nothing on stderr, in runs that end at different
  moments of the stream's sampling.
- A target that is neither an address text nor an IoddMasterBridge is refused at once,
  before anything is sent, with the library's DriverException naming it; an object that
  carries the address text in its field `address` opens the master of a family whose row
  says it takes one (zelvo-BLE: a device record of the Bluetooth LE library).

Both close and exit run on the real clock (``real_time``): the stream samples on a timer
thread of its own and its read may wait on the wire when the close or the exit comes.
A reconnect through the base driver is a step of the contract table.
"""

import os
import re
import sys
import threading
import types

import pytest

from helpers import fixed_ports
from helpers.child import EXIT_CHILD_LIMIT, run_scripts
from helpers.conformance import (Opened, assert_nothing_left, load_rows, real_clock, real_time,
                                 real_time_peer, real_wait, resources)
from helpers.timeouts import bound
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

ROWS = load_rows()
TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLE_MS = 50


def row_params():
    return [pytest.param(row, path, id=row.family) for row, path in ROWS]


def start_stream(o):
    o.master.streamProcessDataStart(o.port, None, SAMPLE_MS, iodd=o.iodd,
                                    callback=lambda block: None)


@pytest.mark.parametrize("row, path", row_params())
def test_close_with_a_stream_running(row, path, monkeypatch, tmp_path):
    registry = K.IoddBaseDriver.commonDrivers
    with fixed_ports.held():
        before = resources()
        peer = row.start(monkeypatch, tmp_path)
        real_time(monkeypatch)
        again = None
        try:
            o = Opened(peer)
            start_stream(o)
            real_wait(0.3)
            family = type(peer.base)
            # the close adds no failed run (one before it, a fake's line under load, is
            # not the close's)
            failed = o.master.streamProcessDataGetNumErrors()
            peer.base.close()
            assert not o.dev.connected() and not o.master.connected()
            assert not o.master.isStreamingActive()
            assert o.master.streamProcessDataGetNumErrors() == failed
            assert not registry.checkBaseDriverActive(family)
            assert not registry.checkMasterDriver(o.master.address)
            assert not peer.base.isValid()

            again = peer.reopen()
            master = again.connect(again.discover(peer.target))
            dev, _ = peer.open_device(master)
            assert bytes(master.read(o.port, o.dev_facts.index)) == o.dev_facts.value
            again.close()
            assert not master.connected() and not dev.connected()
        finally:
            if again is not None and again.isValid():
                again.close()
            peer.close()
            monkeypatch.undo()
        assert_nothing_left(before)


AT_ONCE = 0.5  # a read that the close ends waits for nothing


@pytest.mark.parametrize("row, path", row_params())
def test_a_read_started_during_a_close_ends_at_once(row, path, monkeypatch, tmp_path):
    if "silent" in row.no_faults:  # a master without a wire (Sim)
        pytest.skip(row.no_faults["silent"])
    with real_time_peer(row, monkeypatch, tmp_path) as peer:
        if isinstance(peer.base, K.BleBaseDriver):
            pytest.skip("its commands run on the shared loop: the close names no line of it")
        o = Opened(peer)
        disconnect, outcome = o.dev.disconnect, []

        def read():
            started = real_clock()
            try:
                outcome.append(o.master.read(o.port, o.dev_facts.index))
            except Exception as e:  # noqa: BLE001 - judged below
                outcome.append(e)
            outcome.append(real_clock() - started)

        def reading_first(*args, **kwargs):
            """The device's disconnect by the close, a read of another thread first."""
            thread = threading.Thread(target=read)
            thread.start()
            thread.join(5)
            return disconnect(*args, **kwargs)

        monkeypatch.setattr(o.dev, "disconnect", reading_first)
        peer.base.close()
        error, took = outcome
        assert isinstance(error, ConnectionAbortedError), repr(error)
        assert took <= bound(AT_ONCE), f"the read took {took:.2f} s"


EXIT_RUNS = 6
EXIT_CHILD = """
    import pathlib, sys, tempfile, threading, warnings
    sys.path.insert(0, sys.argv[1])
    import conftest  # the test tree's paths
    import pytest
    from helpers.conformance import Opened, load_row, real_time

    # What the exit prints goes to stderr; a warning before it (a failed stream run of a
    # fake's line under load) is not the exit's: it goes to stdout.
    exiting = []
    show = warnings.showwarning
    def shown(message, category, filename, lineno, file=None, line=None):
        if exiting:
            show(message, category, filename, lineno, file, line)
        else:
            print("before the exit:", str(message).splitlines()[0], flush=True)
    warnings.showwarning = shown

    row = load_row(pathlib.Path(sys.argv[2]))
    monkeypatch = pytest.MonkeyPatch()
    peer = row.start(monkeypatch, pathlib.Path(tempfile.mkdtemp()))
    real_time(monkeypatch)
    opened = Opened(peer)
    opened.master.streamProcessDataStart(opened.port, None, 50, iodd=opened.iodd,
                                         callback=lambda block: None)
    threading.Event().wait(float(sys.argv[3]))
    print("streaming" if opened.master.isStreamingActive() else "stopped", flush=True)
    exiting.append(True)
"""


@pytest.mark.timeout(600)  # child interpreters in the machine's slots
@pytest.mark.parametrize("row, path", row_params())
def test_exit_with_a_stream_running(row, path):
    """The program ends without closing: the exit closes everything, quietly."""
    index = [p for _, p in ROWS].index(path)
    children = run_scripts(
        EXIT_CHILD, EXIT_RUNS, timeout=EXIT_CHILD_LIMIT,
        # a different moment of a sample in each run
        args=lambda run: (TESTS, path, 0.3 + run * SAMPLE_MS / 1000 / EXIT_RUNS),
        # a worker slot of its own per row and run (its peer's addresses and fixed ports)
        env=lambda run: {"PYTEST_XDIST_WORKER": f"gw{60 + EXIT_RUNS * index + run}",
                         "PYTHONPATH": os.pathsep.join(filter(None, sys.path))})
    outcomes = [(child.returncode, (child.stdout.strip().splitlines() or [""])[-1],
                 child.stderr[-2000:]) for child in children]
    failed = [o for o in outcomes if o[0] != 0 or o[2]]
    assert not failed, failed[0]
    assert all(out == "streaming" for _, out, _ in outcomes), outcomes


WRONG_TARGETS = {
    "empty list": ([], "^No master given: the target is an empty list, as discover\\(\\) "
                       "returns when no master answered$"),
    "list of records": ([None], "^Not a master address: \\[None\\] "),
    "dict": ({}, "^Not a master address: \\{\\} "),
    "number": (42, "^Not a master address: 42 \\(connect and getMaster take {takes}\\)$"),
    "none": (None, "^Not a master address: None "),
    "bytes": (b"127.0.0.1", "^Not a master address: b'127.0.0.1' "),
    "object": (object(), "^Not a master address: <object object at "),
}


# What the refusal says a family takes (Row.address_field).
TAKES = {False: "an address text or an IoddMasterBridge",
         True: "an address text, an IoddMasterBridge or an object with the address text in "
               "its field address"}


def assert_refused_at_once(peer, target, text):
    """connect and getMaster, with and without connect, refuse the target before any traffic
    and register nothing."""
    registry = K.IoddBaseDriver.commonDrivers
    registered = list(registry.getDriverAddresses(type(peer.base)))
    for call in (lambda: peer.base.connect(target),
                 lambda: peer.base.getMaster(target, connect=True),
                 lambda: peer.base.getMaster(target)):
        started = real_clock()
        with pytest.raises(P.DriverException, match=text):
            call()
        # no receive time passed (a master asked with such a target took seconds)
        assert real_clock() - started < bound(1.0), "the refusal came after traffic"
    assert registry.getDriverAddresses(type(peer.base)) == registered


@pytest.mark.parametrize("target, text", list(WRONG_TARGETS.values()), ids=list(WRONG_TARGETS))
@pytest.mark.parametrize("row, path", row_params())
def test_a_wrong_target_is_refused_at_once(row, path, target, text, monkeypatch, tmp_path):
    peer = row.start(monkeypatch, tmp_path)
    try:
        assert_refused_at_once(peer, target,
                               text.replace("{takes}", re.escape(TAKES[row.address_field])))
    finally:
        peer.close()


@pytest.mark.parametrize("row, path", row_params())
def test_an_object_with_the_address_in_its_field(row, path, monkeypatch, tmp_path):
    """A device record of the Bluetooth LE library, as its scanner returns it: a master of the
    family that takes one, refused at once by every other family."""
    peer = row.start(monkeypatch, tmp_path)
    try:
        address = peer.base.discover(peer.target).address
        record = types.SimpleNamespace(address=address)
        if not row.address_field:
            assert_refused_at_once(peer, record, "^Not a master address: " + re.escape(
                f"{record!r} (connect and getMaster take {TAKES[False]})") + "$")
            return
        registry = K.IoddBaseDriver.commonDrivers
        probe = peer.base.getMaster(record)
        assert probe.address == address and not probe.connected()
        assert registry.getMasterDriver(address) is probe
        master = peer.base.connect(record)
        assert master.address == address and master.connected()
        assert registry.getMasterDriver(address) is master
        master.disconnect()
        # a record whose field holds no address text: that field is named
        assert_refused_at_once(peer, types.SimpleNamespace(address=42),
                               "^Not a master address: 42 ")
    finally:
        peer.close()
