"""The BLOB channel of the simulated device: read and write transfers in
segments over index 50, their flow control, CRC and refusals."""

import contextlib
import zlib

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from helpers.clock import FakeClock
from helpers.iodd import IoddModel
from helpers.sim_world import SimWorld
from velmora.base import Pellisk as P


@pytest.fixture
def world(monkeypatch):
    w = SimWorld(monkeypatch)
    yield w
    w.close()


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def core(world, clock):
    return world.core(IoddModel(profiles=[0x30, 0x31], blobIds=[-1, -7, 5, 7]))


def w(core, data):
    return core.write(50, 0, bytes(data))


def r(core):
    return core.read(50)


@contextlib.contextmanager
def refused(code):
    with pytest.raises(P.IOLinkException) as e:
        yield e
    assert e.value.code == code


def start(core, bid):
    w(core, [0xF1, (bid >> 8) & 0xFF, bid & 0xFF])


def state(core):
    return core._blobId, core._blobState


def test_channel_only_with_a_blob_profile(world, core):
    assert core._isBlobCh(50, 0) is True and core._isBlobCh(50, 1) is False
    plain = world.core(IoddModel())
    assert plain._isBlobCh(50, 0) is False and plain._hasBlobCh() is False


def test_read_transfer_of_empty_content(core, clock):
    start(core, -1)
    assert state(core) == (-1, 1)
    assert r(core) == b"\x10\x00\x00\x00\x00"
    assert r(core) == b"\x30"
    crc = r(core)
    assert crc == b"\x40" + zlib.crc32(b"").to_bytes(4, "big") and r(core) == crc
    w(core, [0xF2])
    assert state(core) == (0, 0)
    assert clock.sleeps == [0.001]


@pytest.mark.parametrize("size, flows", [
    (200, [0x30]), (201, [0x20, 0x30]),
    (3001, list(range(0x20, 0x2F)) + [0x30]),
    (3201, list(range(0x20, 0x2F)) + [0x20, 0x30])])
def test_read_segments(core, size, flows):
    content = bytes(i % 251 for i in range(size))
    core.setBlobRead(7, content)
    start(core, -7)
    assert r(core) == b"\x10" + size.to_bytes(4, "big")
    got = [r(core) for _ in flows]
    assert [g[0] for g in got] == flows
    assert [len(g) for g in got[:-1]] == [201] * (len(flows) - 1)
    assert b"".join(g[1:] for g in got) == content
    assert r(core)[1:] == zlib.crc32(content).to_bytes(4, "big")


def test_write_transfer(core):
    start(core, 5)
    assert r(core) == b"\x11\x00\x01\x86\xa0\xc9"
    payload = bytes(range(200))
    w(core, b"\x20" + payload)
    w(core, b"\x30abc")
    assert core._blobState == 19
    w(core, b"\x40" + zlib.crc32(payload + b"abc").to_bytes(4, "big"))
    assert core._blobState == 18
    w(core, [0xF2])
    assert core.getBlobWritten(5) == core.getBlobWritten(-5) == payload + b"abc"


def test_write_start_response_with_blob_id_1(core):
    start(core, 1)
    assert r(core) == b"\x11\x00\x3d\x09\x00\xc9"
    core._blobState = 1
    core._maxBlobSize[1] = 1000
    assert r(core) == b"\x11\x00\x00\x03\xe8\xc9"


def test_write_segment_counters_and_repeats(core):
    start(core, 5)
    r(core)
    for i in range(16):
        w(core, bytes([0x20 + i]) + bytes([i]) * 200)
    assert core._blobState == 2
    w(core, b"\x2f" + b"\xff" * 200)  # repeats the sixteenth
    assert core._blobState == 2 and core.getBlobWritten(5)[-200:] == b"\xff" * 200
    w(core, b"\x20" + b"\x01" * 200)
    w(core, b"\x20" + b"\x02" * 200)  # repeats the segment just received
    assert core._blobState == 3 and len(core.getBlobWritten(5)) == 17 * 200
    assert core.getBlobWritten(5)[-200:] == b"\x02" * 200


def test_first_segment_with_counter_15_is_refused(core):
    start(core, 5)
    r(core)
    with refused(0x8030):
        w(core, b"\x2f" + bytes(200))


@pytest.mark.parametrize("request_, code", [
    (b"\x20" + bytes(199), 0x8040),  # data segment shorter than _maxIsduSize
    (b"\x23" + bytes(200), 0x8030),  # neither expected nor a repeat
    (b"\x99", 0x8040),
    (b"", 0x8040),
    (b"\xf1\x00\x07", 0x8022),       # start while open
    (b"\xf2", 0x8030),               # end before complete
])
def test_write_refusals_change_nothing(core, request_, code):
    start(core, 5)
    r(core)
    before = (state(core), core._blobPointer, dict(core._blobData))
    with refused(code):
        core.write(50, 0, request_)
    assert (state(core), core._blobPointer, dict(core._blobData)) == before


def test_wrong_crc_may_be_sent_again(core):
    start(core, 5)
    r(core)
    w(core, b"\x30xyz")
    with refused(0x8040):
        w(core, b"\x40\x00\x00\x00\x00")
    assert core._blobState == 19
    w(core, b"\x40" + zlib.crc32(b"xyz").to_bytes(4, "big"))
    assert core._blobState == 18


def test_abort_keeps_the_content(core):
    start(core, 5)
    r(core)
    w(core, b"\x30xy")
    w(core, [0xF0])
    assert state(core) == (0, 0) and core.getBlobWritten(5) == b"xy"
    with refused(0x8030):
        w(core, [0xF0])


def test_last_segment_may_be_empty(core):
    start(core, 5)
    r(core)
    w(core, [0x30])
    assert core._blobState == 19 and core.getBlobWritten(5) == b""


def test_requests_right_after_the_start_are_refused(core):
    start(core, 5)
    with refused(0x8040):
        w(core, [0x30])


@pytest.mark.parametrize("bid, ids, values, ok", [
    (1, [0x31], [], True), (1, [0x30], [1], False), (5, [0x30], [5], True),
    (6, [0x30, 0x31], [5], False)])
def test_permitted_blob_ids(world, bid, ids, values, ok):
    core = world.core(IoddModel(profiles=ids, blobIds=values))
    if ok:
        start(core, bid)
        assert state(core) == (bid, 1)
    else:
        with refused(0x8030):
            start(core, bid)
        assert state(core) == (0, 0)


@pytest.mark.parametrize("channel_state", [0, 19])
def test_read_refusals(core, channel_state):
    with refused(0x8020):
        r(core)  # no transfer
    start(core, 5)
    core._blobState = channel_state
    with refused(0x8020):
        r(core)


def test_segments_are_not_read_in_a_write_transfer(core):
    start(core, 5)
    r(core)
    with refused(0x8020):
        r(core)


def test_no_written_content_during_a_read_transfer(core):
    core.setBlobRead(7, b"abc")
    start(core, -7)
    r(core)
    with refused(0x8030):
        w(core, b"\x30xyz")
    assert core.getBlobWritten(7) == b"abc"


def test_store_by_magnitude(core):
    core.setBlobRead(-7, b"one")
    core.setBlobRead(7, b"two")
    assert core._blobData == {7: b"two"} and core.getBlobWritten(9) == b""
    core.setChunkDuration(0)
    assert core._blobChunkDuration == 0


def test_pause_per_segment(core, clock):
    core.setBlobRead(7, bytes(450))
    core.setChunkDuration(0.25)
    start(core, -7)
    for _ in range(4):
        r(core)
    assert clock.sleeps == [0.25, 0.25, 0.25] and core._blobState == 18


def test_blob_started_check(core):
    with refused(0x8030):
        core._checkBlobStarted()
    start(core, 5)
    assert core._checkBlobStarted() is None


def test_no_statistics_and_no_callbacks(core):
    calls = []
    core.setWriteCallback(-1, 0, lambda *a: calls.append(a))
    start(core, 5)
    r(core)
    assert calls == [] and core.stat.receiveDuration.count == 0


@pytest.mark.parametrize("size", [0, 1, 256])
def test_channel_size_must_fit_one_byte(core, size):
    core._maxIsduSize = size
    for request in (lambda: r(core), lambda: start(core, 5)):
        with pytest.raises(ValueError, match="_maxIsduSize"):
            request()


# ------------------------------------------------------------- property

@settings(max_examples=400, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(steps=st.lists(st.one_of(
    st.binary(max_size=210),
    st.sampled_from([b"\xf0", b"\xf2", b"\xf1\x00\x05", b"\xf1\xff\xf9", b"\xf1\x00\x01"]),
    st.builds(lambda c, p: bytes([0x20 + c]) + p, st.integers(0, 15),
              st.binary(min_size=200, max_size=200)),
    st.builds(lambda p: b"\x30" + p, st.binary(max_size=200)),
    st.just(None)), max_size=40))
def test_any_request_sequence(core, steps):
    """Any sequence of writes (None: a read) yields only IO-Link refusals, and
    the channel stays in its states."""
    core.setBlobRead(7, bytes(500))
    for step in steps:
        try:
            if step is None:
                out = r(core)
                assert isinstance(out, bytes) and out[0] in (0x10, 0x11, 0x30, 0x40) or \
                    0x20 <= out[0] <= 0x2E
            else:
                assert w(core, step) == 0
        except P.IOLinkException as e:
            assert e.code in (0x8020, 0x8022, 0x8030, 0x8040)
        assert 0 <= core._blobState <= 19
        assert (core._blobId == 0) == (core._blobState == 0)
    core._blobId = core._blobState = 0
