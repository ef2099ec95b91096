"""Runs test code in a fresh interpreter, with chosen packages hidden or broken.

    result = run_child('''
        import json
        from velmora.base import _KorrinBase as K
        print(json.dumps(K.BleakScanner is None))
    ''', blocked=["bleak"])

`blocked` names top-level packages that cannot be imported: by default as
missing (ModuleNotFoundError), or raising `error` (the source text of an
exception, e.g. "ImportError('broken')"). The child prints one JSON value,
which is returned; a failing child fails the test with its stderr.
`env` adds variables to the child's environment (PYTHONMALLOC="debug" makes a use
of freed memory crash the child, not the test run). `run_script(code, *args)` runs
code the same way and returns the finished
process (exit code, stdout, stderr) for tests of how a program ends;
`run_scripts(code, runs)` runs it `runs` times, a few at once, and returns
the finished processes (`args(run)` and `env(run)` give each run its arguments and
variables). `netns=True` runs the child in a network namespace of its own
(`unshare -n`) with loopback up, where `netns_refusal()` is None (root, `unshare`).

Every child holds one of the machine's child slots while it runs (``child_slot``): the
children of all test runs on the machine (the workers of a run, a sanitizer run beside
another checkout's run) share them, so that the exit tests' batches of children, under a
sanitizer half a GiB each, never outgrow the processors and the memory. A child's
`timeout` counts from its start, once it has its slot; the test's own time limit (the
alarm of pytest-timeout) stands still while its children queue for slots, a queue that
the other runs on the machine make and the test cannot shorten, and the queue is bounded
by `SLOT_WAIT_LIMIT` instead.
"""

import concurrent.futures
import contextlib
import fcntl
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

from helpers.fixed_ports import open_lock

BLOCKER = textwrap.dedent(
    """
    import importlib.abc, sys
    class Blocker(importlib.abc.MetaPathFinder):
        def __init__(self, names, error):
            self.names, self.error = names, error
        def find_spec(self, name, path=None, target=None):
            if name.split('.')[0] in self.names or name in self.names:
                if self.error is None:
                    raise ModuleNotFoundError(f"No module named {name!r}", name=name)
                raise self.error
            return None
    """
)


# Loopback up in a new network namespace, by the interface flags (SIOCGIFFLAGS,
# SIOCSIFFLAGS with IFF_UP), so no `ip` is needed.
LOOPBACK_UP = textwrap.dedent(
    """
    import fcntl, socket, struct
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        ifreq = fcntl.ioctl(s, 0x8913, struct.pack("16sh22x", b"lo", 0))
        flags = struct.unpack_from("16sh", ifreq)[1]
        fcntl.ioctl(s, 0x8914, struct.pack("16sh22x", b"lo", flags | 1))
    """
)


def netns_refusal():
    """Why a child cannot run in a network namespace of its own here, or None."""
    if os.geteuid() != 0:
        return "a network namespace needs root"
    if not shutil.which("unshare"):
        return "no unshare here"
    try:
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True, timeout=10)
    except (OSError, subprocess.SubprocessError) as e:
        return f"unshare -n failed: {e}"
    if probe.returncode != 0:
        return f"unshare -n refused: {probe.stderr.decode(errors='replace').strip()}"
    return None


# A child that opens a master and ends takes up to some 20 s under a sanitizer on a loaded
# machine (its imports, the open, the exit): this limit tells a hung exit from a slow one.
EXIT_CHILD_LIMIT = 120

# What every child does less: numpy's BLAS threads, which spin for a while after its import
# (a third of a child's processor time under a sanitizer), are not what a child is about.
CHILD_ENV = {"OPENBLAS_NUM_THREADS": "1"}

# How much slower than a plain run this run is (a sanitizer's: its time limit over the plain
# one; set by tests/conftest.py): a child's `timeout`, stated for a plain run, is scaled by it,
# as is every bound on real time a test states (helpers.timeouts.bound).
SLOWDOWN = 1.0

# The longest a child waits for a slot: far beyond any queue of the exit tests' batches under
# both sanitizers beside another run, short of a machine whose slots never come free.
SLOT_WAIT_LIMIT = 1200

_real_wait = threading.Event().wait   # fake clocks replace time.sleep only
_real_clock = time.monotonic
_pick = random.Random()


def child_slots():
    """How many children the machine runs at once: one per processor, at most one per 2 GiB
    of its memory (a child under a sanitizer takes half a GiB, its waiting worker more)."""
    memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    return max(2, min(len(os.sched_getaffinity(0)), memory >> 31))


class _Queue:
    """The threads of this process queueing for a slot. While any does, the process's alarm
    timer (the test's time limit, where pytest-timeout runs it with signals) is stopped; the
    last one to leave sets it again to what was left of it."""

    _lock = threading.Lock()
    _queued = 0
    _left = 0.0

    def __enter__(self):
        with _Queue._lock:
            if _Queue._queued == 0:
                _Queue._left = signal.setitimer(signal.ITIMER_REAL, 0)[0]
            _Queue._queued += 1

    def __exit__(self, *exc):
        with _Queue._lock:
            _Queue._queued -= 1
            if _Queue._queued == 0 and _Queue._left > 0:
                signal.setitimer(signal.ITIMER_REAL, _Queue._left)


def _take_slot(slots):
    """The descriptor of a free slot's lock file, held, or None when every slot is taken."""
    for slot in _pick.sample(range(slots), slots):
        fd = open_lock(os.path.join(tempfile.gettempdir(), f"velmora-child-{slot}.lock"))
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return fd
        except BlockingIOError:
            os.close(fd)
    return None


@contextlib.contextmanager
def child_slot():
    """Holds one of the machine's child slots (an exclusive flock on one of child_slots()
    lock files in the system's temp directory, shared by every network namespace), waiting
    for one to come free, at most SLOT_WAIT_LIMIT seconds."""
    slots = child_slots()
    fd = _take_slot(slots)
    if fd is None:
        end = _real_clock() + SLOT_WAIT_LIMIT
        with _Queue():
            while (fd := _take_slot(slots)) is None:
                if _real_clock() > end:
                    raise TimeoutError(f"no child slot came free in {SLOT_WAIT_LIMIT} s")
                _real_wait(0.05)
    try:
        yield
    finally:
        os.close(fd)                                  # the lock goes with the descriptor


def run_script(code, *args, blocked=(), error="None", timeout=60, env=None, netns=False):
    """Runs code in a fresh interpreter (arguments in sys.argv[1:]); returns the
    finished process with its exit code, stdout and stderr, and in `seconds` how long it ran
    (from its start, once it had its slot)."""
    prologue = BLOCKER + f"sys.meta_path.insert(0, Blocker({list(blocked)!r}, {error}))\n"
    if netns:
        prologue += LOOPBACK_UP
    with child_slot():
        started = _real_clock()
        proc = subprocess.run(
            ["unshare", "-n"] * netns
            + [sys.executable, "-c", prologue + textwrap.dedent(code), *map(str, args)],
            capture_output=True,
            text=True,
            timeout=timeout * SLOWDOWN,
            env={**os.environ, **CHILD_ENV, **(env or {})},
        )
        proc.seconds = _real_clock() - started
        return proc


def run_scripts(code, runs, at_once=5, timeout=60, args=lambda run: (), env=lambda run: None):
    """run_script(code, *args(run), env=env(run)) for each run of range(runs), `at_once` of
    them at the same time."""
    with concurrent.futures.ThreadPoolExecutor(at_once) as pool:
        return list(pool.map(lambda run: run_script(code, *args(run), timeout=timeout,
                                                    env=env(run)), range(runs)))


def run_child(code, blocked=(), error="None", timeout=60, env=None, netns=False):
    proc = run_script(code, blocked=blocked, error=error, timeout=timeout, env=env, netns=netns)
    assert proc.returncode == 0, f"status {proc.returncode}\n{proc.stderr}"
    return json.loads(proc.stdout)
