"""The TMG data-storage container: CRC-16, both layouts, the checks of an upload, the
download chunk frame; malformed uploads fail only with DriverException."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

T = K.TmgMasterDriver
EMPTY = (0, 0, 0, [], {}, 0)

VID, DID, CHKSUM = 0x0102, 0x030405, 0x0A0B0C0D
ONE_ENTRY = ([(24, 0)], {24: {0: b"AB"}})
OLDER = bytes.fromhex("2FB1 1300 0A0B0C0D 0102 030405 0000 1800 00 02 4142")
V3 = bytes.fromhex("8FD0 411F01 0600 0A0B0C0D 0102 030405 000000 0018 00 02 4142")


def gen(indexList=ONE_ENTRY[0], dsdata=ONE_ENTRY[1], isV3=False, vid=VID, did=DID,
        chksum=CHKSUM):
    return T._genDataStorageData(vid, did, chksum, indexList, dsdata, None, isV3)


def chunked(container, size):
    return {i: container[p:p + size] for i, p in enumerate(range(0, len(container), size))}


def decode(container, isV3=False, size=None):
    chunks = chunked(container, size or len(container) or 1)
    return T._processDataStorageData(len(chunks), chunks, isV3)


def with_crc(body, isV3):
    """A container body (from the length field or the marker on) with its CRC in front."""
    covered = body[3:] if isV3 else body
    return T._crc16Xmodem(covered, 0 if isV3 else 0xFFFF).to_bytes(2, "little") + body


class TestWorkedExamples:
    @pytest.mark.parametrize("isV3, container", [(False, OLDER), (True, V3)])
    def test_encodes_to_the_bytes_shown(self, isV3, container):
        assert gen(isV3=isV3) == container

    @pytest.mark.parametrize("isV3, container", [(False, OLDER), (True, V3)])
    @pytest.mark.parametrize("size", [None, 1, 4, 7])
    def test_decodes_back_in_chunks_of_any_size(self, isV3, container, size):
        assert decode(container, isV3, size) == (VID, DID, CHKSUM, *ONE_ENTRY, None)

    def test_round_trip_of_several_entries(self):
        indexList = [(0x1234, 1), (24, 0), (0x1234, 0), (70, 7)]
        dsdata = {0x1234: {1: b"\x01\x02", 0: b""}, 24: {0: b"ABC" * 40}, 70: {7: bytes(255)}}
        for isV3 in (False, True):
            container = gen(indexList, dsdata, isV3)
            assert decode(container, isV3, 100) == (VID, DID, CHKSUM, indexList, dsdata, None)

    def test_device_id_keeps_its_low_three_bytes(self):
        assert gen(did=0xFF030405) == OLDER


class TestEncodingRefusals:
    @pytest.mark.parametrize("indexList, dsdata", [
        ([(24, 0)], {24: {0: b"A", 1: b"B"}}),           # a value not named
        ([(24, 0), (24, 0)], {24: {0: b"A"}}),           # named twice
        ([(24, 0), (25, 0)], {24: {0: b"A"}}),           # named without a value
    ], ids=["unnamed", "twice", "missing"])
    def test_index_list_names_every_value_once(self, indexList, dsdata):
        with pytest.raises(ValueError, match="exactly once"):
            gen(indexList, dsdata)

    @pytest.mark.parametrize("field, value, text", [
        ("vid", 0x10000, "too big"), ("vid", -1, "negative"), ("chksum", 1 << 32, "too big"),
        ("did", 1 << 32, "too big"),
    ])
    def test_fields_that_do_not_fit(self, field, value, text):
        with pytest.raises(OverflowError, match=text):
            gen(**{field: value})

    def test_entry_area_beyond_the_length_field(self):
        dsdata = {i: {0: bytes(255)} for i in range(1, 258)}
        with pytest.raises(OverflowError):
            gen([(i, 0) for i in dsdata], dsdata)


class TestUploadChecks:
    def test_no_chunks_is_the_empty_result(self):
        assert T._processDataStorageData(0, {0: OLDER}) == EMPTY

    def test_missing_chunk(self):
        with pytest.raises(P.DriverException, match=r"^Missing data storage chunk: 1$"):
            T._processDataStorageData(3, {0: OLDER[:5], 2: OLDER[5:]})

    def test_chunks_beyond_the_count_are_ignored(self):
        assert T._processDataStorageData(1, {0: OLDER, 1: b"junk"})[0] == VID

    def test_v3_header_only_is_empty(self):
        header = with_crc(bytes.fromhex("411F01 0000 0A0B0C0D 0102 030405 000000"), True)
        assert decode(header, True) == EMPTY

    def test_vid_zero_is_empty_even_with_a_wrong_crc(self):
        assert decode(b"\x00\x00" + OLDER[2:8] + b"\x00\x00" + OLDER[10:]) == EMPTY

    def test_one_byte_too_many(self):
        with pytest.raises(P.DriverException, match=r"^Wrong data storage size: 20/19$"):
            decode(OLDER + b"\x00")

    @pytest.mark.parametrize("isV3, container, at", [(False, OLDER, 20), (True, V3, 24),
                                                     (True, V3, 12)])
    def test_changed_byte(self, isV3, container, at):
        bad = bytearray(container)
        bad[at] ^= 0x40
        text = (f"Data storage check failed. Please contact developer! V3 = {isV3}, data: "
                + bad.hex(" ").upper())
        with pytest.raises(P.DriverException) as e:
            decode(bytes(bad), isV3)
        assert str(e.value) == text

    def test_unknown_v3_marker(self):
        bad = V3[:2] + b"\x42" + V3[3:]
        with pytest.raises(P.DriverException, match="^Data storage unknown header. Please "
                                                    "contact developer! data: 8F D0 42 1F"):
            decode(bad, True)

    def test_entry_past_the_end(self):
        container = with_crc(bytes.fromhex("1200 0A0B0C0D 0102 030405 0000 1800 00 05 41"), False)
        with pytest.raises(P.DriverException, match=r"^Data storage too short: 2/9 Bytes$"):
            decode(container)


class TestCrc:
    @pytest.mark.parametrize("start, check", [(0, 0x31C3), (0xFFFF, 0x29B1)])
    def test_published_check_values(self, start, check):
        assert T._crc16Xmodem(b"123456789", start) == check

    def test_default_start_and_empty_data(self):
        assert T._crc16Xmodem(b"123456789") == 0x29B1
        assert T._crc16Xmodem(b"") == 0xFFFF
        assert T._crc16Xmodem([0x31, 0x32], 0x1FFFF) == T._crc16Xmodem(b"12")

    @given(st.binary(max_size=300))
    def test_matches_crccheck(self, data):
        crccheck = pytest.importorskip("crccheck.crc")
        assert T._crc16Xmodem(data, 0) == crccheck.Crc16Xmodem.calc(data)
        assert T._crc16Xmodem(data) == crccheck.Crc16CcittFalse.calc(data)


class TestChunkFrame:
    def test_worked_chunk(self):
        assert T._genDataStorageChunk(1, 0, b"AB") == bytes.fromhex("0A00 02 17 01 00 0200 4142")

    def test_last_chunk_counter(self):
        assert T._genDataStorageChunk(3, 0x82, b"")[4:8] == bytes.fromhex("03 82 0000")

    @pytest.mark.parametrize("port, cnt, data", [(256, 0, b""), (0, -1, b""),
                                                 (0, 0, bytes(65528))])
    def test_values_that_do_not_fit(self, port, cnt, data):
        with pytest.raises(OverflowError):
            T._genDataStorageChunk(port, cnt, data)


@settings(max_examples=300, deadline=None)
@given(st.booleans(), st.lists(st.binary(max_size=40), max_size=5), st.integers(0, 6))
def test_malformed_uploads_fail_with_driver_exception_only(isV3, parts, numChunks):
    try:
        T._processDataStorageData(numChunks, dict(enumerate(parts)), isV3)
    except P.DriverException:
        pass


@settings(max_examples=300, deadline=None)
@given(st.booleans(), st.binary(max_size=60), st.integers(1, 0xFFFF))
def test_containers_with_a_good_crc_fail_with_driver_exception_only(isV3, area, vid):
    head = vid.to_bytes(2, "big") + bytes(3)
    length = len(area) if isV3 else len(area) + 13
    body = length.to_bytes(2, "little") + bytes(4) + head + bytes(3 if isV3 else 2) + area
    if isV3:
        body = b"\x41\x1f\x01" + body
    try:
        result = decode(with_crc(body, isV3), isV3)
    except P.DriverException:
        return
    assert result[0] == (vid if area or not isV3 else 0)
