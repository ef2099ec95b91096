"""The simulated device core: construction, the image built from the IODD
object or the built-in identity, page 1, data-storage lists, process-data
lengths, validity."""

import pytest

from helpers.iodd import PAGE1_FIELDS, IoddModel, array, record, item, string, var
from helpers.sim_world import INVALID_BASE, Mode, SimWorld
from velmora.base import Pellisk as P
from velmora.base import _Mavvet as S

PS = S.SimCore.ParamState
DEFAULT_VENDOR = 0xFFF0


@pytest.fixture
def world(monkeypatch):
    w = SimWorld(monkeypatch)
    yield w
    w.close()


def page1(core):
    return dict(zip(PAGE1_FIELDS, core.data[0]))


def identified(**kwargs):
    kwargs.setdefault("identity", {"vendorId": 0x0310, "deviceId": 0x123456})
    kwargs.setdefault("ioddFile", "Acme-IODD1.1.xml")
    return IoddModel(**kwargs)


def test_new_core_state(world):
    core = world.core()
    assert core.core is None and core._valid is True and core._pluggedin is False
    assert (core._blobId, core._blobState, core._blobData, core._maxBlobSize) == (0, 0, {}, {})
    assert (core._maxIsduSize, core._blobPointer, core._blobChunkDuration) == (201, 0, 0.001)
    assert core._connected is False and core._connectediodd is None
    assert core.readDefaultIfEmpty is True and core.readZeroIfEmpty is True
    assert core._dsState is PS.INACTIVE and core._blockparamState is PS.INACTIVE
    assert core._blockWriteData == {} and core._writeCallback == {}
    assert core._blockParamWriteCheckDataCallback is None
    assert core.pdInInvalid == [True] and core.pdIn == [bytearray(2)]
    assert core._digitalInput == 0 and (core.pdIndex, core.diIndex) == (-1, -1)
    assert core.stat is not None and core.baseDrv is world.base
    assert (core.isValid(), core.pluggedin(), core.connected(), core.hasIolink()) == (
        True, False, False, 2)


def test_device_without_iodd_description(world):
    iodd = IoddModel()
    core = world.core(iodd)
    assert (core.vendorId, core.deviceId, core._isduSupport) == (DEFAULT_VENDOR, 3, True)
    assert (core.pdInByteLength, core.pdOutByteLength) == (2, 2)
    assert (iodd._pdInLen, iodd._pdOutLen, iodd._msequencecap) == (16, 16, 1)
    p = page1(core)
    assert (p["MasterCycleTime"], p["MinCycleTime"], p["M-SequenceCapability"]) == (0x18, 0x18, 1)
    assert (p["ProcessDataIn"], p["ProcessDataOut"], p["RevisionID"]) == (0x50, 0x10, 0x11)
    assert core.data[0][7:12] == bytes([0xFF, 0xF0, 0, 0, 3])
    assert core.data[18] == b"IODD-less Simulator"
    assert core.data[23] == b"1.8.0"
    assert [core.data[i] for i in (16, 17, 19, 20, 21, 22, 24)] == [
        b"Velmora UG", b"Tobrel", b"simNoIODD", b"Simulation without IODD", b"12345678", b"N001",
        b"sim"]
    assert 3 not in core.data


@pytest.mark.parametrize("minCycle, code", [
    (1000, 0x0A), (2300, 0x17), (6300, 0x3F), (6500, 0x40), (10000, 0x49), (31600, 0x7F),
    (32000, 0x80), (50000, 0x8B), (132800, 0xBF), (200000, 0xE9)])
def test_cycle_time_codes(world, minCycle, code):
    profile = {"TransportLayers": {"PhysicalLayer": {"minCycleTime": minCycle,
                                                      "sioSupported": False}}}
    p = page1(world.core(identified(commnetprofile=profile)))
    assert (p["MinCycleTime"], p["MasterCycleTime"]) == (code, code)


def test_identity_from_the_description(world):
    profile = {"TransportLayers": {"PhysicalLayer": {"minCycleTime": 2300, "sioSupported": True}}}
    core = world.core(identified(commnetprofile=profile, pdInLen=32, pdOutLen=12, revision=1.0))
    p = page1(core)
    assert (core.vendorId, core.deviceId) == (0x0310, 0x123456)
    assert core.data[0][7:12] == bytes([0x03, 0x10, 0x12, 0x34, 0x56])
    assert (p["ProcessDataIn"], p["ProcessDataOut"], p["RevisionID"]) == (0x83 + 0x40, 0x0C, 0x10)
    assert (core.pdInByteLength, core.pdOutByteLength) == (4, 2)
    assert 18 not in core.data  # identification comes from the IODD file


def test_without_communication_profile(world):
    core = world.core(identified(pdInLen=12))
    p = page1(core)
    assert (p["MinCycleTime"], p["MasterCycleTime"]) == (0, 0)  # the description's defaults
    assert p["ProcessDataIn"] == 0x0C  # no SIO flag


@pytest.mark.parametrize("mseq, nvars, isdu, page", [
    (0, 3, True, 1), (0, 2, False, 0), (0x0B, 1, True, 0x0B), (0x0A, 9, False, 0x0A)])
def test_isdu_support(world, mseq, nvars, isdu, page):
    iodd = identified(msequencecap=mseq)
    iodd._variables = dict(list(iodd._variables.items())[:nvars])
    iodd._variables[0] = IoddModel()._variables[0]  # page 1 stays encodable
    core = world.core(iodd)
    assert core._isduSupport is isdu
    assert page1(core)["M-SequenceCapability"] == page


def ds_iodd(n, lists=(0x5000,)):
    entries = [(0x40 + i % 4, 0) for i in range(n)]
    params = [var(0x40 + i, f"P{i}", bitLen=16) for i in range(4)]
    return identified(params=params, dsIndexes=entries, simDsListIndexes=lists)


def index_list(core):
    return core.data[3][10:]


@pytest.mark.parametrize("n", [1, 70])
def test_data_storage_in_one_list(world, n):
    core = world.core(ds_iodd(n))
    raw = core.data[3]
    assert raw[:2] == b"\x00\x00" and raw[6:10] == bytes(4)
    assert int.from_bytes(raw[2:6], "big") == 2 * n
    assert len(index_list(core)) == 3 * n + 2 and index_list(core)[-2:] == b"\x00\x00"
    assert index_list(core)[:3] == b"\x00\x40\x00"


def test_data_storage_continued(world):
    core = world.core(ds_iodd(71))
    assert index_list(core)[-2:] == b"\x50\x00" and len(index_list(core)) == 212
    assert core.data[0x5000] == bytes([0x00, 0x40 + 70 % 4, 0, 0, 0])
    assert int.from_bytes(core.data[3][2:6], "big") == 2 * 71


def test_data_storage_lists_continue_one_by_one(world):
    core = world.core(ds_iodd(150))
    assert index_list(core)[-2:] == b"\x50\x00"
    assert core.data[0x5000][-2:] == b"\x50\x01" and len(core.data[0x5001]) == 3 * 10 + 2


def test_data_storage_beyond_70_needs_continuation_indexes(world):
    with pytest.raises(P.DriverException, match="continuation"):
        world.core(ds_iodd(71, lists=()))


@pytest.mark.parametrize("pdDef, lengths", [
    ({"in": None, "out": {"bitLen": 12}}, (0, 2)), ({"in": {"bitLen": 1}, "out": None}, (1, 0)),
    (None, (2, 2))])
def test_set_pd_len(world, pdDef, lengths):
    core = world.core()
    core._setPdLen(pdDef)
    assert (core.pdInByteLength, core.pdOutByteLength) == lengths
    assert core.pdIn == ([bytearray(lengths[0])] if lengths[0] else [])


def test_reset_pd_values_of_a_plugged_in_device(world):
    dev = world.device()
    core = dev.core
    core.pdInByteLength, core.pdOutByteLength = 2, 0
    core._resetPdValues()
    assert core.pdIn == [bytearray(2)] and world.master.core.pdOut[0] is None
    alone = world.core()
    alone.pdOutByteLength = 3
    alone._resetPdValues()  # on no master: the master records stay
    assert world.master.core.pdOut[1] == bytearray(1)


def test_reset_rebuilds_and_keeps(world):
    core = world.core(IoddModel([var(0x40, "P", bitLen=16)]))
    callback, check = object(), object()
    core._writeCallback[(0x40, 0)] = callback
    core._blockParamWriteCheckDataCallback = check
    data, buffered = core.data, core._blockWriteData
    core.data[0x40] = b"\x00\x07"
    buffered[0x40] = b"\x00\x01"
    core._blockparamState = PS.DOWNLOAD
    core._digitalInput, core.diIndex, core.pdInInvalid = 5, 2, [False]
    core._reset()
    assert core.data is data and 0x40 not in data and buffered == {}
    assert core._blockparamState is PS.INACTIVE and core._digitalInput == 0
    assert core._writeCallback == {(0x40, 0): callback}
    assert core._blockParamWriteCheckDataCallback is check
    assert (core.diIndex, core.pdInInvalid) == (2, [False])


def test_validity(world):
    core = world.core()
    core.checkValid()
    core._valid = False
    assert core.isValid() is False
    with pytest.raises(P.DriverException, match="^Simulation device is invalid$"):
        core.checkValid()


def test_validity_after_the_base_driver_closed(world):
    core = world.core()
    world.base.close()
    assert core.isValid() is False
    with pytest.raises(P.DriverException) as e:
        core.checkValid()
    assert str(e.value) == INVALID_BASE


@pytest.mark.parametrize("identity, error", [({"deviceId": 1}, KeyError)])
def test_construction_errors_pass(world, identity, error):
    with pytest.raises(error):
        world.core(IoddModel(identity=identity))


def test_revision_that_is_no_number(world):
    with pytest.raises(ValueError):
        world.core(IoddModel(revision="x"))
