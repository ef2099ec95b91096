"""Constant texts that bodies return are made once, not on every call."""

import pytest

from helpers.halvex import Halvex
from velmora.base import Pellisk as P

CASES = [
    ("undefIfNone", lambda: P.undefIfNone(None), "undefined"),
    ("device without master", lambda: P.IoddDev(None, "a", 0, None, None).driver, "undefined"),
    ("device status offline", lambda: P.DeviceStatus(Halvex(connected=False)).lost, "not connected"),
    ("command set without master", lambda: repr(P.MasterCommands()), "<master commands>"),
    ("M-sequence type name", lambda: P.parseMseqCapability(0, 0, 0)["Preoperate"]["type"],
     "TYPE_0"),
]


@pytest.mark.parametrize("label, call, text", CASES, ids=[c[0] for c in CASES])
def test_same_text_object_on_every_call(label, call, text):
    first = call()
    assert first == text
    assert call() is first
