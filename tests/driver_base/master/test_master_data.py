"""IoddMasterDriver: data-storage blobs, direct parameter page 1 and identification names."""

import struct

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from helpers.masters import EventTimerStub, FakeBaseDriver, FakePort, MasterSetting, SimpleMaster

M = K.IoddMasterDriver
FORMAT = {"big": ">H", "little": "<H"}


def blob(*entries, order="big"):
    """Entries (index, subindex, data) laid out as a blob."""
    return b"".join(index.to_bytes(2, order) + bytes([sub, len(data)]) + data
                    for index, sub, data in entries)


class TestDecode:
    @pytest.mark.parametrize("dsbytes", [b"", b"\x00", b"\x00" * 9])
    def test_nothing_stored(self, dsbytes):
        assert M._decodeDS(dsbytes, "big") == ([], {})

    @pytest.mark.parametrize("dsbytes, endian, result", [
        (b"\x2c\x01\x00\x01\xab", "little", ([(300, 0)], {300: {0: b"\xab"}})),
        (b"\x01\x2c\x00\x01\xab", "big", ([(300, 0)], {300: {0: b"\xab"}})),
        (blob((16, 0, b"ACME"), (16, 2, b""), (24, 0, b"tag")),
         "big", ([(16, 0), (16, 2), (24, 0)], {16: {0: b"ACME", 2: b""}, 24: {0: b"tag"}})),
        # ends at an index 0; what follows is ignored
        (blob((64, 1, b"\x01")) + b"\x00\x00\x05\x01\xff", "big", ([(64, 1)], {64: {1: b"\x01"}})),
        (blob((64, 1, b"\x01")) + b"\x00", "big", ([(64, 1)], {64: {1: b"\x01"}})),
        # a repeated pair is listed twice; the later data wins
        (blob((64, 1, b"a"), (64, 1, b"b")), "big", ([(64, 1), (64, 1)], {64: {1: b"b"}})),
        (bytearray(blob((1, 255, b"\xff" * 255))), "big", ([(1, 255)], {1: {255: b"\xff" * 255}})),
        (memoryview(blob((7, 0, b"x"), order="little")), "little", ([(7, 0)], {7: {0: b"x"}})),
    ])
    def test_examples(self, dsbytes, endian, result):
        assert M._decodeDS(dsbytes, endian) == result

    def test_data_are_bytes(self):
        _, dsdata = M._decodeDS(bytearray(blob((16, 0, b"ACME"))), "big")
        assert type(dsdata[16][0]) is bytes

    def test_data_past_the_end(self):
        dsbytes = b"\x00\x10\x00\x14" + b"\x01" * 6  # 10 bytes, 20 data bytes declared
        with pytest.raises(P.DriverException) as e:
            M._decodeDS(dsbytes, "big")
        assert str(e.value) == "Data storage too short: 7/24 Bytes"

    @pytest.mark.parametrize("tail", [b"\x05", b"\x00\x07", b"\x00\x07\x01"])
    def test_blob_ends_inside_a_header(self, tail):
        with pytest.raises(IndexError):
            M._decodeDS(blob((16, 0, b"x")) + tail, "big")

    @pytest.mark.parametrize("endian, error", [("middle", ValueError), (">H", ValueError),
                                               (1, TypeError)])
    def test_byte_order_word(self, endian, error):
        with pytest.raises(error):
            M._decodeDS(b"\x00\x10\x00\x00", endian)
        assert M._decodeDS(b"", endian) == ([], {})  # checked when the first index is read

    @pytest.mark.parametrize("dsbytes", ["text", [0, 16, 0, 0], None])
    def test_not_bytes(self, dsbytes):
        with pytest.raises(TypeError):
            M._decodeDS(dsbytes, "big")

    def test_keyword_arguments(self):
        assert M._decodeDS(dsbytes=b"\x00\x01\x00\x00", endian="big") == ([(1, 0)], {1: {0: b""}})


class TestEncode:
    @pytest.mark.parametrize("endian, dsbytes", [
        ("<H", b"\x2c\x01\x00\x01\xab"), (">H", b"\x01\x2c\x00\x01\xab"),
        ("!H", b"\x01\x2c\x00\x01\xab"), ("<I", b"\x2c\x01\x00\x00\x00\x01\xab"),
    ])
    def test_index_format(self, endian, dsbytes):
        assert M._encodeDS([(300, 0)], {300: {0: b"\xab"}}, endian) == dsbytes

    def test_order_of_the_list(self):
        dsdata = {16: {0: b"A", 1: b"B"}, 17: {0: b"C"}, 99: {0: b"unlisted"}}
        assert M._encodeDS([(17, 0), (16, 1), (16, 0)], dsdata, ">H") == \
            blob((17, 0, b"C"), (16, 1, b"B"), (16, 0, b"A"))
        assert M._encodeDS([], dsdata, ">H") == b""

    def test_repeated_pair_written_twice(self):
        indexList, dsdata = M._decodeDS(blob((64, 1, b"a"), (64, 1, b"b")), "big")
        assert M._encodeDS(indexList, dsdata, ">H") == blob((64, 1, b"b"), (64, 1, b"b"))

    def test_index_zero_is_written(self):
        dsbytes = M._encodeDS([(0, 0), (5, 0)], {0: {0: b"z"}, 5: {0: b"y"}}, ">H")
        assert dsbytes == blob((0, 0, b"z"), (5, 0, b"y"))
        assert M._decodeDS(dsbytes, "big") == ([], {})

    def test_bytes_like_data(self):
        assert M._encodeDS([(1, 0), (2, 0)], {1: {0: bytearray(b"a")}, 2: {0: memoryview(b"b")}},
                           ">H") == blob((1, 0, b"a"), (2, 0, b"b"))

    @pytest.mark.parametrize("indexList, dsdata, error", [
        ([(1, 0, 0)], {1: {0: b""}}, ValueError),
        ([(1,)], {1: {0: b""}}, ValueError),
        ([1], {1: {0: b""}}, TypeError),
        ([(1, 1)], {1: {0: b""}}, KeyError),
        ([(2, 0)], {1: {0: b""}}, KeyError),
        ([(1, 256)], {1: {256: b""}}, struct.error),
        ([(1, -1)], {1: {-1: b""}}, struct.error),
        ([(65536, 0)], {65536: {0: b""}}, struct.error),
        ([(-1, 0)], {-1: {0: b""}}, struct.error),
        ([(1.5, 0)], {1.5: {0: b""}}, struct.error),
        ([(1, 0)], {1: {0: b"x" * 256}}, struct.error),
        ([(1, 0)], {1: {0: "text"}}, TypeError),
        ([(1, 0)], {1: {0: [1, 2]}}, TypeError),
    ])
    def test_errors(self, indexList, dsdata, error):
        with pytest.raises(error):
            M._encodeDS(indexList, dsdata, ">H")


# Entries with distinct (index, subindex) pairs and no index 0: the blobs that
# decode and encode back to themselves.
entries = st.lists(st.tuples(st.integers(1, 0xFFFF), st.integers(0, 255), st.binary(max_size=255)),
                   max_size=12, unique_by=lambda e: (e[0], e[1]))


@given(entries, st.sampled_from(["big", "little"]))
def test_round_trip(entries, endian):
    dsbytes = blob(*entries, order=endian)
    indexList, dsdata = M._decodeDS(dsbytes, endian)
    assert indexList == [(i, s) for i, s, _ in entries]
    assert M._encodeDS(indexList, dsdata, FORMAT[endian]) == dsbytes


@settings(max_examples=300)
@given(st.one_of(st.binary(max_size=64), st.binary(min_size=1000, max_size=5000),
                 entries.map(lambda e: blob(*e)).flatmap(
                     lambda b: st.integers(0, len(b)).map(lambda n: b[:n]))),
       st.sampled_from(["big", "little"]))
def test_malformed_blobs(dsbytes, endian):
    """Truncated, random and oversized blobs decode or fail with the codec's two errors."""
    try:
        indexList, dsdata = M._decodeDS(dsbytes, endian)
    except P.DriverException as e:
        assert str(e).startswith("Data storage too short: ")
    except IndexError:
        pass
    else:
        assert len(indexList) <= len(dsbytes) // 4
        assert all(dsdata[i][s] is not None for i, s in indexList)


# ----------------------------------------------------------------- page 1

PAGE = bytes([0x00, 0x28, 0x11, 0x31, 0x13, 0x01, 0x01, 0x36, 0x00, 0x00, 0x4D, 0x00])


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def decoded(monkeypatch):
    """Korrin.parseDirectParameterPage replaced: records the bytes it gets."""
    pages = []

    def parse(page, subIdx=0):
        pages.append(page)
        return {"Vendor ID": 310}, 2, 1, 4.0
    monkeypatch.setattr(K.Korrin, "parseDirectParameterPage", staticmethod(parse))
    return pages


class Master(EventTimerStub, SimpleMaster):
    pass


@pytest.fixture
def master(setting):
    base = FakeBaseDriver()
    m = Master(base, "10.0.0.5", ports=[FakePort(params={(0, 0): PAGE}, errors={(0, 1): 0x8011}),
                                        FakePort()])
    m.connect()
    m.calls.clear()
    yield m
    base.close()


class TestReadPage1:
    def test_read_and_decoded(self, setting, master, decoded):
        assert master.readPage1(0, "iodd") == ({"Vendor ID": 310}, 2, 1, 4.0)
        assert decoded == [PAGE]
        assert master.calls == [("read", 0, 0, 0, setting.stats.getDevStatistics(master, 0),
                                 "iodd", False)]

    def test_no_lock_handed_on(self, master, decoded):
        with master._threadLock:
            master.readPage1(0, noLock=True)
        assert master.calls[0][-1] is True

    def test_failed_read(self, master, decoded):
        with pytest.raises(P.DriverException) as e:
            master.readPage1(1)
        assert str(e.value) == "Device not found: IO-Link error code 0x8011"
        assert isinstance(e.value.__cause__, P.IOLinkException)
        assert master.readPage1(1, noneIfException=True) == (None,) * 4
        assert decoded == []

    @pytest.mark.parametrize("error", [P.CommException("no answer"), TimeoutError("slow"),
                                       OSError("reset"), KeyError("reply")])
    def test_read_failures(self, master, decoded, monkeypatch, error):
        def read(*args):
            raise error
        monkeypatch.setattr(master, "read", read)
        with pytest.raises(P.DriverException, match="^Device not found: "):
            master.readPage1(0)
        assert master.readPage1(0, noneIfException=True) == (None,) * 4

    def test_nothing_read(self, master, decoded, monkeypatch):
        monkeypatch.setattr(master, "read", lambda *args: None)
        assert master.readPage1(0) == (None,) * 4
        assert decoded == []

    def test_decoder_failures_pass(self, master, monkeypatch):
        def parse(page, subIdx=0):
            raise ValueError("short page")
        monkeypatch.setattr(K.Korrin, "parseDirectParameterPage", staticmethod(parse))
        with pytest.raises(ValueError, match="short page"):
            master.readPage1(0, noneIfException=True)

    @pytest.mark.parametrize("error", [AttributeError("no such member"), TypeError("bad call"),
                                       P.NotImplementedAbstract()])
    def test_program_errors_are_not_a_missing_device(self, master, decoded, monkeypatch, error):
        def read(*args):
            raise error
        monkeypatch.setattr(master, "read", read)
        with pytest.raises(type(error)):
            master.readPage1(0, noneIfException=True)

    def test_missing_statistics_is_not_a_missing_device(self, master, decoded, monkeypatch):
        monkeypatch.setattr(K.IoddBaseDriver, "globalStat", None)
        with pytest.raises(P.DriverException, match="^Statistics are not available"):
            master.readPage1(0, noneIfException=True)
        assert master.calls == []


@pytest.mark.parametrize("index, var, name", [
    (16, None, "vendorName"), (24, None, "applicationSpecificTag"),
    (18, {"name": "Foo"}, "productName"), (21, None, "serialNumber"),
    (25, None, "Index 25"), (15, {"name": "Foo"}, "Foo"), (64, {}, "Index 64"),
    (0, None, "Index 0"),
])
def test_ident_name(index, var, name):
    assert M.getIdentName(index, var) == name


def test_ident_name_without_a_name_entry():
    with pytest.raises(KeyError):
        M.getIdentName(64, {"id": 64})
