"""Turck frame codec and payload helpers: the static operations of TurckIpBaseDriver and
TurckIpMasterDriver that build and check bytes, with malformed input from hypothesis."""

import datetime

import pytest
from hypothesis import given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.turck import crc16, history_entry, history_payload, reply_frame

T = K.TurckIpBaseDriver
M = K.TurckIpMasterDriver
KM = K.IoddMasterDriver
Mode, DioMode, DS, Iol, Insp = (KM.Mode, KM.DioMode, KM.DataStorageCfg, KM.IolVersion,
                                KM.InspectionLevel)


def h(text):
    return bytes.fromhex(text)


# ---------------------------------------------------------------- frames

@pytest.mark.parametrize("args, frame", [
    ((0x47, h("010042")), "AA 47 09 08 00 01 00 42 00 00 00 01 00 2E A2"),
    ((0x47, h("13003C"), 2), "AA 47 09 08 00 13 00 3C 00 02 00 01 00 EC 37"),
    ((0x48, h("01002D"), 0, b"abc\x00"), "AA 48 09 0C 00 01 00 2D 00 00 00 04 00 61 62 63 00 42 B4"),
    ((0x25,), "AA 25 01 00 00 3C 2D"),
    ((0x25, b"", 9, b"ignored"), "AA 25 01 00 00 3C 2D"),
])
def test_request_frames(args, frame):
    assert T._reqTcp(*args) == h(frame)


def test_request_lengths_with_and_without_data():
    assert T._reqTcp(0x47, h("010042"))[3:5] == b"\x08\x00"
    one = T._reqTcp(0x47, h("010042"), 0, b"\x55")
    assert one[3:5] == b"\x09\x00" and one[11:13] == b"\x01\x00"


@pytest.mark.parametrize("args", [(256, h("010042")), (-1,), (0x47, h("010042"), 256),
                                  (0x47, h("010042"), 0, bytes(65528))])
def test_request_fields_that_do_not_fit(args):
    with pytest.raises(OverflowError):
        T._reqTcp(*args)


@pytest.mark.parametrize("name, args, frame", [
    ("_pdRead", (1,), "AA 47 09 08 00 07 00 3C 00 01 00 01 00 87 5F"),
    ("_pdWrite", (1, h("1122")), "AA 48 09 1D 00 08 00 3C 00 01 00 15 00 01 11 22" + " 00" * 18
     + " 89 B0"),
    ("_setName", ("abc",), "AA 48 09 0C 00 01 00 2D 00 00 00 04 00 61 62 63 00 42 B4"),
    ("_isduRequest", (0, 0x10), "AA 48 09 10 00 09 00 3C 00 00 00 08 00 08 01 FE 4A 03 00 10 00 33 29"),
    ("_isduRead", (), "AA 47 09 08 00 09 00 3C 00 00 00 01 00 31 73"),
    ("_isduWrite", (1, 0x18, 0, h("78")),
     "AA 48 09 11 00 09 00 3C 00 00 00 09 00 08 02 FE 4A 02 00 18 00 78 70 7D"),
])
def test_single_service_frames(name, args, frame):
    assert getattr(T, name)(*args) == h(frame)


def test_pd_write_longer_than_twenty_bytes_is_not_padded():
    frame = T._pdWrite(0, bytes(range(25)))
    assert frame[13:-2] == b"\x01" + bytes(range(25))


@pytest.mark.parametrize("args", [(255, 0), (0, 65536), (0, -1), (0, 1, 256)])
def test_isdu_header_fields_that_do_not_fit(args):
    with pytest.raises(OverflowError):
        T._isduRequest(*args)


def test_rw_ident():
    assert M._rwIdent(0, 0x0010, 0, b"\x03") == h("08 01 FE 4A 03 00 10 00")
    assert M._rwIdent(2, 0x1234, 7, b"\x02") == h("08 03 FE 4A 02 12 34 07")


def test_http_request_layout():
    assert T._reqHttp(h("010042"), b"xy", False) == (
        b"\x08\x0e\x00\x00\x00\x00\x00\x01\x00\x42" + bytes(5) + b"\x02\x00\x00\x00xy")
    assert T._reqHttp(h("010042"))[3] == 1


# ---------------------------------------------------------------- replies

@pytest.mark.parametrize("reply, payload", [
    ("AA 47 49 00 00 1A 4D", b""), ("AA 47 49 04 00 01 02 03 04 E5 33", h("01020304"))])
def test_reply_payload(reply, payload):
    assert T._decodeTcp(0x47, h(reply)) == payload


@pytest.mark.parametrize("idx, reply, hasGom, message", [
    (0x47, "AA 47 49 00 00 1A", True, r"^Data length underrrun: b'\\xaaGI\\x00\\x00\\x1a'$"),
    (0x47, "00 00 00 00 00 1A", True, "^Data length underrrun: "),
    (0x47, "AA 47 41 00 00 1A 4D", True, "^Invalid data: "),
    (0x48, "AA 47 49 00 00 1A 4D", True, "^Invalid data: "),
    (0x47, "AA 47 49 00 00 1A 4D", False, "^Invalid data: "),
    (0x47, "AA 47 49 00 00 1A 4D 00", True, "^Invalid data length: "),
    (0x47, "AA 47 49 00 00 4D 1A", True,
     r"^Invalid checksum: b'\\xaaGI\\x00\\x00M\\x1a' \(expected b'\\x1aM'\)$"),
])
def test_reply_checks_in_order(idx, reply, hasGom, message):
    with pytest.raises(P.CommException, match=message):
        T._decodeTcp(idx, h(reply), hasGom)


def test_reply_as_text():
    assert T._decodeTcp(0x47, reply_frame(0x47, b"AB\x00C"), True, True) == "AB"
    assert T._decodeTcpString(0x47, reply_frame(0x47, b"ABC")) == "ABC"
    assert T._decodeTcpString(0x47, reply_frame(0x47, b"")) == ""
    with pytest.raises(UnicodeDecodeError):
        T._decodeTcpString(0x47, reply_frame(0x47, b"\xff"))


def test_index_reply():
    assert T._decodeTcp(0x25, reply_frame(0x25, b"\x01", index=True), False) == b"\x01"


@pytest.mark.parametrize("data, text", [(b"", ""), (h("030201"), "1.2.3"), (h("04030201"), "1.2.3.4")])
def test_decode_ip(data, text):
    assert T._decodeIp(data) == text


def test_decode_string():
    assert T._decodeString(b"AB\x00C") == "AB" and T._decodeString(b"ABC") == "ABC"


@pytest.mark.parametrize("frame, result", [
    ("AA 47 49 0A 00 08 01 FE 4A 00 00 10 00 41 42 C9 84", (b"AB", 0, 16, 0)),
    ("AA 47 49 00 00 1A 4D", (b"", None, None, None)),
])
def test_isdu_answer(frame, result):
    assert T._decodeIsduRead(h(frame)) == result


@pytest.mark.parametrize("payload, message", [
    (h("08 01 FE 4A 00 00 10"), "^Content length underrrun: "),
    (h("08 01 FE 4A 02 00 10 00"), "^Invalid content: "),
    (h("09 01 FE 4A 00 00 10 00"), "^Invalid content: ")])
def test_isdu_answer_refused(payload, message):
    frame = reply_frame(0x47, payload)
    with pytest.raises(P.CommException, match=message) as info:
        T._decodeIsduRead(frame)
    assert str(info.value).endswith(repr(frame))


def test_crc_against_the_standard_algorithm():
    crccheck = pytest.importorskip("crccheck")
    data = bytes(range(256)) * 3
    assert T._crc(data) == crccheck.crc.Crc16Mcrf4XX.calc(data)


@settings(max_examples=200)
@given(st.binary(max_size=300))
def test_crc_equals_the_bitwise_reference(data):
    assert T._crc(data) == crc16(data)


# ---------------------------------------------------------------- malformed input

@settings(max_examples=300)
@given(st.one_of(st.binary(max_size=400),
                 st.binary(max_size=40).map(lambda p: reply_frame(0x47, p)),
                 st.binary(max_size=40).map(lambda p: reply_frame(0x47, p)[:-1]),
                 st.binary(max_size=40).map(lambda p: reply_frame(0x47, p) + b"\x00")),
       st.booleans())
def test_decoders_of_reply_frames_raise_only_their_errors(data, asText):
    try:
        T._decodeTcp(0x47, data, True, asText)
    except (P.CommException, UnicodeDecodeError):
        pass
    try:
        payload, port, index, sub = T._decodeIsduRead(data)
        assert isinstance(payload, bytes)
    except P.CommException:
        pass


@settings(max_examples=300)
@given(st.one_of(st.binary(max_size=400),
                 st.binary(min_size=251, max_size=251).map(lambda b: h("5E13060304") + b)))
def test_discovery_decoder_raises_only_its_errors(data):
    try:
        address, mac, product, name, rid = T._decodeDiscover(data)
        assert len(data) == 256 and 0 <= rid <= 255
    except (P.RequestException, UnicodeDecodeError):
        pass


@settings(max_examples=200)
@given(st.integers(0, 255), st.integers(0, 255), st.binary(max_size=40))
def test_port_record_decoder_raises_only_its_errors(pr, oe, data):
    try:
        cfg = M._decodePortConfig(pr, oe, data)
        assert cfg["status"] == "ok" and len(data) >= 3
    except IndexError:
        assert len(data) < 3


@settings(max_examples=200)
@given(st.binary(max_size=12), st.binary(max_size=200))
def test_history_decoder_raises_only_its_errors(clock, history):
    now = datetime.datetime(2024, 1, 1)
    try:
        offset, groups = M._parseEventHist(now, clock, history)
    except IndexError:
        assert int.from_bytes(history[:2], "little") > max(0, (len(history) - 4) // 8)
        return
    for entries in groups.values():
        for dated, raw in entries:
            event = M._parseRawEvent((offset, dated, raw), 0, "a", {})[0]
            assert len(event) == 7


# ---------------------------------------------------------------- port record

def record(b0=0, b2=0, ids=b""):
    r = bytearray(16)
    r[0], r[2] = b0, b2
    r[8:8 + len(ids)] = ids
    return r


@pytest.mark.parametrize("b0, mode, insp, ds, quick", [
    (0x00, Mode.OPERATE, Insp.NO_CHECK, DS.UPLOAD_DOWNLOAD, False),
    (0x72, Mode.OPERATE, Insp.COMPATIBLE, DS.DISABLED, True),
    (0x34, Mode.SIO_INPUT, Insp.NO_CHECK, DS.DISABLED, False),
    (0x05, Mode.OPERATE, Insp.FAMILY_COMPATIBLE, DS.UPLOAD_DOWNLOAD, False),
    (0x18, Mode.SIO_PARAM_INPUT, Insp.NO_CHECK, DS.DOWNLOAD, False),
    (0xAF, Mode.OPERATE, Insp.IDENTICAL, DS.UPLOAD, False),
])
def test_port_record_byte0(b0, mode, insp, ds, quick):
    cfg = M._decodePortConfig(0, 0, record(b0))
    assert (cfg["modeCQ"], cfg["inspLevel"], cfg["DS"], cfg["special"]["quickStartup"]) == (
        mode, insp, ds, quick)


def test_port_record_byte2_ids_and_flags():
    cfg = M._decodePortConfig(2, 2, record(b2=0xFF, ids=h("0F 01 02 01 00")))
    assert list(cfg) == ["modeCQ", "modeDIO", "iolRev", "DS", "inspLevel", "vid", "did",
                         "inBytes", "outBytes", "special", "status"]
    assert (cfg["iolRev"], cfg["vid"], cfg["did"], cfg["modeDIO"]) == ("1.0", 271, 258,
                                                                        DioMode.OUTPUT)
    assert cfg["special"] == {
        "manual output reset on overcurrent": True, "quickStartup": False,
        "diag on PDin invalid": True, "diag deactivate": "yes", "data mapping PDin": "rotate all",
        "data mapping PDout": "rotate all"}
    plain = M._decodePortConfig(1, 1, record())
    assert (plain["iolRev"], plain["modeDIO"], plain["inBytes"], plain["status"]) == (
        "1.1", DioMode.INPUT, None, "ok")
    assert plain["special"]["diag deactivate"] == "no"
    assert plain["special"]["data mapping PDout"] == "direct"


def test_port_record_encoding():
    r = record(0x44)
    data, oe = M._encodePortConfig(r, Mode.OPERATE, None, DS.DISABLED, None, Insp.IDENTICAL,
                                   None, None)
    assert data is r and r[0] == 0x73 and oe is None
    r = record()
    M._encodePortConfig(r, Mode.SIO_PARAM_INPUT, None, None, None, Insp.IDENTICAL, None, None)
    assert r[0] & 0x0F == 8
    r = record(0x10)
    M._encodePortConfig(r, Mode.OPERATE, None, None, None, None, None, None)
    assert M._decodePortConfig(0, 0, r)["DS"] == DS.DOWNLOAD
    r = record(b2=0xFF)
    M._encodePortConfig(r, None, None, None, Iol.IOL_11, None, None, None)
    assert r[2] == 0xFE
    r = record(ids=h("0F 01 02 01 00"))
    M._encodePortConfig(r, None, None, None, None, None, 0, 0)
    assert r[8:13] == bytes(5)
    r = record(0x55, 0x55)
    assert M._encodePortConfig(r, None, None, None, None, None, None, None) == (record(0x55, 0x55),
                                                                                  None)
    assert M._encodePortConfig(record(), None, DioMode.OUTPUT, None, None, None, None, None)[1] == 2
    assert M._encodePortConfig(record(), None, DioMode.INPUT, None, None, None, None, None)[1] == 0


def test_port_record_round_trip():
    r = record()
    M._encodePortConfig(r, Mode.OPERATE, DioMode.OUTPUT, DS.UPLOAD, Iol.IOL_10, Insp.COMPATIBLE,
                        0x1234, 0x56789A)
    cfg = M._decodePortConfig(0, 2, r)
    assert (cfg["modeCQ"], cfg["DS"], cfg["iolRev"], cfg["inspLevel"], cfg["vid"], cfg["did"]) == (
        Mode.OPERATE, DS.UPLOAD, "1.0", Insp.COMPATIBLE, 0x1234, 0x56789A)


@pytest.mark.parametrize("args, error, message", [
    ((Mode.INACTIVE, None, DS.ENABLED), P.NotSupportedError,
     "Turck only supports OPERATE, SIO_INPUT and SIO_PARAM_INPUT for pin 4 mode"),
    ((Mode.PREOPERATE, None, None), P.NotSupportedError, "pin 4 mode"),
    ((Mode.OPERATE, None, DS.ENABLED), P.NotSupportedError,
     "Turck does not support ENABLED data storage mode"),
    ((None, DioMode.DISABLED, None), P.NotSupportedError,
     "Turck only supports DI/DO for DIO port mode"),
])
def test_port_record_refusals(args, error, message):
    r = record(0x30)
    pinCQ, pinDIO, ds = args
    with pytest.raises(error, match=message):
        M._encodePortConfig(r, pinCQ, pinDIO, ds, None, None, None, None)
    if pinDIO is None:
        assert r == record(0x30)


@pytest.mark.parametrize("vid, did", [(-1, None), (0x10000, None), (None, 0x1000000)])
def test_port_record_ids_that_do_not_fit(vid, did):
    with pytest.raises(OverflowError):
        M._encodePortConfig(record(), None, None, None, None, None, vid, did)


def test_port_record_of_an_unknown_inspection_level():
    with pytest.raises(KeyError):
        M._encodePortConfig(record(), Mode.OPERATE, None, None, None, 7, None, None)


def test_port_record_too_short():
    with pytest.raises(IndexError):
        M._decodePortConfig(0, 0, b"\x00\x00")


# ---------------------------------------------------------------- history records

def test_history_groups_in_age_order():
    slots = [history_entry(0, 0xE4, 1, 10), history_entry(1, 0xE4, 2, 11),
             history_entry(0, 0xE4, 3, 12)]
    now = datetime.datetime.fromtimestamp(1000)
    offset, groups = M._parseEventHist(now, (400).to_bytes(4, "little"),
                                       history_payload(slots, 1, 2))
    assert offset == 1_000_000 - 400
    assert groups == {0: [(True, slots[2][:4] + slots[2][5:]), (True, slots[0][:4] + slots[0][5:])],
                      1: [(False, slots[1][:4] + slots[1][5:])]}
    _, groups = M._parseEventHist(now, b"", history_payload([history_entry(-1, 0, 1, 1)], 0, 1))
    assert list(groups) == [-1]
    assert M._parseEventHist(now, b"\x01", b"\x00")[1] == {}


def test_history_write_index_beyond_the_slots():
    with pytest.raises(IndexError):
        M._parseEventHist(datetime.datetime.now(), b"", history_payload([bytes(8)] * 3, 4, 0))


@pytest.mark.parametrize("qualifier, instance, source, etype, mode, master", [
    (0xE4, 4, "DEVICE", "WARNING", "APPEARED", False),
    (0xEC, 4, "MASTER", "WARNING", "APPEARED", True),
    (0x00, 0, "DEVICE", 0, 0, False),
    (0x5B, 3, "MASTER", "NOTIFICATION", "SINGLE_SHOT", True),
])
def test_raw_event_qualifier(qualifier, instance, source, etype, mode, master):
    counters = {}
    raw = (10000).to_bytes(4, "little") + bytes([qualifier]) + h("1800")
    event, inst, isMaster, port = M._parseRawEvent((0, False, raw), 2, "addr", counters)
    Ev = K.Korrin
    assert event[0] == 0x1800 and event[6] is None and port == 2
    assert event[3] == getattr(Ev.EventSource, source)
    assert event[1] == (getattr(Ev.EventType, etype) if isinstance(etype, str) else etype)
    assert event[2] == (getattr(Ev.EventMode, mode) if isinstance(mode, str) else mode)
    assert (inst, isMaster, event[4], counters) == (instance, master, 1, {2: 1})
    assert event[5] == datetime.timedelta(seconds=10)


def test_raw_event_times_and_counters():
    counters = {2: 5}
    raw = (500).to_bytes(4, "little") + h("E4 1800")
    event = M._parseRawEvent((1_000_000, True, raw), 2, None, counters)[0]
    assert event[5] == datetime.datetime.fromtimestamp(1000.5) and event[4] == 6
    assert M._parseRawEvent((0, False, raw), 2, None, counters)[0][5] == datetime.timedelta(
        milliseconds=500)
    with pytest.raises(ValueError):
        M._parseRawEvent((0, raw), 2, None, counters)
