"""Direct parameter page 1 and its single-byte codecs (static operations of Korrin)."""

import array

import pytest
from hypothesis import given, settings, strategies as st

from velmora.base import Pellisk
from velmora.base import _KorrinBase as K

Korrin = K.Korrin

PAGE = bytes([0x00, 0x28, 0x1E, 0x0B, 0x11, 0x82, 0x81, 0x01, 0x2C, 0x00, 0x01, 0x02, 0, 0, 0, 0])
KEYS = ["Device ID", "Vendor ID", "IO-Link Version ID", "Master Cycle Time", "Min Cycle Time",
        "Process Data Input Length", "Process Data Output Length", "Frame Capability"]


def with_byte(page, pos, value):
    data = bytearray(page)
    data[pos] = value
    return bytes(data)


class TestWholePage:
    def test_example_page(self):
        record, pdIn, pdOut, cycleMs = Korrin.parseDirectParameterPage(PAGE)
        assert list(record) == KEYS
        assert record["Device ID"] == 258
        assert record["Vendor ID"] == 300
        assert record["IO-Link Version ID"] == "1.1"
        assert record["Master Cycle Time"] == "4.0ms"
        assert record["Min Cycle Time"] == "3.0ms"
        assert record["Process Data Input Length"] == {
            "Type": "3 octets", "Byte Length": 3, "SIO Supported": False}
        assert record["Process Data Output Length"] == {"Type": "2 octets", "Byte Length": 2}
        assert record["Frame Capability"] == Pellisk.parseMseqCapability(0x0B, 3, 2)
        assert (pdIn, pdOut, cycleMs) == (3, 2, 4.0)

    @pytest.mark.parametrize("page", [PAGE, bytearray(PAGE), list(PAGE), PAGE.decode("latin-1"),
                                      tuple(PAGE), array.array("B", PAGE)],
                             ids=["bytes", "bytearray", "list", "text", "tuple", "array"])
    def test_page_forms_decode_alike(self, page):
        assert Korrin.parseDirectParameterPage(page) == Korrin.parseDirectParameterPage(PAGE)

    @pytest.mark.parametrize("byte5, type_, length, sio", [
        (0x50, "16 bits", 2, True),
        (0x09, "9 bits", 2, False),
        (0x00, "none", 0, False),
    ])
    def test_input_length_forms(self, byte5, type_, length, sio):
        record, pdIn, _, _ = Korrin.parseDirectParameterPage(with_byte(PAGE, 5, byte5))
        assert record["Process Data Input Length"] == {
            "Type": type_, "Byte Length": length, "SIO Supported": sio}
        assert pdIn == length

    @pytest.mark.parametrize("byte1, text, ms", [(0, "none", None), (0xC5, "invalid (197)", -1)])
    def test_master_cycle_time_without_value(self, byte1, text, ms):
        record, _, _, cycleMs = Korrin.parseDirectParameterPage(with_byte(PAGE, 1, byte1))
        assert record["Master Cycle Time"] == text
        assert cycleMs == ms and type(cycleMs) is type(ms)

    def test_bytes_after_11_are_not_read(self):
        assert Korrin.parseDirectParameterPage(PAGE[:12]) == Korrin.parseDirectParameterPage(PAGE)

    @pytest.mark.parametrize("size, vendor, device", [(7, 0, 0), (8, 1, 0), (10, 300, 0),
                                                      (11, 300, 1)])
    def test_short_page_reads_the_ids_present(self, size, vendor, device):
        record = Korrin.parseDirectParameterPage(PAGE[:size])[0]
        assert (record["Vendor ID"], record["Device ID"]) == (vendor, device)

    @pytest.mark.parametrize("size", [0, 5, 6])
    def test_page_without_length_bytes_fails(self, size):
        with pytest.raises(IndexError):
            Korrin.parseDirectParameterPage(PAGE[:size])

    def test_id_value_beyond_a_byte_fails(self):
        text = PAGE.decode("latin-1")
        with pytest.raises(ValueError):
            Korrin.parseDirectParameterPage(text[:9] + "\u0100" + text[10:])

    def test_byte_0_is_not_decoded(self):
        assert Korrin.parseDirectParameterPage([None] + list(PAGE[1:]))[1:] == (3, 2, 4.0)

    @pytest.mark.parametrize("page", [None, 5, 2.5, {"a": 1}])
    def test_page_that_cannot_be_indexed(self, page):
        with pytest.raises(TypeError):
            Korrin.parseDirectParameterPage(page)


class TestSubindex:
    @pytest.mark.parametrize("subIdx, data, expected", [
        (2, b"\x28", "4.0ms"),
        (3, b"\x1E", "3.0ms"),
        (4, b"\x0B", Pellisk.parseMseqCapability(0x0B, 0, 0)),
        (5, b"\x10", "1.0"),
        (6, b"\x83", {"Type": "4 octets", "Byte Length": 4, "SIO Supported": False}),
        (7, b"\x83", {"Type": "4 octets", "Byte Length": 4}),
        (1, b"\x05", 5),
        (8, b"\x01\x02", 1),
        (12, ["kept"], "kept"),
        (5.0, b"\x10", "1.0"),
    ])
    def test_single_subindex(self, subIdx, data, expected):
        assert Korrin.parseDirectParameterPage(data, subIdx) == expected

    @pytest.mark.parametrize("data", [b"", [], ""])
    def test_empty_data_fails(self, data):
        with pytest.raises(IndexError):
            Korrin.parseDirectParameterPage(data, 5)


class TestByteCodecs:
    @pytest.mark.parametrize("byte, ms, text", [
        (0x01, 0.1, "0.1ms"), (0x28, 4.0, "4.0ms"), (0x3F, 63 * 0.1, "6.3ms"),
        (0x40, 6.4, "6.4ms"), (0x48, 6.4 + 8 * 0.4, "9.6ms"), (0x80, 32.0, "32.0ms"),
        (0xBF, 32 + 63 * 1.6, "132.8ms"), (0xC0, -1, "invalid (192)"), (0, None, "none"),
        (2**70 + 0xC1, -1, f"invalid ({2**70 + 0xC1})"),
    ])
    def test_cycle_time(self, byte, ms, text):
        assert Korrin.parseCycleTimeMs(byte) == (ms, text)
        assert Korrin.parseCycleTime(byte) == text

    @pytest.mark.parametrize("byte, isPdIn, record, bits", [
        (0x82, True, {"Type": "3 octets", "Byte Length": 3, "SIO Supported": False}, 24),
        (0x50, True, {"Type": "16 bits", "Byte Length": 2, "SIO Supported": True}, 16),
        (0x80, False, {"Type": "1 octets", "Byte Length": 1}, 8),
        (0x1F, False, {"Type": "31 bits", "Byte Length": 4}, 31),
        (0x00, False, {"Type": "none", "Byte Length": 0}, 0),
        (0x20, False, {"Type": "none", "Byte Length": 0}, 0),
    ])
    def test_pd_length(self, byte, isPdIn, record, bits):
        assert Korrin.parsePdLength(byte, isPdIn) == (record, bits)

    @pytest.mark.parametrize("bits, sio, byte", [
        (0, True, 0), (None, True, 0), (8, False, 8), (16, False, 16), (16, True, 80),
        (17, False, 130), (20, False, 130), (24, False, 130), (32, False, 131), (256, False, 159),
    ])
    def test_encode_pd_length(self, bits, sio, byte):
        assert Korrin.encodePdLength(bits, sio) == byte

    def test_encoded_lengths_read_back(self):
        for bits in range(1, 257):
            record, _ = Korrin.parsePdLength(Korrin.encodePdLength(bits, True), True)
            assert record["Byte Length"] == (bits + 7) // 8 and record["SIO Supported"], bits

    @pytest.mark.parametrize("bits, error", [(257, ValueError), (-1, ValueError),
                                             (2**80, ValueError), (8.0, TypeError)])
    def test_length_without_a_byte(self, bits, error):
        with pytest.raises(error):
            Korrin.encodePdLength(bits)

    @pytest.mark.parametrize("byte, text", [(0x11, "1.1"), (0x10, "1.0"), (0x123, "18.3"),
                                            (2**68 + 0x21, f"{(2**68 + 0x21) >> 4}.1")])
    def test_revision(self, byte, text):
        assert Korrin.parseIolRev(byte) == text

    @pytest.mark.parametrize("value, text", [("abc", "abc"), (b"ab\xc3\xa4", "ab\u00e4"),
                                             (bytearray(b"x"), "x")])
    def test_to_str(self, value, text):
        assert Korrin.toStr(value) == text

    @pytest.mark.parametrize("value, error", [(b"\xff", UnicodeDecodeError), (5, TypeError)])
    def test_to_str_failures(self, value, error):
        with pytest.raises(error):
            Korrin.toStr(value)


# Malformed input from a master: only these may come out of the decoder.
DECODE_ERRORS = (IndexError, ValueError, TypeError)

pages = st.one_of(
    st.binary(max_size=40),
    st.lists(st.integers(min_value=-2**70, max_value=2**70), max_size=20),
    st.text(max_size=20),
    st.lists(st.one_of(st.integers(0, 255), st.none(), st.text(max_size=2), st.floats()),
             max_size=16),
    st.none(), st.integers(), st.floats(),
)


@settings(max_examples=400, deadline=None)
@given(page=pages, subIdx=st.one_of(st.integers(-3, 20), st.none(), st.just(2**80)))
def test_malformed_pages_fail_cleanly(page, subIdx):
    try:
        Korrin.parseDirectParameterPage(page, subIdx)
    except DECODE_ERRORS:
        pass


@settings(max_examples=300, deadline=None)
@given(page=st.binary(min_size=7, max_size=64))
def test_every_byte_page_of_7_or_more_decodes(page):
    record, pdIn, pdOut, _ = Korrin.parseDirectParameterPage(page)
    assert record["Vendor ID"] == int.from_bytes(page[7:9], "big")
    assert record["Device ID"] == int.from_bytes(page[9:12], "big")
    assert (pdIn, pdOut) == (record["Process Data Input Length"]["Byte Length"],
                             record["Process Data Output Length"]["Byte Length"])
