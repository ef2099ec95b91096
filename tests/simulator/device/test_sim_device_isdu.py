"""ISDU read and write of the simulated device core: checks against the IODD
object, subindex cuts and merges, defaults, the data-storage checksum, block
download buffering, reactions, statistics and write callbacks."""

import zlib

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from helpers.clock import FakeClock
from helpers.iodd import IoddModel, array, item, record, string, var
from helpers.sim_world import SimWorld
from velmora.base import Pellisk as P
from velmora.base import _Mavvet as S

PS = S.SimCore.ParamState

PARAMS = [
    var(0x40, "Setpoint", bitLen=16, default=100),
    record(0x41, "Config", [item("Mode", 4, rw="rw"), item("Spare", 5), item("Level", 3, rw="rw"),
                            item("Lock", 4, rw="ro")]),
    array(0x42, "Teach", count=4),
    array(0x43, "Nibbles", count=3, bitLen=4),
    string(0x44, "Tag", length=8),
    var(0x45, "Secret", rw="wo"),
    var(0x46, "Temperature", "IntegerT", 16, rw="ro"),
    record(0x47, "Access", [item("W", 8, rw="wo"), item("R", 8, rw="ro")]),
    record(0x48, "Fixed", [item("W", 8, rw="wo"), item("R", 8)], rw="ro"),
    var(0x49, "Range", bitLen=8, range=(0, 10)),
    var(0x4A, "Selector", bitLen=8),
    record(0x4B, "Plain", [item("X", 8), item("Y", 8)]),
    var(0x4C, "Undefaulted", bitLen=8),
]


@pytest.fixture
def world(monkeypatch):
    w = SimWorld(monkeypatch)
    yield w
    w.close()


@pytest.fixture
def iodd():
    return IoddModel(PARAMS, identity={"vendorId": 1, "deviceId": 2}, ioddFile="x.xml")


@pytest.fixture
def core(world, iodd):
    return world.core(iodd)


def samples(core):
    return core.stat.receiveDuration.count


def code_of(excinfo):
    return excinfo.value.code, excinfo.value.message


# ------------------------------------------------------------------ read

def test_read_of_stored_and_default_values(core):
    assert core.read(0x40) == b"\x00\x64"  # the IODD default
    core.data[0x40] = b"\x12\x34"
    assert core.read(0x40) == b"\x12\x34"
    assert samples(core) == 2


@pytest.mark.parametrize("value, sub, expected", [
    (b"\xab\xcd", 1, b"\x0a"),          # Mode: offset 12, 4 bits
    (b"\xab\xcd", 3, b"\x04"),          # Level: offset 4, 3 bits
    (b"\xab\xcd", 4, b"\x0d"),          # Lock: offset 0, 4 bits
])
def test_read_of_record_items(core, value, sub, expected):
    core.data[0x41] = value
    assert core.read(0x41, sub) == expected


@pytest.mark.parametrize("index, value, subs", [
    (0x42, b"\x11\x22\x33\x44", [b"\x11", b"\x22", b"\x33", b"\x44"]),
    (0x43, b"\xab\xc0", [b"\x0a", b"\x0b", b"\x0c"]),
])
def test_read_of_array_elements(core, index, value, subs):
    core.data[index] = value
    assert [core.read(index, k) for k in range(1, len(subs) + 1)] == subs


@pytest.mark.parametrize("index, sub, text, code", [
    (0x99, 0, "Index not available", 0x8011),
    (0x40, 1, "Subindex not available", 0x8012),
    (0x42, 5, "Subindex not available", 0x8012),
    (0x41, 9, "Subindex not available", 0x8012),   # no such record item
    (0x45, 0, "Access denied", 0x8023),
    (0x47, 1, "Access denied", 0x8023),
])
def test_read_refusals(core, index, sub, text, code):
    core.data[0x41] = b"\xab\xcd"
    core.data[0x42] = b"\x11\x22\x33\x44"
    core.data[0x99] = b"\x01"
    before = samples(core)
    with pytest.raises(P.IOLinkException) as e:
        core.read(index, sub)
    assert code_of(e) == (code, text)
    assert samples(core) == before


def test_access_rights(core):
    core.data[0x45] = b"\x07"
    core.data[0x47] = core.data[0x48] = b"\xaa\xbb"
    assert core.read(0x45, simAccessRightsCheck=False) == b"\x07"
    assert core.read(0x47) == b"\xaa\xbb"       # the whole record
    assert core.read(0x48, 1) == b"\xaa"        # wo item of a read-only record


def test_undescribed_index_is_refused_whatever_is_stored(core):
    with pytest.raises(P.IOLinkException, match="Index not available"):
        core.read(0x99, 0, True, {0x99: b"\x01"})


def test_read_from_given_data(core):
    assert core.read(0x40, data={0x40: b"\x00\x07"}) == b"\x00\x07"
    assert core.read(0x41, 1, data=b"\xab\xcd") == b"\x0a"
    assert core.read(0x40, 0, True, b"\x99") == b"\x99"


def test_entries_kept_per_subindex(core):
    core.data[0x4B] = {1: b"\x05"}
    assert core.read(0x4B) == b"\x05"            # a lone subindex 1 stands for the whole
    core.data[0x4B] = {1: b"\x05", 2: b"\x06"}
    assert core.read(0x4B, 2) == b"\x06"
    assert core.read(0x4B) == b"\x00\x00"         # none for 0: the zero default
    core.readDefaultIfEmpty = core.readZeroIfEmpty = False
    assert core.read(0x4B) is None


def test_empty_value_without_default_flags(core):
    core.readDefaultIfEmpty = core.readZeroIfEmpty = False
    assert core.read(0x40) is None
    assert samples(core) == 1


def test_default_lookup_for_a_subindex_beyond_the_array(core, iodd, monkeypatch):
    asked = []
    monkeypatch.setattr(iodd, "_getDefaultValue", lambda *a: asked.append(a) or 3)
    with pytest.raises(P.IOLinkException, match="Subindex not available"):
        core.read(0x42, 5)  # refused by the IODD object's encoding, not by the cut
    assert asked == [(0x42, 5, True)]


@pytest.mark.parametrize("index, sub, expected", [(18, 0, b"Variant A"), (19, 0, b"VA-1")])
def test_product_name_and_id_from_the_first_variant(world, index, sub, expected):
    iodd = IoddModel(identity={"vendorId": 1, "deviceId": 2}, ioddFile="x.xml",
                     variants={"A": {"name": "Variant A", "productId": "VA-1"},
                               "B": {"name": "Variant B", "productId": "VB-1"}})
    assert world.core(iodd).read(index, sub) == expected


def test_blob_id_and_channel_reads(world):
    core = world.core(IoddModel(profiles=[0x30]))
    core._blobId = -1
    assert core.read(49) == b"\xff\xff"
    core._blobId = 0x1234
    assert core.read(49) == b"\x12\x34"
    core._blobId = 0
    before = samples(core)
    with pytest.raises(P.IOLinkException) as e:
        core.read(50)
    assert e.value.code == 0x8020 and samples(core) == before


def test_index_50_without_blob_profile_is_ordinary(core):
    with pytest.raises(P.IOLinkException, match="Index not available"):
        core.read(50)


# ---------------------------------------------------------- checksum

@pytest.fixture
def ds(world):
    iodd = IoddModel(PARAMS, identity={"vendorId": 1, "deviceId": 2}, ioddFile="x.xml",
                     dsIndexes=[(0x40, 0), (0x41, 0)])
    return world.core(iodd)


def checksum(core):
    return core.data[3][6:10]


def test_checksum_of_the_listed_records(ds):
    ds.data[0x40], ds.data[0x41] = b"\x00\x05", b"\xab\xcd"
    rest = ds.data[3][10:]
    ds.read(3)
    assert checksum(ds) == zlib.crc32(b"\x00\x05\xab\xcd").to_bytes(4, "big")
    assert ds.data[3][10:] == rest


@pytest.mark.parametrize("sub, recomputed", [(0, True), (4, True), (2, False), (3, False),
                                             (5, False)])
def test_checksum_only_for_subindex_0_and_4(ds, sub, recomputed):
    ds.read(3, sub)
    assert (checksum(ds) != bytes(4)) is recomputed


def test_checksum_of_an_empty_list(ds, iodd):
    ds.iodd._dsIndexes = []
    ds.read(3)
    assert checksum(ds) == bytes(4)


# ------------------------------------------------------------------ write

@pytest.mark.parametrize("index, sub, data, stored", [
    (0x40, 0, b"\x01\x02", b"\x01\x02"),
    (0x44, 0, b"abc", b"abc" + bytes(5)),                  # StringT: zero fill
    (0x41, 3, b"\xff", b"\x00\x70"),                        # a 3-bit item at offset 4
    (0x42, 1, b"\xaa", b"\xaa\x22\x33\x44"),
    (0x43, 2, b"\x0f", b"\xaf\xc0"),
])
def test_writes(core, index, sub, data, stored):
    core.data[0x41] = b"\x00\x00"
    core.data[0x42] = b"\x11\x22\x33\x44"
    core.data[0x43] = b"\xab\xc0"
    calls = []
    core.setWriteCallback(index, sub, lambda *a: calls.append(a))
    assert core.write(index, sub, data) == 0
    assert core.data[index] == stored
    assert calls == [(None, None, index, sub, stored)]
    assert samples(core) == 1


def test_record_write_keeps_read_only_items(core):
    core.data[0x41] = b"\x12\x34"
    core.write(0x41, 0, b"\xab\xcd")
    # Mode (bits 0-3) and Level (bits 9-11) written; Spare and Lock kept.
    assert core.data[0x41] == bytes([0xA2, 0x34 & 0x8F | 0xCD & 0x70])


def test_record_without_writable_items_is_stored_whole(core):
    core.data[0x4B] = b"\x12\x34"
    core.write(0x4B, 0, b"\xab\xcd")
    assert core.data[0x4B] == b"\xab\xcd"


@pytest.mark.parametrize("index, sub, data, text", [
    (0x99, 0, b"\x01", "Index not available"),
    (0x40, 1, b"\x01", "Subindex not available"),
    (0x42, 5, b"\x01", "Subindex not available"),
    (0x41, 9, b"\x01", "Subindex not available"),
    (0x46, 0, b"\x00\x01", "Access denied"),
    (0x47, 2, b"\x01", "Access denied"),
    (0x40, 0, b"\x01", "Parameter length underrun"),
    (0x40, 0, b"\x01\x02\x03", "Parameter length overrun"),
    (0x44, 0, b"123456789", "Parameter length overrun"),
    (0x42, 1, b"\x01\x02", "Parameter length overrun"),
    (0x49, 0, b"\x0b", "Parameter value out of range"),
    (0x40, -1, b"\x01\x02", "Subindex not available"),
])
def test_write_refusals_change_nothing(core, index, sub, data, text):
    core.data[0x42] = b"\x11\x22\x33\x44"
    image = dict(core.data)
    calls = []
    core.setWriteCallback(-1, 0, lambda *a: calls.append(a))
    with pytest.raises(P.IOLinkException) as e:
        core.write(index, sub, data)
    assert e.value.message == text
    assert core.data == image and calls == [] and samples(core) == 0


def test_unchecked_writes(core):
    core.write(0x46, 0, b"\x00\x01", simAccessRightsCheck=False)
    core.write(0x49, 0, b"\x0b", simWriteValueCheck=False)
    core.data[0x47] = b"\x00\x00"
    core.write(0x47, 2, b"\x05", simAccessRightsCheck=False)
    stored = (core.data[0x46], core.data[0x49], core.data[0x47])
    assert stored == (b"\x00\x01", b"\x0b", b"\x00\x05")
    core.write(0x45, 0, b"\x01")  # write-only is writable
    assert core.data[0x45] == b"\x01"


def test_subindex_write_of_an_empty_value(core):
    core.readZeroIfEmpty = False
    empty = "^Cannot write sub index of empty record or array$"
    with pytest.raises(P.DriverException, match=empty):
        core.write(0x42, 2, b"\x01")
    assert 0x42 not in core.data
    core.readZeroIfEmpty = True
    core.write(0x42, 2, b"\x01")
    assert core.data[0x42] == b"\x00\x01\x00\x00"


def test_write_of_none(core):
    calls = []
    core.setWriteCallback(0x40, 0, lambda *a: calls.append(a))
    assert core.write(0x40, 0, None) == 0
    assert core.data[0x40] is None and calls == [(None, None, 0x40, 0, None)]
    assert samples(core) == 1
    core.readZeroIfEmpty = False
    with pytest.raises(P.DriverException):
        core.write(0x41, 1, b"\x01")  # None counts as no value


def test_block_download_buffers_writes(core):
    core.data[0x40] = b"\x00\x01"
    core.write(2, 0, b"\x03")  # ParamDownloadStart
    core.write(0x40, 0, b"\x00\x02")
    core.write(0x42, 1, b"\xaa")
    core.write(0x42, 2, b"\xbb")  # merges into the buffered value
    assert core.read(0x40) == b"\x00\x01" and core.data[2] == b"\x03"
    assert core._blockWriteData == {0x40: b"\x00\x02", 0x42: b"\xaa\xbb\x00\x00"}


def test_data_storage_command_by_subindex_1(world):
    core = world.core(IoddModel(dsIndexes=[(24, 0)]))
    core.write(3, 1, b"\x01")
    assert core._dsState is PS.UPLOAD and core.data[3][0] == 0x01
    core.write(3, 0, core.data[3])
    assert core._dsState is PS.UPLOAD  # a whole write only stores


@pytest.mark.parametrize("value, selected", [(b"\x01", 1), (b"\x07", 0)])
def test_process_data_selection(world, value, selected):
    iodd = IoddModel(PARAMS, pdSelection=(0x4A, 0, [0, 1, 2]))
    core = world.core(iodd)
    core.write(0x4A, 0, value)
    assert iodd.pdSelections == selected and core.data[0x4A] == value
    warnings = iodd._logger.lines("warning")
    assert warnings == ([] if selected else
                        ["Simulator process data selection variable set to invalid value: 7"])


def test_process_data_selection_by_record_item(world):
    iodd = IoddModel(PARAMS, pdSelection=(0x4B, 2, [3]))
    core = world.core(iodd)
    core.write(0x4B, 2, b"\x03")
    core.write(0x4B, 1, b"\x09")  # another item: no selection
    assert iodd.pdSelections == 1


def test_callback_order_and_failure(core, iodd):
    calls = []
    core.data[0x41] = b"\x00\x00"
    for key in [(0x41, 3), (0x41, 0), (-1, 0)]:
        core.setWriteCallback(*key, lambda *a, key=key: calls.append(key))
    core.write(0x41, 3, b"\x01")
    core.write(0x41, 0, b"\x00\x00")
    assert calls == [(0x41, 3), (0x41, 0), (-1, 0), (0x41, 0), (-1, 0)]

    def fail(*a):
        raise RuntimeError("boom")
    core.setWriteCallback(0x41, 3, fail)
    calls.clear()
    assert core.write(0x41, 3, b"\x02") == 0
    assert calls == [] and core.data[0x41] == b"\x00\x20"
    assert iodd._logger.lines("error") == ["Simulator write callback error: boom"]


def test_callbacks_get_the_master_address_and_port(world):
    dev = world.device()
    calls = []
    dev.setWriteCallback(0x18, 0, lambda *a: calls.append(a))
    dev.core.write(0x18, 0, b"x")
    assert calls == [("sim", 0, 0x18, 0, b"x" + bytes(31))]


def test_reaction_failure_keeps_the_value(core):
    with pytest.raises(P.IOLinkException, match="Function temporarily unavailable"):
        core.write(2, 0, b"\x04")  # ParamDownloadEnd outside a download
    assert core.data[2] == b"\x04" and samples(core) == 0


# ------------------------------------------------------------- property

DESCRIBED = [p["index"] for p in PARAMS] + [0, 2, 16, 24, 0x99]


@settings(max_examples=300, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(index=st.sampled_from(DESCRIBED), sub=st.integers(-2, 20),
       data=st.one_of(st.none(), st.binary(max_size=300), st.binary(max_size=3)))
def test_writes_of_any_bytes(core, index, sub, data):
    """Whatever the master writes, only IO-Link refusals come out, and a refused
    write stores nothing (a refused system command stays stored)."""
    image = dict(core.data)
    try:
        core.write(index, sub, data)
    except P.IOLinkException:
        assert index == 2 or core.data == image
    finally:
        core._reset()


@settings(max_examples=300, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(index=st.sampled_from(DESCRIBED), sub=st.integers(0, 20), value=st.binary(max_size=40))
def test_reads_of_any_stored_bytes(core, index, sub, value):
    """Stored values of any length are cut without failing beyond refusals."""
    try:
        result = core.read(index, sub, False, {index: value})
    except P.IOLinkException:
        return
    assert result is None or isinstance(result, bytes)
