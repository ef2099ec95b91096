"""ifm data storage: the image read and written in chunks under the master's multi-step
lock with event checking suspended, the upload command, and the refusals."""

import base64
import json
import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.ifm import FakeIfmMaster, IfmPort, Loop

M = K.IfmMasterDriver
DS = "/iolinkmaster/port[1]/datastorage/"
EMPTY = (0, 0, 0, [], {}, 0)
CONTENT = (310, 1000, 0x1234, [(16, 0), (24, 0)], {(16, 0): b"ifm", (24, 0): b"tag"}, None)


class ContainerCodec:
    """Stands for the TMG data-storage container codec: a JSON image of the six values."""

    def __init__(self):
        self.calls = []

    def gen(self, vid, did, chksum, indexList, dsdata, ds0, isV3=False):
        self.calls.append(("gen", isV3))
        entries = [[i, s, dsdata[(i, s)].hex()] for i, s in indexList]
        return json.dumps([vid, did, chksum, entries]).encode()

    def process(self, numChunks, chunks, isV3=False):
        self.calls.append(("process", numChunks, isV3))
        if numChunks == 0:
            return EMPTY
        vid, did, chksum, entries = json.loads(b"".join(chunks[i] for i in range(numChunks)))
        return (vid, did, chksum, [(i, s) for i, s, _ in entries],
                {(i, s): bytes.fromhex(d) for i, s, d in entries}, None)


@pytest.fixture
def codec(monkeypatch):
    codec = ContainerCodec()
    monkeypatch.setattr(K.TmgMasterDriver, "_genDataStorageData", staticmethod(codec.gen))
    monkeypatch.setattr(K.TmgMasterDriver, "_processDataStorageData", staticmethod(codec.process))
    return codec


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def rig(monkeypatch, codec, clock):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=3)]))
    rig.detect()
    rig.master._masterInfo = {"Product Name": "AL1350"}
    yield rig
    rig.close()


def windows(fake):
    return [r["data"] for r in fake.requests if r["adr"] == DS + "getblobdata"]


@pytest.mark.parametrize("size, chunks", [
    (10, [{"pos": 0, "length": 4}, {"pos": 4, "length": 4}, {"pos": 8, "length": 2}]),
    (8, [{"pos": 0, "length": 4}, {"pos": 4, "length": 4}]),
])
def test_read_in_chunks(rig, codec, size, chunks):
    rig.fake.ports[0].dsImage = bytes(range(size))
    count, parts = rig.master._readDataStorage(0)
    assert windows(rig.fake) == chunks
    assert count == len(chunks) and b"".join(parts[i] for i in range(count)) == bytes(range(size))
    assert rig.fake.adrs()[:2] == [DS + "chunksize/getdata", DS + "size/getdata"]


@pytest.mark.parametrize("data", [{}, {"data": 5}, {"data": "QUJ"}, [1]])
def test_chunk_that_is_no_base64(rig, data):
    rig.fake.ports[0].dsImage = b"ABC"
    rig.fake.replies[DS + "getblobdata"] = {"cid": 7317, "code": 200, "data": data}
    with pytest.raises(P.InvalidDataException) as info:
        rig.master.getDataStorage(0)
    assert str(info.value) == ("Invalid reply from 10.0.0.5 to " + DS + "getblobdata: "
                               "the data is no Base64 text")


@pytest.mark.parametrize("size_code", [503, None])
def test_no_image(rig, codec, size_code):
    if size_code:
        rig.fake.codes[DS + "size/getdata"] = size_code
    assert rig.master.getDataStorage(0) == EMPTY
    assert len(rig.fake.requests) == 2
    assert codec.calls == [("process", 0, False)]


def test_write_in_chunks(rig, clock):
    rig.master._writeDataStorage(0, bytes(range(10)))
    fake = rig.fake
    assert fake.requests[1]["adr"] == DS + "start_stream_set"
    assert fake.bodies[1].endswith('"data":{"size":10}}')
    values = [r["data"]["value"] for r in fake.requests if r["adr"] == DS + "stream_set"]
    assert [len(v) for v in values] == [8, 8, 4]
    assert b"".join(base64.b64decode(v) for v in values) == bytes(range(10))
    assert clock.sleeps == [1, 0.01, 0.01, 0.01]


def test_write_empty_image(rig, clock):
    rig.master._writeDataStorage(0, b"")
    assert rig.fake.adrs() == [DS + "chunksize/getdata", DS + "start_stream_set"]
    assert clock.sleeps == [1]


def test_round_trip(rig, codec):
    rig.master.setDataStorage(0, *CONTENT)
    assert rig.master.getDataStorage(0) == CONTENT
    chunks = (len(rig.fake.ports[0].dsImage) + 3) // 4
    assert codec.calls == [("gen", False), ("process", chunks, False)]


@pytest.mark.parametrize("info, text", [
    ({"Product Name": "AL1350", "Firmware Version": "3.1"}, "ifm AL1350, fw 3.1"),
    ({"Product Name": "AL1350"}, "ifm AL1350, fw None"),
    (None, "ifm None, fw None"),
])
def test_master_without_data_storage(rig, info, text):
    rig.master._masterInfo = info
    rig.fake.codes[DS + "chunksize/getdata"] = 404
    for transfer in (lambda: rig.master.getDataStorage(0),
                     lambda: rig.master.setDataStorage(0, *CONTENT)):
        with pytest.raises(P.NotSupportedError) as e:
            transfer()
        assert str(e.value) == ("Data Storage read/write not supported by this master/firmware "
                                "at 10.0.0.5: " + text)
    assert rig.fake.adrs() == [DS + "chunksize/getdata"] * 2


@pytest.mark.parametrize("fail, transfer", [
    (DS + "chunksize/getdata", "get"), (DS + "getblobdata", "get"),
    (DS + "stream_set", "set"), (DS + "start_stream_set", "set")])
def test_failed_transfer_cleans_up(rig, codec, fail, transfer):
    rig.fake.ports[0].dsImage = codec.gen(*CONTENT)
    rig.fake.codes[fail] = [500]
    master = rig.master
    run = (lambda: master.getDataStorage(0)) if transfer == "get" else \
        (lambda: master.setDataStorage(0, *CONTENT))
    with pytest.raises(P.RequestException) as info:
        run()
    assert info.value.code == 500
    assert master._eventCheckDisabled == 0 and not master._commThreadLock.locked()
    run()


@pytest.mark.parametrize("size", [0, -4, "4", True, None])
def test_chunk_size_must_be_a_positive_integer(rig, size):
    rig.fake.ports[0].chunksize = size
    rig.fake.ports[0].dsImage = bytes(10)
    with pytest.raises(P.InvalidDataException,
                       match=f"^Invalid data storage chunk size at 10.0.0.5: {size}$"):
        rig.master.getDataStorage(0)
    assert rig.master._eventCheckDisabled == 0 and not rig.master._commThreadLock.locked()


def test_transfers_hold_the_multi_step_lock(rig):
    seen = []
    rig.master._readDataStorage = lambda port, iodd=None: (
        seen.append((rig.master._commThreadLock.locked(), rig.master._eventCheckDisabled)),
        (0, None))[1]
    rig.master.getDataStorage(0)
    assert seen == [(True, 1)]


def test_encoding_failure_sends_nothing(rig):
    with pytest.raises(KeyError):
        rig.master.setDataStorage(0, 1, 2, 3, [(16, 0)], {}, None)
    assert rig.fake.requests == [] and not rig.master._commThreadLock.locked()


@pytest.mark.parametrize("cmd", [M.DataStorageCmd.UPLOAD, 1])
def test_upload(rig, cmd):
    assert rig.master.dataStorageCommand(0, cmd) is None
    assert rig.fake.bodies == ['{"code":"request","cid":7317,'
                               '"adr":"/iolinkmaster/port[1]/iolinkdevice/iolwriteacyclic",'
                               '"data":{"index":2,"subindex":0,"value":"05"}}']


def test_refused_upload(rig):
    rig.fake.codes["/iolinkmaster/port[1]/iolinkdevice/iolwriteacyclic"] = 503
    with pytest.raises(P.RequestException) as info:
        rig.master.dataStorageCommand(0, 1)
    assert str(info.value) == "Request failed for 10.0.0.5: Service Unavailable (503)"
    assert info.value.code == 503


@pytest.mark.parametrize("cmd", [M.DataStorageCmd.DOWNLOAD, M.DataStorageCmd.CLEAR, 7])
def test_other_commands(rig, cmd):
    with pytest.raises(P.NotSupportedError, match="^Data Storage command not supported by ifm "
                                                  "masters$"):
        rig.master.dataStorageCommand(0, cmd)
    assert rig.fake.requests == []


@pytest.mark.parametrize("chunksize", [1, 4, 256])
def test_round_trip_through_the_tmg_container(monkeypatch, clock, chunksize):
    rig = Loop(monkeypatch, FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=3,
                                                         chunksize=chunksize)]))
    try:
        rig.detect()
        content = (0x0136, 0x0403A1, 0x0A0B0C0D, [(0x1234, 1), (24, 0), (70, 7)],
                   {0x1234: {1: b"\x01\x02"}, 24: {0: b"line 4" * 30}, 70: {7: bytes(20)}}, None)
        rig.master.setDataStorage(0, *content)
        assert rig.fake.ports[0].dsImage == K.TmgMasterDriver._genDataStorageData(*content)
        assert rig.master.getDataStorage(0) == content
    finally:
        rig.close()
