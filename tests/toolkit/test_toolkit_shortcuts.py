"""The switch of the toolkit's shortcuts: VELMORA_PLAIN_PATHS=1 turns every one off, a
list of names those named; it is read once, by the first module that loads, for all four
modules; a name the toolkit does not know fails the load."""

import pytest

from helpers.child import run_child, run_script

pytest.importorskip("_tk_spike_a", reason="toolkit test modules not built")

ALL = ["lock", "socket", "state", "method", "class_value", "module_attr", "clock",
       "deque_append", "spare_wakers"]

ASK = """
import json, os, sys
sys.path.insert(0, os.environ["VELMORA_TESTMODS"])
from velmora.base import Pellisk
os.environ["VELMORA_PLAIN_PATHS"] = "lock"   # read already, as Pellisk loaded
import _tk_spike_a as a
print(json.dumps(a.plain_paths()))
"""


@pytest.mark.parametrize("value, off", [
    ("", []),
    ("0", []),
    ("1", ALL),
    ("clock, lock", ["lock", "clock"]),
    ("spare_wakers,state,", ["state", "spare_wakers"]),
], ids=["unset", "0", "1", "two layouts", "a layout and the waits'"])
def test_the_switch_as_the_modules_read_it(value, off):
    assert run_child(ASK, env={"VELMORA_PLAIN_PATHS": value}) == off


def test_an_unknown_name_fails_the_load():
    proc = run_script("from velmora.base import Pellisk",
                      env={"VELMORA_PLAIN_PATHS": "lock,locks"})
    assert proc.returncode != 0
    assert "VELMORA_PLAIN_PATHS: unknown shortcut 'locks'" in proc.stderr
    assert "known: 1, lock, socket" in proc.stderr
