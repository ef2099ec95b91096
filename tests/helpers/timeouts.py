"""The time-out a family's fake setting gives its exchanges in one test.

A test of what a family's short time-out does (a time-out, a retry, a late reply, a silent
peer) is marked ``short_timeout`` and gets the family's short one; every other test gets
``GENEROUS``, which a loaded machine or a sanitizer's slowdown does not use up while a fake
peer's thread waits for the processor. The autouse fixture of tests/conftest.py tells this
module which kind of test runs; a child interpreter that runs such a test's code says so
itself (``chosen(True)``).

    options = {"timeout": timeouts.exchange(0.1)}   # 0.1 in a test marked short_timeout,
                                                    # else GENEROUS
"""

import contextlib
import threading
import time

from helpers import child

_real_clock = time.monotonic            # fake clocks replace time's functions
_real_wait = threading.Event().wait

GENEROUS = 5.0

_short = [False]


def short():
    """Whether the running test is one of what a short time-out does."""
    return _short[0]


def bound(seconds):
    """A bound on real time that a test states for a plain run (how long a call or a wait takes
    at most), for this run: a sanitizer's run is slower by helpers.child.SLOWDOWN, its fakes'
    threads and the driver's alike."""
    return seconds * child.SLOWDOWN


def wait_until(condition, timeout=5.0):
    """Waits in real time until condition() holds, at most bound(timeout); whether it held."""
    end = _real_clock() + bound(timeout)
    while not condition():
        if _real_clock() > end:
            return False
        _real_wait(0.005)
    return True


def exchange(short_timeout):
    """The time-out of a family's exchanges in the running test: `short_timeout` in a test
    marked short_timeout, else GENEROUS."""
    return short_timeout if _short[0] else GENEROUS


@contextlib.contextmanager
def chosen(short_timeout):
    """The block runs as a test marked short_timeout (true) or as any other (false)."""
    before, _short[0] = _short[0], bool(short_timeout)
    try:
        yield
    finally:
        _short[0] = before
