"""The interpreter's forced thread switches held off: a thread that waits for the GIL
runs only where the running one gives it away (a wait, a blocking call), so what a
woken thread does later cannot pass for what the running call did."""

import contextlib
import sys


@contextlib.contextmanager
def switch_only_at_waits(interval=30.0):
    before = sys.getswitchinterval()
    sys.setswitchinterval(interval)
    try:
        yield
    finally:
        sys.setswitchinterval(before)
