"""Zelvo command frames, reply checks and event frames: the statics of ZelvoMasterDriver."""

import pytest
from hypothesis import given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.zelvo import device_event, event_frame, isdu_reply, master_event, reply

Z = K.ZelvoMasterDriver
EventType, EventMode, EventSource = KB.Korrin.EventType, KB.Korrin.EventMode, KB.Korrin.EventSource


class Iodd:
    def _getErrorText(self, code):
        return f"text of 0x{code:04X}"


# ------------------------------------------------------------------- requests

@pytest.mark.parametrize("cmd, data, frame", [
    (4, b"", "0402"),
    (1, b"\x05", "010305"),
    (32, bytearray(b"\x01"), "200301"),
    (8, [0x98], "080398"),                           # a list of byte values, as bytes() takes it
    (255, b"\xaa" * 253, "ff" + "ff" + "aa" * 253),  # the longest payload: length byte 255
])
def test_gen_cmd(cmd, data, frame):
    assert Z._genCmd(cmd, data).hex() == frame


@pytest.mark.parametrize("cmd, data, error, text", [
    (4, b"\x00" * 254, ValueError, "payload longer than 253 bytes"),
    (256, b"", ValueError, "command must be in range(0, 256)"),
    (-1, b"", ValueError, "command must be in range(0, 256)"),
    ("4", b"", TypeError, None),
    (4, "text", TypeError, None),
    (4, 3, TypeError, None),
])
def test_gen_cmd_refuses_what_cannot_be_framed(cmd, data, error, text):
    with pytest.raises(error) as e:
        Z._genCmd(cmd, data)
    assert text is None or str(e.value) == text


# -------------------------------------------------------------------- replies

def test_check_cmd_ret():
    assert Z._checkCmdRet(reply(4, err=1), 4) is None        # the error byte is not looked at
    with pytest.raises(P.InvalidDataException, match=r"^Invalid data index: 0x3\. Expected 0x4$"):
        Z._checkCmdRet(reply(3), 4)
    with pytest.raises(P.InvalidDataException, match=r"^Invalid data length: $"):
        Z._checkCmdRet(b"", 4)


@pytest.mark.parametrize("frame, data", [
    ("200b0000000000036162 63", b"abc"),
    ("200b000000000005616263", b"abc"),   # data cut at the end of the frame
    ("2008000000000000", b""),
    ("2008000000000004", b""),
])
def test_process_cmd_ret(frame, data):
    assert Z._processCmdRet(bytes.fromhex(frame), 0x20) == data


@pytest.mark.parametrize("frame, error, text", [
    ("200b010000000003616263", P.DriverException, "Failed command 0x20: error 0x1"),
    ("2003ff", P.DriverException, "Failed command 0x20: error 0xff"),
    ("200300", P.InvalidDataException, "Invalid data length: 20.03.00"),
    ("2002", P.InvalidDataException, "Invalid data length: 20.02"),
])
def test_process_cmd_ret_failures(frame, error, text):
    with pytest.raises(error) as e:
        Z._processCmdRet(bytes.fromhex(frame), 0x20)
    assert type(e.value) is error and str(e.value) == text


def test_process_isdu_ret_value():
    assert Z._processIsduRet(isdu_reply(0x1234, 2, b"\x01\x02"), 0x1234, 2, None) == b"\x01\x02"
    assert Z._processIsduRet(isdu_reply(24, 0), 24, 0, None) == b""


def test_process_isdu_ret_other_parameter_comes_before_the_error():
    frame = isdu_reply(0x1234, 3, b"\x80\x11", err=0x80)
    with pytest.raises(P.InvalidDataException) as e:
        Z._processIsduRet(frame, 0x1234, 2, None)
    assert str(e.value) == ("Invalid data received: 04.0a.80.34.12.03.00.02.80.11. "
                            "Expected read isdu 4660, 2")


@pytest.mark.parametrize("iodd, text", [
    (None, "IO-Link error code 0x8011"),
    (Iodd(), "text of 0x8011"),
])
def test_process_isdu_ret_device_error(iodd, text):
    with pytest.raises(P.IOLinkException) as e:
        Z._processIsduRet(isdu_reply(16, 0, b"\x80\x11", err=0x80), 16, 0, iodd)
    assert e.value.code == 0x8011 and str(e.value) == text


@pytest.mark.parametrize("data", [b"", b"\x80", b"\x80\x11\x00"])
def test_process_isdu_ret_refused(data):
    with pytest.raises(P.RequestException) as e:
        Z._processIsduRet(isdu_reply(24, 1, data, err=0x41), 24, 1, None)
    assert str(e.value) == "Failed read or write ISDU 24, 1" and e.value.code == 0x41


# --------------------------------------------------------------------- events

def parse(frame, counters=None, port=0):
    counters = {} if counters is None else counters
    return Z._parseZelvoRawEvent(frame, port, "10.0.0.2", counters), counters


def test_master_event(monkeypatch):
    monkeypatch.setattr("time.time", lambda: 1234.5)
    (event, instance, flag, port), counters = parse(master_event(5))
    assert event == (5, EventType.NOTIFICATION, EventMode.SINGLE_SHOT, EventSource.MASTER, 1,
                     1234.5, None)
    assert (instance, flag, port, counters) == (0, True, 0, {0: 1})


@pytest.mark.parametrize("data, code", [
    (b"\x99\x00", 153),
    (b"\x00\x18", 6144),
    (b"", 0),
    (b"\x01\x00\x00\x00\x00\x00\x00\x00\x01", 1 + (1 << 64)),   # any length, little-endian
])
def test_master_event_codes(data, code):
    (event, *_), _ = parse(event_frame(5, data))
    assert event[0] == code


def test_master_event_cut_at_the_end_of_the_frame():
    (event, *_), _ = parse(event_frame(5, b"\x99\x00", length=4))
    assert event[0] == 153


def test_device_event():
    (event, instance, flag, port), counters = parse(device_event(0x1810, 1, 2, 3, 0))
    assert event[:5] == (0x1810, EventType.WARNING, EventMode.APPEARED, EventSource.DEVICE, 1)
    assert (instance, flag, port) == (1, 0, 0)
    (event, _, flag, _), _ = parse(device_event(0x1810, 1, 2, 3, 1))
    assert event[3] == EventSource.MASTER and flag == 1


@pytest.mark.parametrize("type_, mode, etype, emode", [
    (5, 1, EventType.NOTIFICATION, EventMode.SINGLE_SHOT),   # bits 2 to 7 ignored
    (0, 0, 0, 0),                                             # no member: the number 0
    (3, 2, EventType.ERROR, EventMode.DISAPPEARED),
])
def test_device_event_type_and_mode_bits(type_, mode, etype, emode):
    (event, *_), _ = parse(device_event(7, type_=type_, mode=mode))
    assert event[1] == etype and type(event[1]) is type(etype)
    assert event[2] == emode and type(event[2]) is type(emode)


def test_counters_by_port_across_kinds():
    counters = {}
    assert parse(master_event(5), counters)[0][0][4] == 1
    assert parse(device_event(1), counters)[0][0][4] == 2
    assert parse(master_event(5), counters, port=3)[0][0][4] == 1
    assert counters == {0: 2, 3: 1}


@pytest.mark.parametrize("frame", [
    b"", b"\x05\x05\x00\x00",
    event_frame(7, b"\x01\x02\x03\x10\x18"),              # device data under 6 bytes
    event_frame(7, b"\x01\x02\x03\x10\x18\x00", length=5),
])
def test_short_events_are_rejected_before_counting(frame):
    counters = {0: 4}
    with pytest.raises(P.InvalidDataException, match=r"^Invalid data length: "):
        parse(frame, counters)
    assert counters == {0: 4}


@pytest.mark.parametrize("code, before, after", [
    (5, None, True), (5, False, True), (153, True, False), (154, True, False),
    (6144, None, False), (6144, True, True), (-5, True, True), (1 << 70, True, True),
])
def test_lost_device_state(code, before, after):
    lost, wrong = ({} if before is None else {0: before}), {0: "kept"}
    Z._processMasterZelvoEventsState(1, code, 0, "10.0.0.2", 0, wrong, lost)
    assert lost == {0: after} and wrong == {0: "kept"}


# ------------------------------------------------------------ malformed input

frames = st.binary(max_size=300)
idents = st.sampled_from([1, 3, 4, 5, 7, 32, 48, 0x30])


@st.composite
def frames_with_ident(draw):
    data = draw(frames)
    return bytes([draw(idents)]) + data if draw(st.booleans()) else data


DECODE_ERRORS = (P.InvalidDataException, P.DriverException, P.IOLinkException,
                 P.RequestException)


@settings(max_examples=300, deadline=None)
@given(frame=frames_with_ident(), index=st.integers(0, 0xFFFF), sub=st.integers(0, 255))
def test_decoders_raise_only_their_errors(frame, index, sub):
    for decode in (lambda: Z._checkCmdRet(frame, 4), lambda: Z._processCmdRet(frame, 4),
                   lambda: Z._processIsduRet(frame, index, sub, None),
                   lambda: Z._parseZelvoRawEvent(frame, 0, "10.0.0.2", {}),
                   lambda: K.ZelvoIpBaseDriver._processDiscoverRet(None, frame, "10.0.0.2")):
        try:
            decode()
        except DECODE_ERRORS:
            pass
