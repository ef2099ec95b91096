"""Late replies of TMG requests given up, over both transports: frames carry no request
number, and an ISDU read confirmation does not echo its index, so the late reply of a read
also answers the next read of its port. A master answers in order: a reply that answers both
is held until a second one shows it to be the late one, or the receive's time is up (the
earlier request or its reply was lost)."""

import time

import pytest
import serial
from velmora.base.Pellisk import DriverException

from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, frame
from helpers.tmg_udp import VavLab
from helpers.tmg_usb import TmgUsbLab

VALUES = {16: b"ACME", 17: b"Sensor"}


class Line:
    """A connected master of one transport and its fake, with the waits of its exchanges."""

    def __init__(self, lab, master, model, receive, sendings, errors):
        self.lab, self.master, self.model = lab, master, model
        self.receive = receive      # seconds one receive waits
        self.sendings = sendings    # how often an exchange sends its request
        self.errors = errors        # what a request given up raises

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
        yield Line(lab, master, peer.model, 0.45, 1, serial.SerialTimeoutException)
    else:
        lab = VavLab(monkeypatch)                  # four sendings, two waits of 0.1 s each
        peer = lab.master(model(network=True))
        master = lab.connect(peer)
        yield Line(lab, master, peer.model, 0.2, 4, TimeoutError)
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
    assert value == VALUES[16] and took < line.receive


# A frame of another request before a read's reply, whole or cut short (over USB the start of
# a frame that takes the reply's first byte).
STRAYS = {"whole": frame(0x7F, 0), "cut": b"\x05\x00\x02\x7f"}


@pytest.mark.parametrize("stray", STRAYS.values(), ids=STRAYS.keys())
def test_stray_frame_leaves_the_read_owed_its_reply(line, stray):
    """A frame that cannot be the read's reply comes first and fails the read; the read's own
    reply, coming after the next read went out, is not taken as that read's answer."""
    line.model.fault(garbage=stray, late=line.receive * 0.5)
    with pytest.raises(DriverException):
        line.master.read(0, 16)
    assert line.master.read(0, 17) == VALUES[17]
    value, took = timed(lambda: line.master.read(0, 16))
    assert value == VALUES[16] and took < line.receive


@pytest.mark.parametrize("given_up", [1, 3])
def test_late_replies_that_never_come(line, given_up):
    """Reads given up while the master was silent: the next read waits out its receive for a
    late reply, then takes its own; the reads after it take theirs at once."""
    line.silent(given_up)
    for i in range(given_up):
        with pytest.raises(line.errors):
            line.master.read(0, 16 + i % 2)
    value, took = timed(lambda: line.master.read(0, 17))
    assert value == VALUES[17] and took >= line.receive * 0.9
    for index in (16, 17, 16):
        value, took = timed(lambda: line.master.read(0, index))
        assert value == VALUES[index] and took < line.receive
