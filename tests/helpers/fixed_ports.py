"""Machine-wide locks for tests that bind fixed ports, so that two test runs on one machine
(two checkouts, a CI run beside a benchmark or a soak run) wait for each other instead of
taking each other's datagrams and connections.

Each pytest-xdist worker binds the fixed ports (VAV-OD 1999/2000, Zelvo 5010, Turck
58553/58554/51558, IQ2 10001/30718, HTTP 80) on loopback addresses derived from its worker
number, so workers of one run never meet; workers of the same number in two runs (and a
run without xdist, which takes worker 0's addresses) do. So the lock is per worker slot:
the first bind of a fixed port (``PORTS``) in a test takes an exclusive ``fcntl.flock`` on
the slot's lock file, and the test's teardown (an autouse fixture in ``tests/conftest.py``)
lets it go. A bind of the addresses every slot shares (the broadcast address 127.255.255.255, all
interfaces) also takes the one shared lock, always after the slot's lock, so two
processes never wait for each other in a circle. Lock files live in the system's temp
directory, one set per network namespace (ports of two namespaces never meet); a process
opens its two once, at ``start``, and keeps them open, so a test that counts its
descriptors sees none come or go.

    fixed_ports.start()              # this process takes part (conftest; a script: its slot)
    fixed_ports.claim(host, port)    # called by the binds of helpers.net: waits, then holds
    fixed_ports.release()            # the end of a test
    with fixed_ports.held():         # a fixture wider than one test, a script: holds the
        ...                          # slot's lock until the block ends

Until ``start`` is called claims do nothing: a benchmark on its own addresses takes none.
"""

import contextlib
import fcntl
import os
import tempfile
import threading

# The fixed ports of the families and their fakes: HTTP 80, VAV-OD 1999 (masters) and 2000
# (driver), Zelvo 5010, IQ2 10001 (TCP) and 30718 (UDP), Turck 51558 (driver), 58553 (UDP)
# and 58554 (TCP). Other ports are free ports picked by the system.
PORTS = frozenset({80, 1999, 2000, 5010, 10001, 30718, 51558, 58553, 58554})
SHARED_HOSTS = frozenset({"", "0.0.0.0", "127.255.255.255", "<broadcast>"})

_state = threading.RLock()
_slot = None          # "gw<n>" once started
_files = {}           # lock name -> open descriptor of its file
_held = set()         # the names of the locks held
_pins = 0             # open held() blocks


def worker_slot():
    """The worker slot of this process: its pytest-xdist worker name, gw0 without xdist
    (whose addresses a run without workers shares)."""
    worker = os.environ.get("PYTEST_XDIST_WORKER", "")
    return worker if worker.startswith("gw") else "gw0"


def _namespace():
    try:
        return str(os.stat("/proc/self/ns/net").st_ino)
    except OSError:
        return "host"


def lock_path(name):
    """The lock file of `name` ("gw3", "shared") in this network namespace."""
    return os.path.join(tempfile.gettempdir(), f"velmora-ports-{_namespace()}-{name}.lock")


def start(slot=None):
    """Claims of this process take the locks of `slot` (default: its worker slot)."""
    global _slot
    slot = slot or worker_slot()
    with _state:
        if slot == _slot:
            return
        if _held:
            raise RuntimeError("fixed-port locks held: the slot cannot change")
        for fd in _files.values():
            os.close(fd)
        _files.clear()
        _files.update({name: open_lock(lock_path(name)) for name in (slot, "shared")})
        _slot = slot


_NO_LINK = getattr(os, "O_NOFOLLOW", 0) | getattr(os, "O_CLOEXEC", 0)


def open_lock(path):
    """A descriptor of the lock file at `path` (made if missing, never through a link)."""
    try:
        return os.open(path, os.O_RDWR | os.O_CREAT | _NO_LINK, 0o666)
    except PermissionError:
        # Made by another user: a read-only descriptor locks it as well.
        return os.open(path, os.O_RDONLY | _NO_LINK)


def _take(name):
    if name not in _held:
        fcntl.flock(_files[name], fcntl.LOCK_EX)
        _held.add(name)


def claim(host, port):
    """Waits for the locks a bind of (host, port) needs and holds them (nothing for a port
    not in PORTS, or before ``start``)."""
    if port not in PORTS or _slot is None:
        return
    with _state:
        _take(_slot)
        if host in SHARED_HOSTS:
            _take("shared")


def release():
    """Lets go of every lock this process holds, unless a ``held()`` block is open."""
    with _state:
        if _pins:
            return
        for name in sorted(_held, key=lambda n: n == _slot):   # the slot's lock last
            fcntl.flock(_files[name], fcntl.LOCK_UN)
            _held.discard(name)


@contextlib.contextmanager
def held():
    """Holds the slot's lock (and whatever is claimed inside) until the block ends."""
    global _pins
    with _state:
        if _slot is not None:
            _take(_slot)
        _pins += 1
    try:
        yield
    finally:
        with _state:
            _pins -= 1
        release()
