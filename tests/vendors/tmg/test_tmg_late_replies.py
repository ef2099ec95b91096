"""Late replies of TMG requests given up, over both transports: frames carry no request
number, and an ISDU read confirmation does not echo its index, so the late reply of a read
also answers the next read of its port. A master answers in order: a reply that answers both
is held until a second one shows it to be the late one, or the receive's time is up (the
earlier request or its reply was lost; the reply taken may then have been the late one, so
the read it answered stays owed its own). What came before a request went out answers
nothing sent since."""

import threading
import time

import pytest
import serial
from velmora.base.Pellisk import DriverException

from helpers.timeouts import bound
from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, frame
from helpers.tmg_udp import VavLab
from helpers.tmg_usb import TmgUsbLab

pytestmark = pytest.mark.short_timeout  # the short receive times are what late replies meet

VALUES = {16: b"ACME", 17: b"Sensor", 18: b"Level"}
real_wait = threading.Event().wait   # the USB lab's fake clock replaces time.sleep


class Line:
    """A connected master of one transport and its fake, with the waits of its exchanges."""

    def __init__(self, lab, master, model, receive, sendings, errors, stream):
        self.lab, self.master, self.model = lab, master, model
        self.receive = receive      # seconds one receive waits
        self.sendings = sendings    # how often an exchange sends its request
        self.errors = errors        # what a request given up raises
        self.stream = stream        # a byte stream (USB), not datagrams

    @property
    def exchange(self):
        """Seconds an exchange that is never answered lasts."""
        return self.receive * self.sendings

    def silent(self, reads=1):
        """The master answers none of the sendings of the next reads."""
        for _ in range(reads * self.sendings):
            self.model.fault(drop=True)


def model(network=False):
    device = TmgDevice(params={(index, 0): value for index, value in VALUES.items()})
    return TmgModel(ports=[TmgPort(Mode.OPERATE, device=device)], network=network)


@pytest.fixture(params=["TMG-USB", "VAV-OD"])
def line(request, monkeypatch):
    if request.param == "TMG-USB":
        lab = TmgUsbLab(monkeypatch, clock=True)   # three empty reads of 0.15 s each
        peer = lab.plug(model())
        master = lab.connect(peer, {"timeout": 0.15, "activatePorts": "off"})
        yield Line(lab, master, peer.model, 0.45, 1, serial.SerialTimeoutException, True)
    else:
        lab = VavLab(monkeypatch)                  # four sendings, two waits of 0.1 s each
        peer = lab.master(model(network=True))
        master = lab.connect(peer)
        yield Line(lab, master, peer.model, 0.2, 4, TimeoutError, False)
    lab.close()


def timed(call):
    start = time.perf_counter()
    value = call()
    return value, time.perf_counter() - start


def test_late_reply_is_not_the_answer_to_the_next_read(line):
    """The reply of the read given up comes after the next read went out, before its own."""
    line.model.fault(late=line.exchange + line.receive * 0.5)
    with pytest.raises(line.errors):
        line.master.read(0, 16)
    assert line.master.read(0, 17) == VALUES[17]
    late = frame(0x09, 0, bytes([len(VALUES[16])]) + VALUES[16])
    assert any(text.endswith(f" skipped: {late!r}") for text in line.lab.logger.lines("debug"))
    value, took = timed(lambda: line.master.read(0, 16))
    assert value == VALUES[16] and took < bound(line.receive)


# A frame of another request before a read's reply, whole or cut short (over USB the start of
# a frame that takes the reply's first byte: the rest of that reply is dropped with the broken
# stream, so it never comes, and the next read holds its own reply for it, the read after that
# in doubt in turn).
STRAYS = {"whole": frame(0x7F, 0), "cut": b"\x05\x00\x02\x7f"}


@pytest.mark.parametrize("stray", STRAYS)
def test_stray_frame_leaves_the_read_owed_its_reply(line, stray):
    """A frame that cannot be the read's reply comes first and fails the read; the read's own
    reply, coming after the next read went out, is not taken as that read's answer."""
    line.model.fault(garbage=STRAYS[stray], late=line.receive * 0.5)
    with pytest.raises(DriverException):
        line.master.read(0, 16)
    held = 2 if line.stream and stray == "cut" else 0
    for k, index in enumerate((17, 16, 17, 16)):
        value, took = timed(lambda: line.master.read(0, index))
        assert value == VALUES[index]
        assert k < held or took < bound(line.receive), (k, took)


@pytest.mark.parametrize("given_up", [1, 3])
def test_late_replies_that_never_come(line, given_up):
    """Reads given up while the master was silent: the next read waits out its receive for a
    late reply, then takes its own; the read after it waits for its own reply's copy in turn
    (the reply taken may have been a late one), and the reads after them take theirs at once."""
    line.silent(given_up)
    for i in range(given_up):
        with pytest.raises(line.errors):
            line.master.read(0, 16 + i % 2)
    for index, held in ((17, True), (16, True), (17, False), (16, False), (18, False)):
        value, took = timed(lambda: line.master.read(0, index))
        assert value == VALUES[index]
        assert took >= line.receive * 0.9 if held else took < bound(line.receive / 2), (index, took)


def test_reply_sent_twice_answers_only_its_read(line):
    """The master sends a reply twice, the copy 5 ms after it: the copy waits in the input
    when the next request goes out, so it is older than that request and answers nothing."""
    line.model.arm("sent_twice")
    assert line.master.read(0, 16) == VALUES[16]
    for index in (17, 18, 16):
        real_wait(0.03)                 # a copy would be in before the next request
        value, took = timed(lambda: line.master.read(0, index))
        assert value == VALUES[index] and took < bound(line.receive)


def test_late_reply_while_idle_settles_its_read(line):
    """The reply of a read given up comes while nothing is asked: it is older than the next
    request and settles the read it answers, so the next read takes its own reply at once."""
    line.model.fault(late=line.exchange + 0.05)   # its sendings again answered behind it
    with pytest.raises(line.errors):
        line.master.read(0, 16)
    real_wait(0.1)                      # the late reply is in
    for index in (17, 18, 16):
        value, took = timed(lambda: line.master.read(0, index))
        assert value == VALUES[index] and took < bound(line.receive / 2), (index, took)


@pytest.mark.parametrize("line", ["TMG-USB"], indirect=True)
def test_reply_taken_in_doubt_leaves_its_read_owed(line):
    """The master one reply behind for two reads of one index: the first read times out, the
    second takes the first one's late reply when its receive time ends, no second reply having
    come. Its own reply, coming while the next read waits, answers nothing."""
    line.model.fault(late=line.receive + 0.15)   # during the second read's wait
    line.model.fault(late=0.4)                   # after the second read's receive time
    with pytest.raises(line.errors):
        line.master.read(0, 16)
    assert line.master.read(0, 16) == VALUES[16]
    assert line.master.read(0, 17) == VALUES[17]
    value, took = timed(lambda: line.master.read(0, 18))
    assert value == VALUES[18] and took < bound(line.receive)
