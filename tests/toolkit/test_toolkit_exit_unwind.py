"""A daemon thread that waits inside a C++ body when the program ends: the interpreter ends
such a thread when it wakes after finalisation began (a forced unwind through the C++ frames,
without the GIL). The program still exits with status 0, every time."""

import pytest

from helpers.child import run_scripts

pytest.importorskip("_tk_spike_a", reason="toolkit test modules not built")

RUNS = 20

# The daemon thread runs `call` and blocks in `hook()` until the main thread, finalising,
# opens the gate and waits a little, so the thread wakes while the interpreter finalises
# (the gate opens in the finaliser of garbage that only the last collection finds).
PROGRAM = """
import _thread, gc, os, sys, threading, time
sys.path.insert(0, os.environ["VELMORA_TESTMODS"])
import _tk_spike_a as a
import _tk_spike_coro as co
import _tk_spike_wait as w

ready, gate = _thread.allocate_lock(), _thread.allocate_lock()
ready.acquire()
gate.acquire()

def hook(*args):
    ready.release()
    gate.acquire()          # waits without the GIL

class Hooked(a.Hooks):
    def hook(self, x, b=1):
        hook()

class Blocking:
    def __await__(self):
        hook()
        return iter(())

def fail():
    raise KeyError("handled")

class Gate:
    def __init__(self):
        self.open, self.pause = gate.release, time.sleep
        self.cycle = self   # collected by the interpreter's last collection

    def __del__(self):      # runs while the interpreter finalises
        self.open()
        self.pause(0.1)

{setup}
threading.Thread(target=lambda: {call}, daemon=True).start()
ready.acquire()
gc.disable()
Gate()
"""

# A wait on a descriptor whose owner another thread closes when unused: the wait wakes,
# and as its last user it has the owner closed, whose close blocks.
LAST_USER = """
read_end, write_end = os.pipe()
class Owner:
    fd = read_end
    def close(self):
        hook()
owner = Owner()
def closer():
    while w.users(owner) == 0:
        time.sleep(0.001)
    w.close_when_unused(owner)
def last_user():
    threading.Thread(target=closer).start()
    try:
        w.wait_readable(owner, None)
    except ConnectionAbortedError:
        pass
"""

# A lock that is no lock of the interpreter's: its methods are found by name.
NAMED_LOCK = """
class NamedLock:
    def __init__(self):
        self._lock = threading.Lock()
    def acquire(self, *args):
        return self._lock.acquire(*args)
    def release(self):
        self._lock.release()
"""

SCENARIOS = {
    "method body calling an override by name": ("", "Hooked().call_hook(1)"),
    "module function calling back": ("", "a.handled_text(hook)"),
    "quietly": ("", "a.quietly(hook)"),
    "lock held and attribute set": ("box = type('Box', (), {})()",
                                    "a.holding(threading.Lock(), box, hook)"),
    "while an error is handled": ("", "a.handling(fail, hook)"),
    # the caught error, freed on the unwind, would take the GIL
    "in the handler of an error": ("", "a.caught(fail, hook)"),
    # the unwind meets a catch-all of the toolkit while the C++ runtime holds the caught
    # error: it cannot stack the unwind on it
    "catch-all met while an error is handled": ("", "a.handling(fail, lambda: a.quietly(hook))"),
    "close_quietly": ("closer = type('Closer', (), {'close': lambda self: hook()})()",
                      "a.close_quietly(closer)"),
    "coroutine body": ("", "co.Worker().wait_for(Blocking()).send(None)"),
    "close by the last user of a descriptor": (LAST_USER, "last_user()"),
    "lock acquired already, released by name": (NAMED_LOCK, "a.holding_acquired(NamedLock(), hook)"),
}


@pytest.mark.parametrize("setup, call", SCENARIOS.values(), ids=SCENARIOS.keys())
def test_program_ends_cleanly(setup, call):
    failed = [(proc.returncode, proc.stderr)
              for proc in run_scripts(PROGRAM.format(setup=setup, call=call), RUNS, timeout=50)
              if proc.returncode != 0]
    assert not failed, f"{len(failed)} of {RUNS} runs failed: status {failed[0][0]}\n{failed[0][1]}"
