"""IQ2 replies across exchanges, over TCP and USB-serial: a reply that comes after its
request's time-out, one that never comes, one sent twice never answer the next request.
A confirmation names its command only: the status and process-data replies of two reads
in a row are told apart by their order."""

import threading
import time

import pytest

from velmora.base import Pellisk as P

from helpers.iq2 import confirm
from helpers.net import fault, late, silent
from helpers.timeouts import bound

pytestmark = pytest.mark.short_timeout  # late and lost replies meet the short time-outs

OLD, NEW = b"\xaa\xbb", b"\x0a\x0b"   # process data in of the faulted read, of the next
VALUE = b"\x01\xf4"                   # an ISDU parameter of the device


def status(pd):
    """The reply to a status poll (34): the status byte (operate), then process data in."""
    return confirm(34, b"\x05" + pd)


def wait(secs):
    """A real wait, whatever the time module says."""
    threading.Event().wait(secs)


class Tcp:
    """The TCP master: its own time-out of 0.5 s for the whole receive."""

    errors = (TimeoutError,)

    def __init__(self, master, peer, engine):
        self.master, self.peer, self.engine = master, peer, engine

    def late(self):
        self.peer.script(late(status(OLD), 0.7))

    def lost(self):
        self.peer.script(silent())

    def twice(self):
        self.peer.script(fault("sent_twice"))


class Usb:
    """The USB master: three attempts of 0.3 s, each sending the request again."""

    errors = (P.DriverException,)

    def __init__(self, master, pty):
        self.master, self.engine, self.pty = master, pty.engine, pty
        master.refreshOptions({"timeout": 0.3, "receiveRetries": 3})

    def late(self):
        """Every sending answered, the first 0.1 s after the last attempt ended."""
        self.engine.script = [status(OLD)] * 3
        self.pty.arm("late_reply", delay=3 * 0.3 + 0.1)

    def lost(self):
        self.engine.script = [None] * 3

    def twice(self):
        self.pty.arm("sent_twice")


@pytest.fixture(params=["tcp", "usb"])
def line(request):
    if request.param == "tcp":
        line = Tcp(*(request.getfixturevalue(f) for f in ("master", "peer", "engine")))
    else:
        line = Usb(*(request.getfixturevalue(f) for f in ("usb_master", "pty")))
    line.engine.device[(0x40, 0)] = VALUE
    line.engine.pdIn = NEW
    return line


CASES = [
    # the timeline, how the master answers the first read, whether that read fails, a
    # real pause before the next reads
    ("late during the next", Tcp.late, True, 0),
    ("late before the next", Tcp.late, True, 0.4),
    ("own lost", Tcp.lost, True, 0),
    # the copy is in before the next request (a TCP peer's stack holds a small second
    # segment until the first is acknowledged, which a delayed ACK puts off for 40 ms)
    ("sent twice", Tcp.twice, False, 0.1),
]


@pytest.mark.parametrize("arm, fails, pause", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_no_reply_answers_another_request(line, arm, fails, pause):
    getattr(line, arm.__name__)()
    if fails:
        with pytest.raises(line.errors):
            line.master.readProcessData(0, None)
    else:
        assert line.master.readProcessData(0, None) == NEW
    wait(pause)
    assert line.master.readProcessData(0, None) == NEW
    assert line.master.readProcessData(0, None) == NEW
    assert line.master.read(0, 0x40) == VALUE


def test_a_new_connection_owes_nothing(master, peer, engine):
    """A request given up on a connection that then ends: on the new one the next reply
    is taken at once, not held as if it might be the late one."""
    master.tcpTimeout = 1.0
    peer.script(silent())
    with pytest.raises(TimeoutError):
        master.readProcessData(0, None)
    peer.drop_connections()
    wait(0.05)
    start = time.perf_counter()
    assert master.readProcessData(0, None) == engine.pdIn
    assert time.perf_counter() - start < bound(0.5)
    assert peer.connections == 2
