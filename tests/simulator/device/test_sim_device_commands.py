"""System commands, block parameterisation, data-storage commands, the upload
request to the master, write callbacks and the block-data reader SimData."""

import inspect

import pytest

from helpers.iodd import SYSTEM_COMMANDS, IoddModel, array, var
from helpers.sim_world import DataStorageCfg, SimWorld
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

PS = S.SimCore.ParamState
UPLOAD = K.IoddMasterDriver.DataStorageCmd.UPLOAD
PARAMS = [var(0x40, "Setpoint", bitLen=16, default=1), array(0x41, "Teach", count=2)]


@pytest.fixture
def world(monkeypatch):
    w = SimWorld(monkeypatch)
    yield w
    w.close()


@pytest.fixture
def iodd():
    return IoddModel(PARAMS, dsIndexes=[(0x40, 0)])


@pytest.fixture
def core(world, iodd):
    return world.core(iodd)


def cmd(core, value):
    return core.write(2, 0, bytes([value]))


def ds_cmd(core, value):
    return core.write(3, 1, bytes([value]))


def refused(text):
    return pytest.raises(P.IOLinkException, match=f"^{text}$")


# ------------------------------------------------------ block parameters

def test_download_applied_at_its_end(core):
    core.data[0x40] = b"\x00\x01"
    cmd(core, 0x03)
    core.write(0x40, 0, b"\x00\x02")
    assert core.read(0x40) == b"\x00\x01"
    cmd(core, 0x04)
    assert core.read(0x40) == b"\x00\x02"
    assert core._blockparamState is PS.INACTIVE and core._blockWriteData == {}


def test_check_callback_sees_the_download_and_may_refuse_it(core, iodd):
    core.data[0x40] = b"\x00\x01"
    seen = []

    def check(reader):
        seen.append((reader, reader.read(0x40), reader.readRaw(0x40), reader._ioc))
        return False
    core.setBlockParamWriteCheckDataCallback(check)
    cmd(core, 0x03)
    core.write(0x40, 0, b"\x00\x07")
    assert cmd(core, 0x04) == 0
    reader, value, raw, ioc = seen[0]
    assert (value, raw, ioc) == (7, b"\x00\x07", iodd)
    assert isinstance(reader, S.SimData) and reader._blockdata == {}  # the buffer, emptied
    assert core.data[0x40] == b"\x00\x01"


def test_check_callback_accepting(core):
    core.setBlockParamWriteCheckDataCallback(lambda reader: True)
    cmd(core, 0x03)
    core.write(0x41, 2, b"\x05")
    cmd(core, 0x04)
    assert core.data[0x41] == b"\x00\x05"


def test_failing_check_callback(core):
    def check(reader):
        raise RuntimeError("bad")
    core.setBlockParamWriteCheckDataCallback(check)
    cmd(core, 0x03)
    core.write(0x40, 0, b"\x00\x09")
    with pytest.raises(RuntimeError):
        cmd(core, 0x04)
    assert core._blockparamState is PS.INACTIVE and core._blockWriteData == {0x40: b"\x00\x09"}


def test_store_without_start_checks_an_empty_buffer_and_requests_an_upload(world, iodd):
    dev = world.device(iodd)
    world.master.configure(0, dsCfg=DataStorageCfg.UPLOAD)
    seen = []
    dev.core.setBlockParamWriteCheckDataCallback(lambda r: seen.append(dict(r._blockdata)) or True)
    cmd(dev.core, 0x05)
    assert seen == [{}]
    assert world.master.dsCommands == [(0, UPLOAD, iodd)]


@pytest.mark.parametrize("first", [None, 0x01, 0x03])
def test_break_and_upload_end(core, first):
    for end in (0x06, 0x02):
        if first is None:
            with refused("Function temporarily unavailable"):
                cmd(core, end)
            continue
        cmd(core, first)
        core._blockWriteData[0x40] = b"\x00\x03"
        cmd(core, end)
        assert core._blockparamState is PS.INACTIVE and core._blockWriteData == {}
        assert 0x40 not in core.data


def test_download_end_outside_a_download(core):
    with refused("Function temporarily unavailable"):
        cmd(core, 0x04)


def test_upload_state_buffers_nothing(core):
    cmd(core, 0x01)
    assert core._blockparamState is PS.UPLOAD
    core.write(0x40, 0, b"\x00\x04")
    assert core.data[0x40] == b"\x00\x04"


def test_device_reset_ends_a_download(core):
    cmd(core, 0x03)
    core.write(0x40, 0, b"\x00\x04")
    cmd(core, 0x80)
    assert core._blockparamState is PS.INACTIVE and core._blockWriteData == {}
    assert 0x40 not in core.data and 2 not in core.data


@pytest.mark.parametrize("value", [0x80, 0x07])
def test_commands_missing_from_the_description(world, value):
    iodd = IoddModel(PARAMS, singleValues={2: {"Back-to-box": 0x83}})
    core = world.core(iodd)
    with refused("Function not available") as e:
        cmd(core, value)
    assert e.value.code == 0x8035 and core.data[2] == bytes([value])


def test_accepted_command_without_effect(core):
    cmd(core, 0x83)
    assert core._blockparamState is PS.INACTIVE


# ------------------------------------------------------------ upload

@pytest.mark.parametrize("cfg, content, uploads", [
    (DataStorageCfg.DISABLED, None, 0), (DataStorageCfg.ENABLED, None, 0),
    (DataStorageCfg.UPLOAD, "stored", 1), (DataStorageCfg.UPLOAD_DOWNLOAD, "stored", 1),
    (DataStorageCfg.DOWNLOAD, None, 1), (DataStorageCfg.DOWNLOAD, "stored", 0)])
def test_application_reset_requests_uploads(world, iodd, cfg, content, uploads):
    dev = world.device(iodd)
    world.master.configure(0, dsCfg=cfg)
    world.master.core._dataStorage[0] = content
    cmd(dev.core, 0x81)
    assert len(world.master.dsCommands) == uploads


def test_device_on_no_master_requests_no_upload(core):
    cmd(core, 0x81)
    cmd(core, 0x05)
    assert core._blockparamState is PS.INACTIVE


# ------------------------------------------------------- data storage

@pytest.mark.parametrize("sequence, state", [
    ([0x01], PS.UPLOAD), ([0x03], PS.DOWNLOAD), ([0x01, 0x02], PS.INACTIVE),
    ([0x01, 0x04], PS.INACTIVE), ([0x03, 0x02], PS.INACTIVE), ([0x03, 0x05], PS.INACTIVE),
    ([0x05], PS.INACTIVE), ([0x03, 0x01], PS.UPLOAD)])
def test_data_storage_sequences(core, sequence, state):
    for value in sequence:
        ds_cmd(core, value)
    assert core._dsState is state


@pytest.mark.parametrize("end", [0x02, 0x04])
def test_data_storage_end_outside_a_sequence(core, end):
    with refused("Function temporarily unavailable") as e:
        ds_cmd(core, end)
    assert e.value.code == 0x8036 and core._dsState is PS.INACTIVE


def test_data_storage_command_missing_from_the_description(core):
    with refused("Function not available"):
        ds_cmd(core, 0x09)


# ---------------------------------------------------------- callbacks

def test_write_callback_registry(core):
    first, second = (lambda *a: None), (lambda *a: None)
    core.setWriteCallback(0x40, 0, None)  # never set: nothing
    assert core._writeCallback == {}
    core.setWriteCallback(0x40, 0, first)
    core.setWriteCallback(0x40, 0, second)
    assert core._writeCallback == {(0x40, 0): second}
    core.setWriteCallback(0x40, 0, None)
    assert core._writeCallback == {}


def test_sim_data_forwards_to_the_iodd_object(world, iodd):
    buffered = {0x40: b"\x00\x05"}
    reader = S.SimData(world.core(iodd), buffered)
    assert reader._blockdata is buffered and reader._ioc is iodd
    assert (reader.read(0x40), reader.readRaw(0x40)) == (5, b"\x00\x05")
    assert reader.help("Setpoint", doPrint=False) == "64: Setpoint (UIntegerT, 16 bit, rw)"
    assert str(inspect.signature(S.SimData)) == "(simdrv, blockdata)"
    assert str(inspect.signature(S.SimData.readRaw)) == "(self, index='??', subIdx=0)"
    assert str(inspect.signature(S.SimData.help)) == "(self, name='?', subIdx=0, doPrint=True)"


def test_sim_data_passes_the_defaults_on():
    calls = []

    class Ioc:
        def _readRawEx(self, *a):
            calls.append(("raw", a))

        def help(self, *a):
            calls.append(("help", a))
    reader = S.SimData(type("Dev", (), {"iodd": Ioc()})(), {})
    reader.readRaw()
    reader.help()
    assert calls == [("raw", ("??", 0, {})), ("help", ("?", 0, True))]
