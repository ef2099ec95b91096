"""What a row of the master conformance table (tests/conformance) gives the scenario.

A row is one master family: its name, a factory that starts the family's loopback
fake peer, and the steps the family does not have, each with the reason. The
factory returns a ``Peer``: the family's base driver, what its ``discover`` takes,
and the few hooks the scenario cannot reach through the public operations (the
device behind a port, time passing, the peer raising an event, the process data
the peer delivers). Everything else goes through the master's public operations.
"""

import contextlib
import dataclasses
import importlib.util
import os
import pathlib
import threading
import time
from typing import Any, Callable

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as KB

from helpers import fixed_ports, timeouts
from helpers.masters import RecordingLogger

# The clock as the drivers read it outside a test's fake one (real_time), and the
# tests' own real waits.
_REAL_TIME = {"sleep": time.sleep, "monotonic": time.monotonic, "time": time.time}
_REAL_TIMER = P.RepeatTimer
real_clock = time.perf_counter
real_wait = threading.Event().wait


@dataclasses.dataclass
class Device:
    """The device behind the port, as the peer presents it."""

    vid: int                  # "Vendor ID" of direct parameter page 1
    did: int                  # "Device ID"
    product: bytes            # productName of the identification
    index: int                # an ISDU parameter, read and written
    value: bytes              # its value after opening
    new: bytes                # a value the device accepts
    missing: int              # an index the device answers with an IO-Link error
    error_code: int           # the error code of that answer
    others: tuple = ()        # (index, value) of further parameters, values all distinct


@dataclasses.dataclass
class Peer:
    """One family's master behind its fake peer, started by the row's factory."""

    base: Any                                 # the family's base driver
    target: Any                               # what base.discover takes
    ports: int                                # port count the master reports
    port: int                                 # the port the device sits on
    device: Device
    open_device: Callable[[Any], tuple]       # (master) -> (device driver, iodd), opened
    set_pd_in: Callable[[list], None]         # [[bytes of one sample], ...] the peer sends
    raise_event: Callable[[int], None]        # the device raises an event with this code
    wait: Callable[[float], None]             # lets time pass (a fake clock)
    close: Callable[[], None]                 # stops the peer and the base driver
    arm: Callable[[str], None] = None         # the peer's next reply shows this fault
    reopen: Callable[[], Any] = None          # a new base driver of the family, the first closed
    http: Any = None                          # an HTTP row's fake master (helpers.net.HttpMaster)
    fall_silent: Callable[[], None] = None    # the peer reads requests and answers nothing from now on
    open_port: Callable = None                # (master, port) -> a device driver opened there


# The faults of the fault table (tests/conformance/test_master_faults.py), each
# made by the peer on the reply to one parameter read:
FAULTS = (
    "silent",                  # the peer reads the request and says nothing
    "close_mid_reply",         # part of the reply, then the peer ends the connection
    "split_bytes",             # the reply in pieces of one byte
    "late_reply",              # the reply comes after the read's time-out
    "disconnect_during_wait",  # another thread disconnects the master while the read waits
    "unsolicited",             # event or stream frames between the request and the reply
    "exit_with_waiter",        # the interpreter ends while a daemon thread's read waits
    # sequences of reads of distinct parameters, the first reply faulted:
    "late_before_next",        # the reply after the read's time-out, before the next request
    "late_during_next",        # the reply after the read's time-out, while the next one waits
    "sent_twice",              # the reply, then a copy of it before the next request
    "lost_then_late",          # no reply, then the next request's reply after its time-out
    "copy_during_next",        # the reply, then a copy of it while the next request (a write)
                               # waits; the reads follow the write
)
SEQUENCES = FAULTS[-5:]
# The faults whose read may end at the family's time-out or after its retries, in every family:
# their cells are tests of what the short time-out does (marked short_timeout,
# helpers.timeouts); a row marks more of its own (``Expect.short``). The others run with a
# generous time-out, which their bounds stay well within.
TIMED_FAULTS = frozenset({"silent", "late_reply", *SEQUENCES})

# The teardowns of tests/conformance/test_silent_teardown.py, each on a master that has fallen
# silent (``Peer.fall_silent``), its device open:
TEARDOWNS = (
    "disconnect",             # the master's forced disconnect
    "close",                  # the base driver's close
    "disconnect_streaming",   # the same with a stream running on the device's port
    "close_streaming",
)


@dataclasses.dataclass
class Expect:
    """What the faulted read of a family gives: its value (ok) or one of the errors,
    within `within` seconds of real time."""

    raises: tuple = ()        # the family's specified errors for this fault
    within: float = 5.0
    ok: bool = False          # the read may also succeed with the device's value
    # Of a teardown on a silent master (``Row.silent_teardown``), where the row counts them:
    sent: int = None          # the requests the peer reads: the sendings of the first one
                              # left unanswered, and those before it that await no answer
    unsent: int = 0           # the last requests after it, left unsent, each logged
    short: bool = False       # its outcome is the family's time-out (a fault of TIMED_FAULTS
                              # is one in every family): the cell runs with the short one


@dataclasses.dataclass
class Row:
    family: str
    start: Callable[[Any, Any], Peer]         # (monkeypatch, tmp_path) -> Peer
    missing: dict = dataclasses.field(default_factory=dict)   # step -> reason
    faults: dict = dataclasses.field(default_factory=dict)    # fault -> Expect
    no_faults: dict = dataclasses.field(default_factory=dict)  # fault -> why the peer cannot
    late_by: float = 0.5      # how long after a faulted read's time-out its late reply comes
    late_arm: str = "late_reply"  # the fault armed for a reply past the read's time-out
    copy_arm: str = "sent_twice"  # the fault armed for a reply whose copy comes while the next
                                  # request waits
    address_field: bool = False  # getMaster and connect also take any object that carries the
                                 # address text in its field `address` (a device record of
                                 # the Bluetooth LE library)
    http: "HttpCases" = None      # an HTTP row: what tests/conformance/test_http_exchanges.py needs
    # teardown -> Expect: what each of TEARDOWNS gives on a silent master (the errors of its
    # last requests, its bound: their retries spelled out); none: the row has no silent peer
    silent_teardown: dict = dataclasses.field(default_factory=dict)


# The operations that meet, one in turn, the late copy of an HTTP row
# (tests/conformance/test_http_exchanges.py): each reads the master and gives what every
# later call of it gives again; (an Opened, the row's HttpCases) -> that value.
COPY_OPERATIONS = {
    "port mode, active port": lambda o, c: o.master.getPortMode(o.port),
    "port mode, inactive port": lambda o, c: o.master.getPortMode(c.inactive),
    "port configuration, active port": lambda o, c: o.master.getPortConfig(o.port),
    "port configuration, inactive port": lambda o, c: o.master.getPortConfig(c.inactive),
    "device info": lambda o, c: o.master.getDeviceInfo(o.port),
    "process data": lambda o, c: bytes(o.master.readProcessData(o.port, None)),
    "master info": lambda o, c: o.master.getMasterInfo(),
    "data storage": lambda o, c: o.master.getDataStorage(o.port),
    "events": lambda o, c: o.master.readEvent(c.events_of),
}


@dataclasses.dataclass
class Refused:
    """How an operation refuses a reply of another request: with one of the errors `raises`,
    or, where its family passes over a reply it cannot use, by giving `gives`."""

    raises: tuple = ()
    gives: Any = None


@dataclasses.dataclass
class HttpCases:
    """What the HTTP cases of an HTTP row expect of its family."""

    is_read: Callable         # whether a request (helpers.net.HttpRequest) is a parameter read
    refused: bytes            # a parameter read's answer the family refuses (no reply of it)
    refusal: tuple            # the errors it raises for that answer
    silent_close: "Expect"    # a close with a stream running once the master answers nothing
    inactive: int = None      # a port of the master that is not active
    events_of: int = None     # a port whose events a readEvent asks the master for
    copies: dict = dataclasses.field(default_factory=dict)    # operation -> Refused: how it
                              # refuses a copy of a parameter read's reply that comes in place
                              # of its own (test_http_exchanges.COPY_OPERATIONS)
    no_copies: dict = dataclasses.field(default_factory=dict)  # operation -> why no family can
                              # tell such a copy from its own reply
    subscriptions: Callable = lambda peer: {}  # the master's subscriptions of the driver


ROWS = pathlib.Path(__file__).resolve().parent.parent / "conformance" / "rows"


def load_row(path):
    spec = importlib.util.spec_from_file_location(f"conformance_row_{path.stem}", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.ROW


def load_rows():
    """Every row of tests/conformance/rows, with the path it came from."""
    return [(load_row(path), path) for path in sorted(ROWS.glob("*.py"))]


class Opened:
    """A family's master and device, opened through the public operations."""

    def __init__(self, peer):
        self.peer = peer
        self.dev_facts = peer.device
        self.port = peer.port
        self.bridge = peer.base.discover(peer.target)
        self.master = peer.base.getMaster(self.bridge, connect=True)
        self.dev, self.iodd = peer.open_device(self.master)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Device, master, base driver and peer, in reverse; what a step closed stays closed."""
        try:
            if self.dev.connected():
                self.dev.disconnect()
            if self.master.connected():
                self.master.disconnect()
        finally:
            self.peer.close()


class CallbackHolder:
    """The higher layer's object registered with an event callback."""

    connected = True

    def _parseEvent(self, event, port, dioEvent, count):
        return (port, event[0]), None


EVENT_WAIT = 5.0  # real seconds for an event to reach its callback


def in_event_callback(o, actions):
    """Runs each of actions (name -> action(o)) in one event callback of the master of `o`
    (an Opened on the real clock): name -> ("ok", value) or ("refused", text of the
    DriverException)."""
    answers, done = {}, threading.Event()

    def callback(*args):
        if done.is_set():
            return
        for name, action in actions.items():
            try:
                answers[name] = ("ok", action(o))
            except P.DriverException as e:
                answers[name] = ("refused", str(e))
        done.set()
    o.master.setEventCallback(o.port, callback, CallbackHolder())
    o.peer.raise_event(0x8C10)
    assert done.wait(EVENT_WAIT), "no event reached the callback"
    o.master.setEventCallback(o.port, None)
    return answers


def registered(o):
    """The registry's entries of the master: its driver, whether active, its ports."""
    registry = KB.IoddBaseDriver.commonDrivers
    address = o.master.address
    return (registry.getMasterDriver(address) is o.master,
            bool(registry.checkActiveMasterDriver(address)),
            sorted(registry.getPorts(address) or ()))


def real_time(monkeypatch):
    """The drivers' clock and timers real again after a row's start installed a fake one:
    timers run on threads of their own and reads wait on the wire, as in a program."""
    for name, function in _REAL_TIME.items():
        monkeypatch.setattr(time, name, function)
    monkeypatch.setattr(P, "RepeatTimer", _REAL_TIMER)


@contextlib.contextmanager
def real_time_peer(row, monkeypatch, tmp_path):
    """The row's peer started, the drivers on the real clock (``real_time``), within the lock
    of the fixed ports; on the way out the peer is stopped and, unless the body raised, no
    thread or descriptor may be left of what the body opened."""
    with fixed_ports.held():
        before = resources()
        peer = row.start(monkeypatch, tmp_path)
        real_time(monkeypatch)
        try:
            yield peer
        finally:
            peer.close()
            monkeypatch.undo()
        assert_nothing_left(before)


# ----------------------------------------------------------------- a silent master

# How a teardown logs (at debug level) each request it leaves unsent: "<family> <address>
# <request>" and this.
NOT_SENT = ": not sent, the master answered none of this teardown's last requests"


def recorded_log(monkeypatch):
    """The API object's logger replaced by one that records its lines."""
    log = RecordingLogger()
    monkeypatch.setattr(P.CommonDriverManager.iodd, "_logger", log)
    return log


def unsent(log):
    """The lines of the requests a teardown left unsent: their master had answered none."""
    return [line for line in log.lines("debug") if line.endswith(NOT_SENT)]


# ----------------------------------------------------------------- what is left open

PROCESS_WIDE = ("_run_event_loop",)  # the shared asyncio loop lives for the process
LOCK_FILES = "velmora-ports-"  # helpers.fixed_ports: the lock files of fixed ports


def resources():
    """The threads and descriptors of the process, to compare with after a case."""
    return ({t for t in threading.enumerate() if not t.name.endswith(PROCESS_WIDE)},
            set(os.listdir("/proc/self/fd")))


def family_threads(before):
    """The timers (event, stream, keep-alive) and push listeners started since `before` (a set
    of threads)."""
    return [t for t in threading.enumerate() if t not in before and t.is_alive()
            and (isinstance(t, P.RepeatTimer) or t.name.endswith("(_eventListener)"))]


def assert_no_family_threads(before, limit=3.0):
    timeouts.wait_until(lambda: not family_threads(before), limit)
    assert not family_threads(before), \
        f"threads left: {sorted(t.name for t in family_threads(before))}"


def assert_nothing_left(before, limit=3.0):
    threads, fds = before
    end = real_clock() + timeouts.bound(limit)
    while True:
        now_threads, now_fds = resources()
        extra_threads, extra_fds = now_threads - threads, now_fds - fds
        if not extra_threads and not extra_fds or real_clock() > end:
            break
        real_wait(0.02)
    assert not extra_threads, f"threads left: {sorted(t.name for t in extra_threads)}"
    described = {fd: os.readlink(f"/proc/self/fd/{fd}") for fd in extra_fds
                 if os.path.exists(f"/proc/self/fd/{fd}")}
    # the fixed-port lock of the test is held until its teardown
    described = {fd: path for fd, path in described.items()
                 if not os.path.basename(path).startswith(LOCK_FILES)}
    assert not described, f"descriptors left: {described}"
