"""Whatever a TMG master answers a parameter read with, the public read gives a value or
one of the family's errors: DriverException, IOLinkException and pyserial's
SerialTimeoutException over USB; DriverException, IOLinkException and TimeoutError on UDP.
No IndexError, KeyError, TypeError, ValueError, struct.error, UnicodeDecodeError or
SystemError comes out of the decoders. Then the master answers properly again, and the
driver is back in step once the reads have met what was left of the garbage: a garbage
datagram still on its way, or over USB a frame begun by the garbage that swallows the
start of a proper reply, fails that read too.

A proper reply spoiled (its length field changed, its end cut, bytes appended) is stricter:
whatever that call gives, the next two exchanges, answered properly, give exactly the right
values."""

import pytest
import serial
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P

from helpers.tmg import (Mode, TmgDevice, TmgModel, TmgPort, any_reply, frame, mutate,
                         mutations)
from helpers.tmg_udp import VavLab
from helpers.tmg_usb import ModelSerial, ScriptedSerial

USB_ERRORS = (P.DriverException, P.IOLinkException, serial.SerialTimeoutException)
UDP_ERRORS = (P.DriverException, P.IOLinkException, TimeoutError)
PROPERTY = settings(max_examples=300, deadline=None,
                    suppress_health_check=[HealthCheck.function_scoped_fixture])
VALUE = b"ACME"
REPLY = frame(0x09, 0, bytes([len(VALUE)]) + VALUE)


# What the line starts from: nothing given up, or a read of another index of the port given up
# after a time-out, its reply owed (it may come late).
GIVEN_UP = ["none", "owed"]

PD_IN = b"\x11\x22"
# The mutated call and what it gives when answered properly.
CALLS = {"read": (lambda m: m.read(0, 16), VALUE),
         "readProcessData": (lambda m: m.readProcessData(0, None), PD_IN)}


def device():
    return TmgDevice(params={(16, 0): VALUE}, pdIn=PD_IN)


@pytest.fixture
def usb(lab):
    """A TMG-USB master on a scripted port: reads take what the script holds, at once."""
    master = lab.connect(lab.plug(TmgModel(ports=[TmgPort(Mode.OPERATE, device=device())])),
                         {"activatePorts": "off"})
    pty = master.handle
    yield master
    master.handle = pty


@pytest.mark.parametrize("given_up", GIVEN_UP)
@PROPERTY
@given(st.lists(st.one_of(st.none(), any_reply()), max_size=5))
def test_usb_read_of_any_reply(usb, given_up, chunks):
    usb.nextdata = b""                            # a new port: a quiet line
    if given_up == "owed":
        usb.handle = ScriptedSerial(None, None, None)
        with pytest.raises(serial.SerialTimeoutException):
            usb.read(0, 17)
        usb.handle.script = list(chunks)
    else:
        usb.handle = ScriptedSerial(*chunks)
    got = []
    for script in [[]] + [[None, REPLY]] * 8:
        usb.handle.script.extend(script)          # the reply, after the request
        try:
            got.append(usb.read(0, 16))
            assert isinstance(got[-1], bytes)
        except USB_ERRORS as e:
            got.append(e)
        if len(got) > 1 and got[-1] == VALUE:
            return
    pytest.fail(f"never back in step: {got}")


# An event frame over USB is 12 bytes, a stream frame at most 7 and a sample of 255.
LONGEST_UNSOLICITED = 7 + 255


def may_begin_an_unsolicited_frame(data):
    """Whether an event or stream frame could begin in `data` and end beyond it. A master sends
    them unasked, also right behind a reply, and frames carry no checksum: the receive keeps
    such bytes as the start of one and takes the bytes of the next reply as its rest."""
    for i in range(len(data) - 3):
        length = int.from_bytes(data[i:i + 2], "little")
        if (data[i + 2] == 0x02 and data[i + 3] in (0x04, 0x20)
                and 5 <= length <= LONGEST_UNSOLICITED and i + length > len(data)):
            return True
    return False


@PROPERTY
@given(st.sampled_from(sorted(CALLS)), mutations())
def test_usb_exchanges_after_a_mutated_reply(usb, name, mutation):
    """The mutated reply gives a value or one of the family's errors; answered properly again,
    the same call and a parameter read give exactly the right values. Not generated: appended
    bytes that may begin an event or stream frame (the receive cannot tell them from one)."""
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=device())])
    usb.handle = ModelSerial(model)
    usb.nextdata = b""                            # a new port: a quiet line
    back_in_step(usb, model, name, mutation, USB_ERRORS,
                 usable=lambda spoiled: not may_begin_an_unsolicited_frame(spoiled))


def back_in_step(master, model, name, mutation, errors, usable=lambda spoiled: True):
    """Call `name` answered properly, then with its reply mutated (a value or one of
    `errors`), then properly again: the same call and a parameter read give the right values."""
    call, value = CALLS[name]
    assert call(master) == value
    reply = model.answers[-1]
    spoiled = mutate(reply, mutation)
    assume(spoiled != reply and usable(spoiled))
    model.fault(reply=spoiled)
    try:
        call(master)
    except errors:
        pass
    assert call(master) == value
    assert master.read(0, 16) == VALUE


def vavod(monkeypatch, timeout):
    """A VAV-OD master that sends once and waits `timeout` seconds for a reply."""
    lab = VavLab(monkeypatch)
    peer = lab.master(TmgModel(ports=[TmgPort(Mode.OPERATE, device=device())], network=True))
    master = lab.connect(peer)
    lab.base.refreshOptions({"timeout": timeout})
    lab.base._sendRetries, lab.base._recvRetries = 1, 1
    yield master, peer.model
    lab.close()


@pytest.fixture
def udp(monkeypatch):
    yield from vavod(monkeypatch, 0.02)


@pytest.fixture
def udp_steady(monkeypatch):
    """Every reply comes, mutated or not: a time-out no answer of the fake comes near."""
    yield from vavod(monkeypatch, 1.0)


@pytest.mark.parametrize("given_up", GIVEN_UP)
@PROPERTY
@given(st.lists(any_reply(), min_size=1, max_size=3))
def test_vavod_read_of_any_reply(udp, given_up, datagrams):
    master, model = udp
    if given_up == "owed":
        model.fault(drop=True)
        with pytest.raises(TimeoutError):
            master.read(0, 17)
    model.fault(before=datagrams[:-1], reply=datagrams[-1])
    got = []
    # Each garbage datagram may still be on its way when the next request drains the socket
    # (a loaded machine) and so fail that read; one read more for a reply later than 20 ms.
    for _ in range(len(datagrams) + 2):
        try:
            got.append(master.read(0, 16))
            assert isinstance(got[-1], bytes)
        except UDP_ERRORS as e:
            got.append(e)
        if len(got) > 1 and got[-1] == VALUE:
            return
    pytest.fail(f"never back in step: {got}")


@PROPERTY
@given(st.sampled_from(sorted(CALLS)), mutations())
def test_vavod_exchanges_after_a_mutated_reply(udp_steady, name, mutation):
    """Each datagram is one frame: after any mutated reply, answered properly again, the same
    call and a parameter read give exactly the right values."""
    master, model = udp_steady
    back_in_step(master, model, name, mutation, UDP_ERRORS)
