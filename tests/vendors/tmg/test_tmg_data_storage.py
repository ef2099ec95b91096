"""Data-storage transfer with a TMG-USB master: the commands, uploads in chunks in any order,
downloads chunk by chunk, the container layout by firmware, limits, failures and the state the
master is left in."""

import time

import pytest
import serial
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.common_master import ds_entries
from helpers.timeouts import bound
from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, frame
from helpers.tmg_usb import ModelSerial

T = K.TmgMasterDriver
DSCmd = K.IoddMasterDriver.DataStorageCmd
EMPTY = (0, 0, 0, [], {}, 0)
ENTRIES = ([(24, 0), (0x1234, 1)], {24: {0: b"tag"}, 0x1234: {1: bytes(range(200))}})


def image(isV3, vid=0x0102, did=0x030405, chksum=0x0A0B0C0D, entries=ENTRIES):
    return T._genDataStorageData(vid, did, chksum, *entries, None, isV3)


@pytest.fixture
def model():
    return TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice()) for _ in range(4)])


@pytest.fixture
def master(lab, model):
    drv = lab.connect(lab.plug(model), {"activatePorts": "off"})
    model.requests.clear()
    lab.clock.sleeps.clear()
    return drv


def test_command(master, model):
    assert master.dataStorageCommand(2, DSCmd.CLEAR) is None
    assert model.requests == [bytes.fromhex("06000215 0203")]


class TestUpload:
    @pytest.mark.parametrize("firmware, isV3", [("312", True), ("320", True), ("29A", False)])
    @pytest.mark.parametrize("order", [None, "reversed", [1, 0, 2]])
    def test_chunks_in_any_order(self, master, model, firmware, isV3, order):
        model.firmware, model.dsChunk = firmware, 100
        model.ports[1].dsImage = image(isV3)
        if order == "reversed":
            model.dsOrder = [2, 1, 0]
        elif order:
            model.dsOrder = order
        assert master.getDataStorage(1) == (0x0102, 0x030405, 0x0A0B0C0D, *ENTRIES, None)
        assert [r[3] for r in model.requests] == [0x67, 0x16]
        assert master._eventCheckDisabled == 0 and not master._threadLock.locked()

    def test_no_data_storage(self, master):
        assert master.getDataStorage(0) == EMPTY

    def test_last_chunk_first(self, master, model):
        model.ports[0].dsImage, model.dsChunk, model.dsOrder = b"ABCDEFG", 4, [1, 0]
        assert master._readDataStorage(0) == (2, {1: b"EFG", 0: b"ABCD"})

    def test_empty_last_chunk_fixes_the_count_only(self, master, model):
        model.fault(reply=frame(0x16, 0, b"\x81\x00\x00") + frame(0x16, 0, b"\x00\x02\x00AB")
                    + frame(0x16, 0, b"\x01\x01\x00C"))
        assert master._readDataStorage(0) == (2, {0: b"AB", 1: b"C"})

    def test_chunk_shorter_than_announced(self, master, model):
        model.fault(reply=frame(0x16, 0, b"\x80\x03\x00AB"))
        with pytest.raises(P.DriverException, match="^Wrong data storage length: 2/3 Bytes$"):
            master._readDataStorage(0)

    def test_other_frame_instead_of_a_chunk(self, master, model):
        model.fault(reply=frame(0x15, 0, b"\x09"))
        with pytest.raises(P.DriverException, match="^Failed to read data storage chunk: 15 00 09$"):
            master._readDataStorage(0)

    def test_a_full_image_of_128_chunks(self, master, model):
        model.ports[0].dsImage, model.dsChunk = bytes(range(128)), 1
        assert master._readDataStorage(0) == (128, {i: bytes([i]) for i in range(128)})

    def test_no_last_chunk_is_given_up_after_128(self, master, model):
        model.ports[0].dsImage, model.dsChunk = b"ABCDEF", 2
        model.dsOrder = [0, 1] * 100           # 200 chunks, never the last one (index 2)
        with pytest.raises(P.DriverException) as e:
            master.getDataStorage(0)
        assert str(e.value) == f"Data storage too large for {master.address}: more than 128 chunks"
        assert master._eventCheckDisabled == 0 and not master._threadLock.locked()
        # The 72 chunks left (10 bytes each) have arrived; the next request drops them.
        end = time.perf_counter() + bound(5)
        while len(master.nextdata) + master.handle.in_waiting < 72 * 10:
            assert time.perf_counter() < end, "the rest of the upload did not arrive"
        assert master.getMasterInfo()["Firmware Version"] == "3.1.2"
        assert master.nextdata == b"" and master.handle.in_waiting == 0

    @pytest.mark.parametrize("bad", [frame(0x16, 0, b"\x00\x03\x00AB"), frame(0x15, 0, b"\x09")],
                             ids=["short chunk", "other frame"])
    def test_rest_of_a_failed_upload_never_answers_the_next_request(self, master, model, bad):
        model.fault(reply=bad + frame(0x16, 0, b"\x81\x01\x00C"))
        with pytest.raises(P.DriverException, match="^(Wrong data storage length|Failed to read)"):
            master._readDataStorage(0)
        assert master.getMasterInfo()["Firmware Version"] == "3.1.2"

    @pytest.mark.parametrize("size, chunk", [(2049, 100), (2049, 2049), (3000, 3000),
                                             (60000, 60000), (5000, 1000)])
    def test_upload_larger_than_a_data_storage_is_refused(self, master, model, size, chunk):
        model.ports[0].dsImage, model.dsChunk = bytes(size), chunk
        with pytest.raises(P.InvalidDataException) as e:
            master.getDataStorage(0)
        assert str(e.value) == f"Data storage too large for {master.address}: more than 2048 bytes"
        assert [r[3] for r in model.requests] == [0x67, 0x16]
        assert master._eventCheckDisabled == 0 and not master._threadLock.locked()
        assert master.getMasterInfo()["Firmware Version"] == "3.1.2"
        entries = ds_entries(100)
        model.ports[0].dsImage, model.dsChunk = image(True, entries=entries), 100
        assert master.getDataStorage(0) == (0x0102, 0x030405, 0x0A0B0C0D, *entries, None)

    def test_rest_of_a_refused_upload_sent_after_the_refusal_answers_no_later_request(
            self, master, model):
        # The chunks after the refusal come while the next requests are under way.
        model.ports[0].dsImage, model.dsChunk, model.dsGap = bytes(5000), 1000, 0.1
        with pytest.raises(P.InvalidDataException, match="more than 2048 bytes"):
            master.getDataStorage(0)
        for _ in range(2):
            assert master.getMasterInfo()["Firmware Version"] == "3.1.2"
        model.ports[0].dsImage, model.dsChunk, model.dsGap = image(True), 100, 0.0
        assert master.getDataStorage(0) == (0x0102, 0x030405, 0x0A0B0C0D, *ENTRIES, None)

    @pytest.mark.parametrize("chunk", [16, 100, 2048])
    def test_upload_of_a_full_data_storage(self, master, model, chunk):
        entries = ds_entries(2048 - 19)
        model.ports[0].dsImage, model.dsChunk = image(True, entries=entries), chunk
        assert len(model.ports[0].dsImage) == 2048
        assert master.getDataStorage(0) == (0x0102, 0x030405, 0x0A0B0C0D, *entries, None)

    def test_failure_enables_event_checking_again(self, master, model):
        model.fault()
        model.fault(reply=frame(0x16, 0, b"\x80\x03\x00AB"))
        with pytest.raises(P.DriverException):
            master.getDataStorage(0)
        assert master._eventCheckDisabled == 0 and not master._threadLock.locked()


class TestDownload:
    @pytest.mark.parametrize("firmware, isV3", [("312", True), ("29A", False)])
    def test_round_trip(self, master, model, lab, firmware, isV3):
        model.firmware, model.dsChunk = firmware, 100
        master.setDataStorage(3, 0x0102, 0x030405, 0x0A0B0C0D, *ENTRIES, None)
        data = image(isV3)
        assert model.ports[3].dsWritten == data
        chunks = [r for r in model.requests if r[3] == 0x17]
        assert [c[5] for c in chunks] == [0x00, 0x01, 0x82]
        assert lab.clock.sleeps.count(1.0) == 1
        assert lab.clock.sleeps.count(0.01) == len(chunks) - 1
        model.ports[3].dsImage = data
        assert master.getDataStorage(3) == (0x0102, 0x030405, 0x0A0B0C0D, *ENTRIES, None)

    def test_one_chunk(self, master, model):
        model.dsChunk = 1000
        master.setDataStorage(0, 1, 2, 3, *ENTRIES, None)
        chunks = [r for r in model.requests if r[3] == 0x17]
        assert len(chunks) == 1 and chunks[0][5] == 0x80

    def test_transfer_holds_the_master(self, master, model, monkeypatch):
        seen = []
        real = K.TmgUsbSerialMasterDriver._setDataStorageChunk

        def chunk(self, *args):
            seen.append((self._eventCheckDisabled, self._threadLock.locked()))
            return real(self, *args)

        monkeypatch.setattr(K.TmgUsbSerialMasterDriver, "_setDataStorageChunk", chunk)
        master.setDataStorage(0, 1, 2, 3, *ENTRIES, None)
        assert seen and set(seen) == {(1, True)}
        assert master._eventCheckDisabled == 0 and not master._threadLock.locked()

    def test_failed_last_chunk(self, master, model):
        model.dsChunk = 1000
        model.fault()                  # master info
        model.fault()                  # start
        model.fault(masterError=5)     # the one chunk
        with pytest.raises(P.DriverException) as e:
            master.setDataStorage(0, 1, 2, 3, *ENTRIES, None)
        assert str(e.value) == (f"Failed to send DS chunk nr 0 for {master.address}: "
                                f"Unexpected master error code {master.address}: 5")
        assert master._eventCheckDisabled == 0

    def test_start_for_another_port(self, master, model):
        model.fault()
        model.fault(wrongPort=True)
        with pytest.raises(P.DriverException, match="Invalid port data"):
            master.setDataStorage(0, 1, 2, 3, *ENTRIES, None)
        assert [r[3] for r in model.requests] == [0x67, 0x18]

    @pytest.mark.parametrize("chunk, error, text", [
        (0, P.InvalidDataException, "Data storage chunk length 0 announced by {a}"),
        (2049, P.InvalidDataException, "Data storage chunk length 2049 announced by {a}"),
        (65535, P.InvalidDataException, "Data storage chunk length 65535 announced by {a}"),
        (1, P.DriverException,
         "Data storage too large for {a}: {n} chunks of 1 bytes, at most 128"),
    ])
    def test_limits_before_any_chunk(self, master, model, lab, chunk, error, text):
        model.dsChunk = chunk
        with pytest.raises(error) as e:
            master.setDataStorage(0, 1, 2, 3, *ENTRIES, None)
        n = len(image(True, 1, 2, 3))
        assert str(e.value) == text.format(a=master.address, n=n)
        assert [r[3] for r in model.requests] == [0x67, 0x18]
        assert 1.0 not in lab.clock.sleeps
        assert master._eventCheckDisabled == 0 and not master._threadLock.locked()
        model.dsChunk = 100
        master.setDataStorage(0, 1, 2, 3, *ENTRIES, None)
        assert model.ports[0].dsWritten == image(True, 1, 2, 3)

    def test_chunks_of_a_full_data_storage(self, master, model):
        model.dsChunk = 2048
        entries = ds_entries(2048 - 19)
        master.setDataStorage(0, 1, 2, 3, *entries, None)
        chunks = [r for r in model.requests if r[3] == 0x17]
        assert len(chunks) == 1 and model.ports[0].dsWritten == image(True, 1, 2, 3, entries)

    def test_index_list_must_name_every_value(self, master, model):
        with pytest.raises(ValueError):
            master.setDataStorage(0, 1, 2, 3, [(24, 0)], ENTRIES[1], None)
        assert [r[3] for r in model.requests] == [0x67]


@pytest.mark.parametrize("call", [lambda m: m.getDataStorage(0),
                                  lambda m: m.setDataStorage(0, 1, 2, 3, *ENTRIES, None)])
def test_closed_port(lab, model, call):
    drv = lab.master(lab.plug(model))
    model.requests.clear()
    with pytest.raises(P.MasterNotConnectedException):
        call(drv)
    assert model.requests == []


# ------------------------------------------------------------ any upload

USB_ERRORS = (P.DriverException, P.IOLinkException, serial.SerialTimeoutException)


@st.composite
def uploads(draw):
    """A whole upload in any order: (chunk length announced, bytes sent) for each chunk. (A
    chunk of length 0 counts for nothing: the upload would wait for the rest.)"""
    count = draw(st.integers(1, 4))
    chunks = []
    for _ in range(count):
        clen = draw(st.sampled_from([1, 700, 1024, 2047, 2048, 2049, 0xFFFF])
                    | st.integers(1, 3000))
        sent = draw(st.integers(0, 3000) | st.integers(-2, 2).map(lambda d: max(0, clen + d)))
        chunks.append((clen, min(sent, 0xFFFF - 8)))  # what one frame can carry
    order = draw(st.permutations(range(count)))
    return chunks, order


@pytest.fixture
def at_once(master, model):
    """The master on a port where each answer of the model has arrived whole once its request
    is written (the rest of an upload given up never comes in while the next request waits)."""
    pty = master.handle
    master.handle = ModelSerial(model)
    yield master
    master.handle = pty


# Whatever chunks an upload holds, the read gives the content or one of the family's errors,
# never more than a data storage holds; then the master is read right.
@settings(max_examples=60, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(uploads())
@example(([(2049, 2049)], [0]))
@example(([(0xFFFF, 0xFFFF - 8)], [0]))
@example(([(1024, 1024), (1024, 1024), (1, 1)], [2, 0, 1]))
@example(([(0xFFFF, 0xFFFF - 8), (1024, 1023), (588, 588), (1024, 1017)], [0, 1, 3, 2]))
def test_any_upload(at_once, model, upload):
    master = at_once
    chunks, order = upload
    frames = b"".join(
        frame(0x16, 0, bytes([i | (0x80 if i == len(chunks) - 1 else 0)])
              + chunks[i][0].to_bytes(2, "little") + bytes(chunks[i][1]))
        for i in order)
    model.fault()
    model.fault(reply=frames)
    kept = sum(min(clen, n) for clen, n in chunks)
    try:
        master.getDataStorage(0)
        assert kept <= 2048
    except USB_ERRORS as e:
        whole = all(clen <= n for clen, n in chunks)
        assert not (whole and kept > 2048) or isinstance(e, P.InvalidDataException), e
    model.faults.clear()
    assert master.getMasterInfo()["Firmware Version"] == "3.1.2"
