"""Turck replies across exchanges: a reply that comes after its read's time-out, one
that never comes, one sent twice and a frame of another request never answer the next
request. A reply frame names only its request code: a late ISDU poll reply and a
process-data reply are both replies of object reads."""

import threading
import time

import pytest

from helpers.timeouts import bound
from helpers.turck import reply_frame

pytestmark = pytest.mark.short_timeout  # what a time-out leaves behind

PD = bytearray(b"\x01\x02")      # process data in of port 0 (its object carries a status byte first)


def wait(secs):
    """A real wait, whatever the time module says."""
    threading.Event().wait(secs)


def late(fake):
    """The read's answering poll replies 0.1 s after the read's time-out (0.3 s)."""
    fake.arm("late_reply", delay=0.4)


def late_then_pd(fake):
    """... and the process-data reply of the next request 50 ms after that reply."""
    late(fake)
    fake.fault("late", delay=0.05, skip=2)    # the read's ISDU request and poll go first


CASES = [
    # the timeline, how the fake master answers the read, the read's error (none: its
    # value), a real pause before the next requests
    ("late during the next", late_then_pd, TimeoutError, 0),
    ("late before the next", late, TimeoutError, 0.3),
    ("own lost", lambda fake: fake.arm("silent"), TimeoutError, 0),
    # the copy is in before the next request: the peer's stack holds a small segment
    # until the first one is acknowledged, which a delayed ACK puts off for 40 ms
    ("sent twice", lambda fake: fake.arm("sent_twice"), None, 0.1),
    ("stray then own", lambda fake: fake.arm("unsolicited", before=reply_frame(0x48, b"")),
     None, 0),
]


@pytest.fixture
def device(master, fake):
    fake.devices[0].params[(16, 0)] = b"Turck"
    fake.portData[0] = b"\x00" + PD
    return master


@pytest.mark.parametrize("arm, error, pause", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_no_reply_answers_another_request(device, fake, arm, error, pause):
    arm(fake)
    if error:
        with pytest.raises(error):
            device.read(0, 16)
    else:
        assert device.read(0, 16) == b"Turck"
    wait(pause)
    assert device.readProcessData(0, None) == PD
    assert device.readProcessData(0, None) == PD
    assert device.read(0, 16) == b"Turck"


def test_a_new_connection_owes_nothing(device, fake):
    """A poll given up on a connection that then ends: on the new one the next reply is
    taken at once, not held as if it might be the poll's."""
    device.tcpTimeout = 1.0
    device.sock.settimeout(1.0)
    fake.arm("silent")
    with pytest.raises(TimeoutError):
        device.read(0, 16)
    fake.peer.drop_connections()
    wait(0.05)
    start = time.perf_counter()
    assert device.readProcessData(0, None) == PD
    assert time.perf_counter() - start < bound(0.5)
    assert fake.peer.connections == 2
