#!/usr/bin/env python3
"""Soak run: the simulator and one master of each transport kind, driven at once.

    python tools/soak.py [--seconds 30] [--threads 2] [--seed N]

Opens the simulated master and, against the loopback fakes of tests/helpers, a TMG
master on USB-serial (a pseudo-terminal), a VAV-OD master on UDP, a Turck master on
TCP and a REST master on HTTP, a device on one port of each. Per master, worker
threads read and write parameters (each write read back) and process data, and a
controller thread runs phases in turn: a process-data stream into a CSV file, events
raised at the peer and received through a callback, one fault of the fault table
(FAULTS: silent peer, late reply, broken or cut replies, a peer closing or resetting
its connection, ...) and a reconnect (the master disconnected and connected).

It prints at start and end the resident memory, glibc's bytes in use by malloc (every
arena and the blocks it mapped; "unknown" without glibc's mallinfo2), threads, open
descriptors, samples streamed against samples due, events raised against received, and
errors by kind (exception class and family); every minute the resident memory, malloc's
bytes in use, threads and open descriptors, once the objects only reference cycles kept
are collected. It exits non-zero on a lost sample or event, a reply that differs from
what was written, a thread or descriptor open at the end that was not at the start
(everything closed), or an error of a kind that no fault active at that time explains
(FAULTS: the kinds each fault may cause, per family). Samples due: of a hardware stream,
every sample the peer made before the stop; of timed reading, every run of the stream
timer (one per sample time, also a run that could not take the master's lock), except a
run the stop ended before it read. Samples streamed: the rows of the CSV file; lost =
due - streamed, and rows beyond the samples made (a hardware stream may also hand on
samples made after the stop command) are a fault too. Streams and events run while no
fault is injected into their master.

Network: loopback only. The fakes bind their fixed ports on the addresses of a
worker slot of its own (SLOT), under the machine-wide lock of tests/helpers/fixed_ports.py.
"""

import argparse
import collections
import contextlib
import ctypes
import datetime
import faulthandler
import gc
import os
import random
import shutil
import sys
import tempfile
import threading
import time
import traceback
import types
import warnings
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))   # the fakes: tests/helpers
# ... and the test-only modules some of them use, from the build tree (as tests/conftest.py)
sys.path.insert(0, os.environ.get("VELMORA_TESTMODS", str(ROOT / "build" / "wheel" / "testmods")))
# The fakes take their loopback addresses from the pytest-xdist worker name: a slot no
# test run uses, so a test run beside the soak never waits for its fixed ports.
SLOT = "gw99"
os.environ["PYTEST_XDIST_WORKER"] = SLOT

import psutil  # noqa: E402
import pytest  # noqa: E402

from velmora.base import Pellisk as P  # noqa: E402
from velmora.base import _Korrin as K  # noqa: E402
from velmora.base import _Mavvet as S  # noqa: E402

from helpers import fixed_ports  # noqa: E402
from helpers.conformance import CallbackHolder  # noqa: E402
from helpers.iodd import Iodd, demo_iodd  # noqa: E402
from helpers.net import FakeGetmac, loopback_bind, reset  # noqa: E402
from helpers.net import fault as tcp_fault  # noqa: E402
from helpers.rest import FakeRestMaster  # noqa: E402
from helpers.simulation import sim_iodd  # noqa: E402
from helpers.tmg import demo_peer, event_frame  # noqa: E402
from helpers.tmg_udp import TmgUdp, worker_net  # noqa: E402
from helpers.tmg_usb import TmgPty  # noqa: E402
from helpers.turck import BASE_OPTIONS, FakeTurckDevice, TurckMaster, worker_address  # noqa: E402
from helpers.usb import PortListing  # noqa: E402

Event = K.Korrin
TIME_FORMAT = "%Y-%m-%d %H:%M:%S.%f"
EVENT_CODES = range(0x8C00, 0x8D00)   # device-specific warnings, one per raised event in turn
EVENT_WAIT = 5.0    # seconds an event may take from the peer to the callback
RECOVERY = 4        # operations a master answers after a fault before its errors count again
RECOVERY_TIME = 15.0    # seconds a master has to recover from a fault


# ------------------------------------------------------------------ the fault table

class Fault:
    """One fault a family's fake can inject: `inject(family)` starts it. Errors of the kinds
    in `kinds` (exception class names) are explained from then on for `seconds`, then until
    the master has answered RECOVERY operations again, at least for the family's grace
    time (its longest exchange with retries) and at most for RECOVERY_TIME."""

    def __init__(self, family, name, kinds, inject, seconds=1.0):
        self.family, self.name, self.kinds = family, name, frozenset(kinds)
        self.inject, self.seconds = inject, seconds


def _tmg(**fault):
    return lambda fam: fam.model.fault(**fault)


def _turck(kind, **kw):
    return lambda fam: fam.fake.fault(kind, **kw)


def _tcp_fault(kind):
    """A fault of helpers.net's TCP master (the conformance fault table's) on the next reply."""
    return lambda fam: fam.fake._tcp.script(tcp_fault(kind))


def _rest(kind, value=None):
    return lambda fam: fam.fake.faults.append((kind, value))


def _reconnect(fam):
    fam.reconnect()


NOT_CONNECTED = {"NotConnectedException", "MasterNotConnectedException"}

# family, fault, the exception kinds it may cause, how it is injected
FAULTS = [
    # The master disconnected and connected again while the workers go on: operations in
    # between refuse, and a call on the master's line that the disconnect ends (one under
    # way, or one another thread starts while it runs) ends with ConnectionAbortedError.
    *(Fault(family, "reconnect", NOT_CONNECTED | {"ConnectionAbortedError"}, _reconnect,
            seconds=0.0)
      for family in ("Sim", "TMG-USB", "VAV-OD", "Turck-IP", "REST-IP")),
    # TMG on USB-serial: faults of the next reply. A request without a reply, or with one
    # after the read time-out, times out; stray bytes that begin a frame make that frame
    # and the next one wrong; the master pulled and plugged in again under a new device
    # name fails the port until the higher layer's reconnect finds it.
    Fault("TMG-USB", "silent peer", {"SerialTimeoutException"}, _tmg(drop=True)),
    Fault("TMG-USB", "late reply", {"SerialTimeoutException"}, _tmg(late=0.5)),
    Fault("TMG-USB", "stray bytes before the reply", {"DriverException"},
          _tmg(garbage=b"\x05\x00\x02\x7f")),
    Fault("TMG-USB", "reply in pieces", set(), _tmg(split=[3])),
    # pyserial's buffer flush on the unplugged device fails with termios.error (EIO).
    Fault("TMG-USB", "unplugged and replugged",
          NOT_CONNECTED | {"SerialException", "OSError", "termios.error"},
          lambda fam: fam.replug(), seconds=0.5),
    # TMG over UDP: the same faults of the next reply; the stray bytes come as a datagram
    # of their own.
    Fault("VAV-OD", "silent peer", {"TimeoutError"}, _tmg(drop=True)),
    Fault("VAV-OD", "late reply", {"TimeoutError"}, _tmg(late=0.4)),
    Fault("VAV-OD", "stray datagram before the reply", {"DriverException"},
          _tmg(garbage=b"\x05\x00\x02\x7f")),
    # Turck over TCP: faults of the next reply; a frame the driver refuses, no reply within
    # the TCP time-out, the connection ended or reset by the master (the driver connects
    # again; the exchange that was cut fails, an ISDU read of it as an empty result).
    Fault("Turck-IP", "silent peer", {"CommException", "TimeoutError"}, _turck("silent")),
    # A late reply that comes while the next exchange waits is taken as its answer: an ISDU
    # read refuses it as not its own (DriverException).
    Fault("Turck-IP", "late reply", {"CommException", "TimeoutError", "DriverException"},
          _turck("late", delay=0.5)),
    Fault("Turck-IP", "bad checksum", {"CommException"}, _turck("crc")),
    Fault("Turck-IP", "cut reply", {"CommException"}, _turck("short")),
    Fault("Turck-IP", "other frame", {"CommException"}, _turck("other")),
    Fault("Turck-IP", "reply in pieces", set(), _turck("split")),
    Fault("Turck-IP", "peer closes mid-exchange", {"CommException", "DriverException"},
          _turck("close")),
    Fault("Turck-IP", "peer resets the connection", {"CommException", "DriverException"},
          lambda fam: fam.fake._tcp.script(reset())),
    Fault("Turck-IP", "half a reply, then the end of the connection",
          {"CommException", "DriverException"}, _tcp_fault("close_mid_reply")),
    # A byte each 2 ms or more: the longer replies (137 bytes) cannot all come whole
    # within the 0.3 s time-out on a loaded machine, and one cut short is refused.
    Fault("Turck-IP", "reply byte by byte", {"CommException"}, _tcp_fault("split_bytes")),
    # REST over HTTP: faults of the next request. An error status without an API error
    # object, a reply after the HTTP time-out, the connection closed without a reply.
    Fault("REST-IP", "error status", {"DriverException"}, _rest("status", 500)),
    Fault("REST-IP", "late reply", {"ReadTimeoutError", "TimeoutError"}, _rest("late", 1.5)),
    Fault("REST-IP", "peer drops the connection", {"ProtocolError"}, _rest("drop")),
]


# ------------------------------------------------------------------ bookkeeping

class Tally:
    """Counts of the whole run, shared by every thread."""

    def __init__(self):
        self.lock = threading.Lock()
        self.ops = collections.Counter()          # (family, operation) -> successes
        self.errors = collections.Counter()       # (family, kind) -> count
        self.unexplained = collections.Counter()  # (family, kind, operation) -> count
        self.examples = {}                        # (family, kind, operation) -> first message
        self.faults = collections.Counter()       # (family, fault) -> times injected
        self.due = collections.Counter()          # family -> samples due
        self.streamed = collections.Counter()     # family -> samples streamed
        self.lost = collections.Counter()         # family -> samples lost
        self.sessions = collections.Counter()     # family -> streams
        self.raised = collections.Counter()       # family -> events raised
        self.received = collections.Counter()     # family -> events received
        self.late = collections.Counter()         # family -> received after EVENT_WAIT
        self.slowest = collections.Counter()      # family -> longest delay (ms)
        self.lost_events = collections.Counter()  # family -> never received
        self.mismatches = []                      # (family, what)

    def event_received(self, family, delay):
        with self.lock:
            self.received[family] += 1
            self.late[family] += delay > EVENT_WAIT
            self.slowest[family] = max(self.slowest[family], int(delay * 1000))

    def error(self, family, kind, operation, text, explained):
        with self.lock:
            self.errors[family, kind] += 1
            self.examples.setdefault((family, kind, operation), text)
            if not explained:
                self.unexplained[family, kind, operation] += 1


class SoakLogger:
    """The API object's logger: counts the lines by level, keeps error and warning formats;
    `skipped.run` tells a stream timer run that it logged the skip of its sample."""

    LEVELS = ("error", "warning", "info", "rw", "debug", "debugPeriodic", "debugSendRecv")
    SKIP = "PD stream (%s): Failed to get lock"

    def __init__(self):
        self.counts = collections.Counter()
        self.texts = collections.Counter()
        self.skipped = threading.local()
        for level in self.LEVELS:
            setattr(self, level, self._writer(level))

    def _writer(self, level):
        keep = level in ("error", "warning")

        def write(msg, *args):
            self.counts[level] += 1
            if keep:
                self.texts[level, str(msg)] += 1
                if msg == self.SKIP:
                    self.skipped.run = True
        return write


class _Mallinfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def _find_mallinfo2():
    """glibc's mallinfo2, or None where the C library has none."""
    try:
        fn = ctypes.CDLL(None).mallinfo2
    except (OSError, AttributeError, TypeError):
        return None
    fn.argtypes, fn.restype = [], _Mallinfo2
    return fn


_mallinfo2 = _find_mallinfo2()


def malloc_in_use():
    """The bytes malloc has handed out and not taken back, of every arena and the blocks
    it mapped of their own (C++ allocations too); None without glibc's mallinfo2."""
    if _mallinfo2 is None:
        return None
    info = _mallinfo2()
    return info.uordblks + info.hblkhd


def memory_text(figs):
    """Resident memory and glibc's bytes in use, as the report lines give them."""
    used = figs["malloc"]
    malloc = ("glibc malloc in use unknown (no mallinfo2)" if used is None
              else f"glibc malloc in use {used / 2**20:.1f} MiB")
    return f"resident memory {figs['rss'] / 2**20:.1f} MiB, {malloc}"


def figures():
    """Resident memory, malloc's bytes in use, the process's threads (kernel ids) and open
    descriptors (number -> what it refers to)."""
    proc = psutil.Process()
    tids = {t.id for t in proc.threads()}
    fds = {}
    for fd in os.listdir("/proc/self/fd"):
        with contextlib.suppress(OSError):      # the listing's own descriptor, gone by now
            fds[int(fd)] = os.readlink(f"/proc/self/fd/{fd}")
    return {"rss": proc.memory_info().rss, "malloc": malloc_in_use(), "threads": len(tids),
            "tids": tids, "fds": len(fds), "fd_map": fds}


def new_threads(start, end):
    return sorted(end["tids"] - start["tids"])


def new_descriptors(start, end):
    return sorted(f"{fd}->{target}" for fd, target in end["fd_map"].items()
                  if start["fd_map"].get(fd) != target)


# ------------------------------------------------------------------ the families

class Family:
    """A master and a device on one of its ports, with the peer behind them."""

    name = transport = ""
    port = 0
    grace = 1.5            # seconds after a fault in which its errors are still explained
    event_period = 0.5     # the master's event-check period

    def __init__(self, soak):
        self.soak = soak
        self.tally = soak.tally
        self.master = self.dev = self.iodd = None
        self.windows = []     # [fault, start, end, operations answered at the end]
        self.answered = 0     # operations that succeeded
        self.pending = {}     # code -> raise times of its events not yet received
        self.codes_lock = threading.Lock()
        self.next_code = 0
        self.slot_locks = {}
        # (samples made so far, samples made when the stop command was sent): of a
        # hardware stream by the peer; of timed reading the stream timer's runs.
        self.peer_samples = None

    # the parameter each worker writes and reads back: (index, value maker)
    def slot(self, worker):
        return 0x60 + worker, lambda rng: rng.randbytes(2)

    def open(self):
        raise NotImplementedError

    def count_timer_runs(self):
        """Timed reading: every run of the stream timer is a sample due, also one that
        could not take the master's lock (no sample then); a run the stop ended before it
        read (it found the timer cancelled) is none."""
        master, local, runs = self.master, threading.local(), [0]
        skipped = self.soak.logger.skipped
        callback, read = master._pdStreamTimerCallback, master.readProcessData

        def counting_read(*args, **kwargs):
            local.read = True
            return read(*args, **kwargs)

        def counting_callback():
            local.read = skipped.run = False
            timer = master._pdTimer
            try:
                return callback()
            finally:
                if local.read or skipped.run or not timer.finished.is_set():
                    runs[0] += 1
        master.readProcessData = counting_read
        master._pdStreamTimerCallback = counting_callback
        self.peer_samples = (lambda: runs[0], lambda: runs[0])

    def close(self):
        """Device, master and base driver closed as a program closes them, then the peer."""
        if self.master is not None:
            for name in ("readProcessData", "_pdStreamTimerCallback"):
                with contextlib.suppress(AttributeError):
                    delattr(self.master, name)
        try:
            if self.dev is not None and self.dev.connected():
                self.dev.disconnect()
            if self.master is not None and self.master.connected():
                self.master.disconnect()
            self.base.close()
        finally:
            self.close_peer()

    def close_peer(self):
        pass

    def clear_faults(self):
        """Faults injected and not yet taken by a request are dropped."""

    def trim(self):
        """The peer's logs of what it received are emptied (they would grow for ever)."""

    def heal(self):
        """Master and device connected again after a fault left them closed, as the higher
        layer would; True when they are."""
        if not self.master.connected():
            self.master.connect()
            self.connect_device()
            self.watch_events()
        elif not self.dev.connected():
            self.connect_device()
        return self.master.connected() and self.dev.connected()

    def raise_event(self, code):
        raise NotImplementedError

    def watch_events(self):
        self.master.setEventCallback(self.port, self.on_event, CallbackHolder())

    def expect(self, code):
        """An event of `code` raised now."""
        with self.codes_lock:
            self.pending.setdefault(code, collections.deque()).append(time.monotonic())

    def withdraw(self, code):
        """The last event of `code` was not raised after all."""
        with self.codes_lock:
            raised = self.pending.get(code)
            if raised:
                raised.pop()
            if not raised:
                self.pending.pop(code, None)

    def on_event(self, port, code):
        if code not in EVENT_CODES:
            return      # an event of the master's own (a port or device state change)
        with self.codes_lock:
            raised = self.pending.get(code)
            if not raised:
                self.tally.mismatches.append((self.name, f"event 0x{code:04X} not raised"))
                return
            delay = time.monotonic() - raised.popleft()
            if not raised:
                del self.pending[code]      # no entry stays behind per code
        self.tally.event_received(self.name, delay)

    def events_pending(self):
        with self.codes_lock:
            return sum(len(times) for times in self.pending.values())

    def connect_device(self):
        self.dev.connect(None, self.iodd)
        self.bind_iodd()

    def bind_iodd(self):
        """What the higher layer keeps in its object of a connected device: the master
        address and port, which the registry rewrites when a USB master is renamed."""
        if self.iodd is not None:
            self.iodd._port = (self.master.address, self.port)
            self.iodd._device = types.SimpleNamespace(_address=self.master.address)

    def reconnect(self):
        self.dev.disconnect()
        self.master.disconnect()
        self.master.connect()
        self.connect_device()
        self.watch_events()

    def operations(self):
        return [("param write/read", self.op_param), ("param read", self.op_ident),
                ("pd read", self.op_pd_read), ("pd write", self.op_pd_write)]

    def op_param(self, worker, rng):
        index, make = self.slot(worker)
        lock = self.slot_locks.setdefault(index, threading.Lock())
        value = make(rng)
        with lock:
            self.dev.write(index, 0, value)
            back = bytes(self.dev.read(index))
        if back != value:
            self.tally.mismatches.append(
                (self.name, f"index 0x{index:X}: wrote {value.hex()}, read {back.hex()}"))

    def op_ident(self, worker, rng):
        index, expected = self.ident
        value = bytes(self.dev.read(index))
        if value != expected:
            self.tally.mismatches.append(
                (self.name, f"index {index}: read {value!r}, expected {expected!r}"))

    def op_pd_read(self, worker, rng):
        self.dev.readProcessData()

    def op_pd_write(self, worker, rng):
        self.master.writeProcessData(self.port, rng.randbytes(self.pd_out), None)

    # -------------------------------------------------------------- streams

    def stream(self, path, seconds, stop):
        """One stream into `path`: (samples due, rows in the file, samples made). A
        hardware stream may also hand on samples the peer made after the stop command."""
        before = self.peer_samples[0]()
        self.master.streamProcessDataStart(self.port, path, self.sample_ms, iodd=self.iodd,
                                           format=TIME_FORMAT)
        stop.wait(seconds)
        self.stop_stream()
        due, made = self.peer_samples[1]() - before, self.peer_samples[0]() - before
        failed_runs = self.master.streamProcessDataGetNumErrors()
        if failed_runs:
            self.tally.error(self.name, "failed stream run", "stream",
                             f"{failed_runs} stream timer runs failed", False)
        with open(path, encoding="utf-8") as f:
            rows = [line for line in f.read().splitlines()[1:] if line]
        return due, len(rows), made

    def stop_stream(self):
        self.master.streamProcessDataStop()


class SimFamily(Family):
    name, transport = "Sim", "simulator"
    port = 1
    pd_out = 1
    sample_ms = 100
    event_period = 0.2
    ident = (0x44, (23).to_bytes(2, "big"))

    def slot(self, worker):
        slots = [(0x40, lambda rng: rng.randrange(1001).to_bytes(2, "big")),
                 (0x42, lambda rng: rng.randbytes(8)),
                 (0x47, lambda rng: bytes([rng.randrange(2)]))]
        return slots[worker % len(slots)]

    def open(self):
        self.base = S.SimBaseDriver(options={"eventCheckPeriod": self.event_period})
        self.master = self.base.connect("sim")
        self.iodd = sim_iodd()
        self.dev = self.iodd.bind(self.master.createSimDevice(self.port, self.iodd))
        self.connect_device()
        self.watch_events()
        core = self.master.core
        counted = [0, 0]    # samples the generator made; made when the stop was asked
        read, stop_cmd = core.readProcessData, core.streamProcessDataStopCmd

        def counting_read(*args, **kwargs):
            value = read(*args, **kwargs)
            if threading.current_thread().name.startswith("SimPdStream"):
                counted[0] += 1
            return value

        def counting_stop(*args, **kwargs):
            counted[1] = counted[0]
            return stop_cmd(*args, **kwargs)
        core.readProcessData = counting_read
        core.streamProcessDataStopCmd = counting_stop
        self.peer_samples = (lambda: counted[0], lambda: counted[1])

    def heal(self):
        if not self.master.connected():
            self.master.connect()
        if not self.dev.connected():
            self.connect_device()
            self.watch_events()
        return self.master.connected() and self.dev.connected()

    def raise_event(self, code):
        self.dev.triggerEvent(code, Event.EventType.WARNING, Event.EventMode.APPEARED,
                              Event.EventSource.DEVICE)


class TmgFamily(Family):
    """The demo level sensor on port 0 of a 4-port TMG master (the conformance peer)."""

    port = 0
    pd_out = 1
    sample_ms = 100
    ident = (18, b"Demo level sensor")
    device_class = None
    network = False
    master_options = {}

    def open(self):
        lab = _Lab(self)
        peer = demo_peer(self.soak.mp, lab, self.serve, self.device_class, network=self.network)
        self.soak.install_api()        # demo_peer installs its own API object
        self.peer = peer
        counted = [0]
        sample = self.model._sample

        def counting_sample(*args):
            counted[0] += 1
            return sample(*args)
        self.model._sample = counting_sample     # called under the model's lock
        self.peer_samples = (lambda: counted[0], lambda: counted[0])
        self.master = self.base.getMaster(self.base.discover(peer.target), connect=True)
        self.master.refreshOptions(self.master_options)
        self.dev, self.iodd = peer.open_device(self.master)
        self.bind_iodd()
        self.watch_events()

    def raise_event(self, code):
        self.model.push(event_frame(self.port, code))

    def clear_faults(self):
        with self.model._lock:
            self.model.faults.clear()

    def trim(self):
        with self.model._lock:
            del self.model.requests[:]
            del self.model.received[:]
            del self.model.answers[:]
            for port in self.model.ports:
                del port.commands[:]


class _Lab:
    """What helpers.tmg.demo_peer asks of a test's lab."""

    def __init__(self, family):
        self.logger = family.soak.logger
        self.base = family.base
        self.masters = []
        self.clock = None

    def close(self):
        pass


class TmgUsbFamily(TmgFamily):
    name, transport = "TMG-USB", "USB-serial"
    device_class = K.TmgUsbSerial
    master_options = {"timeout": 0.3}     # the serial read time-out
    grace = 3.5     # a request's three attempts of three empty reads: 2.7 s

    def open(self):
        self.listing = PortListing().install(self.soak.mp)
        self.base = K.TmgUsbSerialBaseDriver(options={"debugEventTimer": 0})
        self.spare = None     # the device name the master had before the last replug
        super().open()

    def serve(self, model):
        self.model = model
        self.pty = TmgPty(model)
        self.listing.plug(self.pty.info())
        return self.pty.device

    def replug(self):
        """The master pulled and plugged in again under another device name, then found
        again by the higher layer's reconnect. Two names take turns, as ttyUSB0 and ttyUSB1
        do: the statistics keep a record per master address for good."""
        old = self.pty.device
        self.listing.unplug(old)
        self.pty.unplug()
        self.pty.move(self.spare)
        self.spare = old
        self.listing.plug(self.pty.info())
        self.master.reconnect()

    def close_peer(self):
        self.pty.close()


class VavFamily(TmgFamily):
    name, transport = "VAV-OD", "UDP"
    device_class = K.TmgIp
    network = True
    grace = 1.0

    def open(self):
        net = worker_net()
        self.address = net + "1"
        loopback_bind(self.soak.mp, self.address)   # the family's socket: <net>.1:2000
        self.base = K.TmgIpBaseDriver(options={"debugEventTimer": 0, "interfaces": self.address,
                                               "timeout": 0.2})
        super().open()

    def serve(self, model):
        self.model = model
        self.udp = TmgUdp(model, worker_net() + "2")
        return self.udp.host

    def close_peer(self):
        self.udp.close()

    def trim(self):
        super().trim()
        del self.udp.received[:]


class SoakTurckMaster(TurckMaster):
    """The fake Turck master, also when one receive holds several request frames (the
    driver sends its next request while the master still delays a reply): each is
    answered in turn."""

    def handle(self, raw):
        frames = []
        while len(raw) >= 5:
            size = int.from_bytes(raw[3:5], "little") + 7
            frames.append(raw[:size])
            raw = raw[size:]
        if len(frames) < 2:
            return super().handle(frames[0] if frames else raw)
        answers = [super().handle(frame) for frame in frames]
        return b"".join(a if isinstance(a, bytes) else a[1] if a[0] == "answer" else b""
                        for a in answers)


class TurckFamily(Family):
    name, transport = "Turck-IP", "TCP"
    port = 1
    pd_out = 1
    sample_ms = 100
    ident = (18, b"TBEN device")

    def open(self):
        mp = self.soak.mp
        loopback_bind(mp, worker_address())
        self.fake = SoakTurckMaster(udp=True).__enter__()
        device = FakeTurckDevice(vid=0x0131, did=0x0A0B0C, pdIn=2, pdOut=1)
        device.params.update({(0x40, 0): (500).to_bytes(2, "big"), (18, 0): b"TBEN device"})
        self.fake.devices[self.port] = device
        self.getmac = FakeGetmac({self.fake.host: self.fake.mac}).install(mp)
        self.base = K.TurckIpBaseDriver(None, dict(BASE_OPTIONS))
        options = {"Turck-IP": {"tcpTimeout": 0.3, "eventCheckPeriod": self.event_period}}
        self.master = self.base.getMaster(self.base.discover(self.fake.host), options,
                                          connect=True)
        self.iodd = Iodd(pdIn=[("index", "UIntegerT"), ("low", "UIntegerT")])
        self.dev = K.TurckIp(self.master, self.port, self.iodd)
        self.connect_device()
        self.watch_events()
        self.count_timer_runs()

    def raise_event(self, code):
        self.fake.log_event(self.port, 0xE4, code)

    def clear_faults(self):
        with self.fake._lock:
            self.fake._faults.clear()
        with self.fake._tcp._lock:
            self.fake._tcp._script.clear()

    def trim(self):
        del self.fake.requests[:]
        del self.fake._tcp.requests[:]
        del self.fake._udp.received[:]
        del self.fake.udpRequests[:]
        del self.getmac.calls[:]
        for device in self.fake.devices:
            del device.writes[:]

    def close_peer(self):
        self.fake.__exit__(None, None, None)


class SoakRestMaster(FakeRestMaster):
    """The fake REST master with faults of the next request, whatever its path:
    ("status", code), ("late", seconds), ("drop", None)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.faults = []
        self._server.handle_error = lambda request, client: None   # a dropped answer

    def _answer(self, request):
        fault = self.faults.pop(0) if self.faults else None
        if fault and fault[0] == "drop":
            raise ConnectionAbortedError("answer dropped")
        if fault and fault[0] == "status":
            return fault[1], b"failure", 0.0
        status, body, delay = super()._answer(request)
        return status, body, fault[1] if fault else delay


class RestFamily(Family):
    name, transport = "REST-IP", "HTTP"
    port = 1
    pd_out = 2
    sample_ms = 100
    event_period = 1.0     # the family's shortest event-check period
    grace = 2.0
    ident = (24, b"app")

    def open(self):
        self.fake = SoakRestMaster().__enter__()
        self.base = K.RestIpBaseDriver(options={"interfaces": "127.0.0.1", "timeout": 1.0})
        options = {"REST-IP": {"activatePorts": "off", "eventCheckPeriod": self.event_period}}
        self.master = self.base.getMaster(self.fake.address, options, connect=True)
        self.dev = K.RestIp(self.master, self.port, None)
        self.connect_device()
        self.watch_events()
        self.count_timer_runs()

    def connect_device(self):
        self.dev.connect()

    def raise_event(self, code):
        self.fake.event(port=self.port, code=code,
                        time=datetime.datetime.now(datetime.timezone.utc).isoformat())

    def clear_faults(self):
        del self.fake.faults[:]

    def trim(self):
        with self.fake._lock:      # a request and its connection are recorded together
            del self.fake.requests[:]
            del self.fake.peers[:]
        with self.fake.model_lock:
            del self.fake.events[50:]      # the gateway log keeps its newest entries

    def close_peer(self):
        self.fake.__exit__(None, None, None)


FAMILIES = [SimFamily, TmgUsbFamily, VavFamily, TurckFamily, RestFamily]


# ------------------------------------------------------------------ the run

class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.tally = Tally()
        self.logger = SoakLogger()
        self.stop = threading.Event()
        self.mp = pytest.MonkeyPatch()
        self.folder = tempfile.mkdtemp(prefix="velmora-soak-")
        self.families = []

    def install_api(self):
        """The higher layer's API object: the demo device's description as the IODD
        lookup (identification names, error texts) with the soak's logger."""
        api = self.api if hasattr(self, "api") else demo_iodd()
        api._logger = self.logger
        self.api = api
        self.mp.setattr(P.CommonDriverManager, "iodd", api)

    def family_of_thread(self):
        """The family whose timer thread this is ("EventTimer (VAV-OD: ...)"), or None."""
        name = threading.current_thread().name
        return next((f for f in self.families if f"({f.name}:" in name), None)

    def thread_failed(self, hook):
        """An exception nobody caught ended a thread: never explained."""
        name = hook.thread.name if hook.thread else "?"
        fam = self.family_of_thread()
        self.tally.error(fam.name if fam else "thread", hook.exc_type.__name__,
                         f"thread {name}", "".join(traceback.format_exception(hook.exc_value)),
                         False)

    def warned(self, message, category, filename, lineno, file=None, line=None):
        """A warning: a stream timer run that failed reports its traceback so."""
        text = str(message).strip()
        # the exception's class as kind_of names it ("velmora.base.Pellisk.CommException")
        name = (text.splitlines() or [category.__name__])[-1].split(":", 1)[0]
        kind = name if name.endswith(".error") else name.rsplit(".", 1)[-1]
        fam = self.family_of_thread()
        operation = f"{threading.current_thread().name}: {category.__name__}"
        if fam is None:
            self.tally.error("?", kind, operation, text, False)
        else:
            self.failed(fam, operation, text, kind)

    def explained(self, fam, kind, when):
        for fault, start, end, answered in fam.windows:
            if kind not in fault.kinds or when < start:
                continue
            if end is None or when <= end + fam.grace:
                return True
            if when <= end + RECOVERY_TIME and fam.answered < answered + RECOVERY:
                return True
        return False

    def failed(self, fam, operation, error, kind=None):
        """Counts an operation's error, explained or not by the faults of the family."""
        kind, now = kind or kind_of(error), time.monotonic()
        explained = self.explained(fam, kind, now)
        text = f"{operation}: {error}"
        windows = fam.windows
        if not explained and windows:
            fault, _, end, _ = windows[-1]
            text += (f" (last fault {fault.name!r}, "
                     + ("active)" if end is None else f"ended {now - end:.1f} s before)"))
        self.tally.error(fam.name, kind, operation, text, explained)

    def attempt(self, fam, operation, fn, *args):
        try:
            fn(*args)
        except Exception as e:
            self.failed(fam, operation, e)
            return False
        with self.tally.lock:
            self.tally.ops[fam.name, operation] += 1
            fam.answered += 1
        return True

    def worker(self, fam, worker, seed):
        rng = random.Random(seed)
        operations = fam.operations()
        while not self.stop.is_set():
            name, fn = rng.choice(operations)
            self.attempt(fam, name, fn, worker, rng)
            self.stop.wait(rng.uniform(0.0, 0.02))

    # ------------------------------------------------------ controller phases

    def controller(self, fam, seed):
        rng = random.Random(seed)
        faults = [f for f in FAULTS if f.family == fam.name]
        while not self.stop.is_set():
            fam.trim()
            phases = ["stream", "events", "fault"]
            rng.shuffle(phases)
            for phase in phases:
                if self.stop.is_set():
                    break
                if not self.attempt(fam, "connect again", fam.heal):
                    self.stop.wait(1.0)
                    continue
                if phase == "stream":
                    self.stream_phase(fam, rng)
                elif phase == "events":
                    self.events_phase(fam, rng)
                else:
                    self.fault_phase(fam, rng.choice(faults))

    def stream_phase(self, fam, rng):
        path = os.path.join(self.folder, f"{fam.name}.csv")
        try:
            due, streamed, made = fam.stream(path, rng.uniform(1.5, 3.0), self.stop)
        except Exception as e:
            self.failed(fam, "stream", e)
            with contextlib.suppress(Exception):
                fam.stop_stream()
            return
        finally:
            with contextlib.suppress(OSError):
                os.unlink(path)
        with self.tally.lock:
            self.tally.sessions[fam.name] += 1
            self.tally.due[fam.name] += due
            self.tally.streamed[fam.name] += streamed
            self.tally.lost[fam.name] += max(0, due - streamed)
            if streamed > made:
                self.tally.mismatches.append(
                    (fam.name, f"a stream wrote {streamed} rows of {made} samples made"))

    def events_phase(self, fam, rng):
        """A few events raised at the peer; the phase ends when their callbacks came (or
        EVENT_WAIT and a pass of the event timer per event passed)."""
        count = rng.randint(1, 3)
        for _ in range(count):
            code = EVENT_CODES[fam.next_code % len(EVENT_CODES)]
            fam.next_code += 1
            fam.expect(code)
            if self.attempt(fam, "raise event", fam.raise_event, code):
                with self.tally.lock:
                    self.tally.raised[fam.name] += 1
            else:
                fam.withdraw(code)
            self.stop.wait(rng.uniform(0.0, 0.2))
        wait_until(lambda: not fam.events_pending(), EVENT_WAIT + count * fam.event_period)

    def fault_phase(self, fam, fault):
        """One fault injected; the phase ends when the master answers again (or after
        RECOVERY_TIME: a master that does not recover is a fault of its own)."""
        now = time.monotonic()
        window = [fault, now, None, 0]
        # Windows ended long enough ago explain nothing more: dropped (the list is replaced
        # whole, the readers take it as it is).
        horizon = max(fam.grace, RECOVERY_TIME) + 60.0
        fam.windows = [w for w in fam.windows if w[2] is None or now <= w[2] + horizon] + [window]
        with self.tally.lock:
            self.tally.faults[fam.name, fault.name] += 1
        self.attempt(fam, f"inject {fault.name}", fault.inject, fam)
        self.stop.wait(fault.seconds)
        fam.clear_faults()
        window[2:] = [time.monotonic(), fam.answered]
        self.stop.wait(fam.grace)
        if not wait_until(lambda: fam.answered >= window[3] + RECOVERY or self.stop.is_set(),
                          RECOVERY_TIME):
            self.tally.error(fam.name, "NoRecovery", f"after {fault.name}",
                             f"no operation answered within {RECOVERY_TIME:g} s after "
                             f"{fault.name!r}", False)

    # ------------------------------------------------------------ reporting

    def report(self, title, figs):
        t = self.tally
        print(f"--- {title}: {memory_text(figs)}, threads {figs['threads']}, "
              f"open descriptors {figs['fds']}")
        for fam in self.families:
            n = fam.name
            print(f"  {n:9} ({fam.transport}): samples streamed {t.streamed[n]} of {t.due[n]} due "
                  f"({t.sessions[n]} streams, {t.lost[n]} lost); events received "
                  f"{t.received[n]} of {t.raised[n]} raised (slowest {t.slowest[n]} ms, "
                  f"{t.late[n]} later than {EVENT_WAIT:g} s, {t.lost_events[n]} lost); "
                  f"operations {sum(v for (f, _), v in t.ops.items() if f == n)}")
        print("  errors by kind:" + ("" if t.errors else " none"))
        for (family, kind), count in sorted(t.errors.items()):
            print(f"    {family:9} {kind:24} {count:6}")
        sys.stdout.flush()

    def run(self):
        args = self.args
        threading.excepthook = self.thread_failed
        warnings.showwarning = self.warned
        # A run that hangs ends with the stacks of its threads instead of waiting for ever.
        faulthandler.dump_traceback_later(args.seconds + 300, exit=True)
        fixed_ports.start()     # this slot's lock: another soak run waits for this one
        start_figs = figures()
        print(f"soak: {args.seconds} s, {args.threads} worker threads per master, "
              f"seed {args.seed}, worker slot {SLOT}")
        self.report("start", start_figs)
        threads = []
        with fixed_ports.held():
            try:
                self.install_api()
                for cls in FAMILIES:
                    fam = cls(self)
                    fam.open()
                    self.families.append(fam)
                for fam in self.families:
                    for w in range(args.threads):
                        threads.append(threading.Thread(
                            target=self.worker, args=(fam, w, self.rng.random()),
                            name=f"soak worker {fam.name} {w}"))
                    threads.append(threading.Thread(
                        target=self.controller, args=(fam, self.rng.random()),
                        name=f"soak controller {fam.name}"))
                for t in threads:
                    t.start()
                began = time.monotonic()
                while not self.stop.wait(min(60.0, began + args.seconds - time.monotonic())):
                    if time.monotonic() >= began + args.seconds:
                        break
                    # What only reference cycles keep (each stream's table is one) is
                    # collected first, as at the end: the figure is what the run keeps.
                    garbage = gc.collect()
                    figs = figures()
                    print(f"--- after {time.monotonic() - began:.0f} s: {memory_text(figs)}, "
                          f"threads {figs['threads']}, open descriptors {figs['fds']} "
                          f"({garbage} objects of reference cycles collected)", flush=True)
            finally:
                self.stop.set()
                for t in threads:
                    t.join(60)
                    if t.is_alive():
                        self.tally.error("soak", "Hang", t.name, f"{t.name} did not end", False)
                # Events still on their way get their time; what then is missing is lost.
                wait_until(lambda: not any(f.events_pending() for f in self.families),
                           EVENT_WAIT)
                for fam in self.families:
                    self.tally.lost_events[fam.name] = fam.events_pending()
                for fam in reversed(self.families):
                    try:
                        fam.close()
                    except Exception as e:
                        self.tally.error(fam.name, type(e).__name__, "close", f"close: {e}",
                                         False)
                self.mp.undo()
                fixed_ports.release()
                shutil.rmtree(self.folder, ignore_errors=True)
        end_figs = settle(start_figs)
        self.report("end", end_figs)
        return self.verdict(start_figs, end_figs)

    def verdict(self, start, end):
        t = self.tally
        faults = []
        for n in t.due:
            if t.lost[n]:
                faults.append(f"{n}: {t.lost[n]} samples lost")
        for n in t.raised:
            if t.lost_events[n]:
                faults.append(f"{n}: {t.lost_events[n]} events raised and never received")
        for family, what in t.mismatches:
            faults.append(f"{family}: {what}")
        for (family, kind, operation), count in sorted(t.unexplained.items()):
            faults.append(f"{family}: {count} x {kind} in {operation}, no fault explains it: "
                          f"{t.examples[family, kind, operation]}")
        threads = new_threads(start, end)
        if threads:
            faults.append(f"{len(threads)} threads open at the end that were not at the start "
                          f"(kernel ids {threads}); Python threads now: "
                          + ", ".join(sorted(th.name for th in threading.enumerate())))
        descriptors = new_descriptors(start, end)
        if descriptors:
            faults.append(f"{len(descriptors)} descriptors open at the end that were not at "
                          "the start: " + ", ".join(descriptors))
        print("faults injected: " + ", ".join(f"{f} {n} x{c}" for (f, n), c
                                              in sorted(t.faults.items())))
        if self.logger.texts:
            print("log lines by format (errors, warnings):")
            for (level, text), count in self.logger.texts.most_common(12):
                print(f"    {level:7} {count:5}  {text}")
        if faults:
            print("SOAK FAILED:")
            for fault in faults:
                print("  " + fault)
            return 1
        print("soak passed")
        return 0


def kind_of(error):
    """An exception's class name; with its module where the name says little
    (termios.error)."""
    cls = type(error)
    return f"{cls.__module__}.{cls.__name__}" if cls.__name__ == "error" else cls.__name__


def wait_until(condition, seconds):
    end = time.monotonic() + seconds
    while not condition() and time.monotonic() < end:
        time.sleep(0.05)
    return condition()


def settle(start, seconds=10.0):
    """The figures once threads and descriptors of the closed peers are gone (bounded);
    objects only a reference cycle kept are collected first."""
    end = time.monotonic() + seconds
    while True:
        gc.collect()
        figs = figures()
        if not (new_threads(start, figs) or new_descriptors(start, figs)) \
                or time.monotonic() > end:
            return figs
        time.sleep(0.1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=30.0, help="how long (default 30)")
    parser.add_argument("--threads", type=int, default=2,
                        help="worker threads per master (default 2)")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: new)")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = random.SystemRandom().randrange(1 << 32)
    return Soak(args).run()


if __name__ == "__main__":
    sys.exit(main())
