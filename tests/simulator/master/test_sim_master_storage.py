"""Simulated data storage: upload, download and clear with the completion events of each mode."""

import pytest

from helpers.simulation import SimLab
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

M = K.IoddMasterDriver
DS, Cmd = M.DataStorageCfg, M.DataStorageCmd
ET, EM = K.Korrin.EventType, K.Korrin.EventMode
SETPOINT = 0x40


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0, "activatePorts": "off"})
    yield lab
    lab.close()


def setup(lab, eventMode="TMG", cfg=DS.UPLOAD_DOWNLOAD, device=True):
    master = lab.master if eventMode == "TMG" else lab.new_master("m", masterEventMode=eventMode)
    master.connect(lab.options)
    master.setPortConfig(1, dsCfg=cfg)
    dev = lab.device(1, master=master) if device else None
    return master, dev


def events(master):
    out = []
    while True:
        port, event, _ = master.readEvent()
        if port is None:
            return out
        assert (event[1], event[2]) == (ET.NOTIFICATION, EM.SINGLE_SHOT)
        out.append((port, event[0]))


def setpoint(dev):
    return int.from_bytes(dev.core.read(SETPOINT), "big")


class TestUpload:
    @pytest.mark.parametrize("cfg, cmd", [(DS.UPLOAD_DOWNLOAD, Cmd.DOWNLOAD),
                                          (DS.DOWNLOAD, Cmd.CLEAR), (DS.UPLOAD, Cmd.UPLOAD)])
    def test_missing_copy_turns_any_command_into_an_upload(self, lab, cfg, cmd):
        master, dev = setup(lab, cfg=cfg)
        master.dataStorageCommand(1, cmd)
        vid, did, chksum, indexList, data, ds0 = master.getDataStorage(1)
        assert (vid, did) == (dev.core.vendorId, dev.core.deviceId)
        assert chksum == dev.iodd.dataStorage.checksum and chksum != 0
        assert indexList == [(0x40, 0), (0x41, 0), (0x42, 0), (0x43, 0)]
        assert data[SETPOINT][0] == (500).to_bytes(2, "big") and ds0 == 0
        assert events(master) == [(1, 51)]

    @pytest.mark.parametrize("eventMode, expected", [("TMG", [(1, 51)]), ("STD", [(1, 0xFF27)]),
                                                     ("IFM", [])])
    def test_upload_events_by_mode(self, lab, eventMode, expected):
        master, _ = setup(lab, eventMode, DS.ENABLED)
        master.dataStorageCommand(1, Cmd.UPLOAD)
        assert master.getDataStorage(1)[0] != 0
        assert events(master) == expected

    def test_upload_with_data_storage_disabled_does_nothing(self, lab):
        master, _ = setup(lab, cfg=DS.DISABLED)
        master.dataStorageCommand(1, Cmd.UPLOAD)
        assert master.core._dataStorage[1] is None and events(master) == []


class TestDownload:
    def test_nothing_stored(self, lab):
        master, _ = setup(lab, cfg=DS.ENABLED)
        master.dataStorageCommand(1, Cmd.DOWNLOAD)
        assert master.core._dataStorage[1] is None and events(master) == []

    def test_equal_checksum_writes_nothing(self, lab):
        master, dev = setup(lab)
        master.dataStorageCommand(1, Cmd.UPLOAD)
        events(master)
        master.dataStorageCommand(1, Cmd.DOWNLOAD)
        assert dev.iodd.dataStorage.written == [] and events(master) == [(1, 40)]

    @pytest.mark.parametrize("eventMode, expected", [("TMG", [(1, 50)]), ("STD", [])])
    def test_download_restores_the_stored_copy(self, lab, eventMode, expected):
        master, dev = setup(lab, eventMode, DS.ENABLED)
        master.dataStorageCommand(1, Cmd.UPLOAD)
        stored = master.getDataStorage(1)
        events(master)
        dev.core.write(SETPOINT, 0, (900).to_bytes(2, "big"))
        assert setpoint(dev) == 900
        iodd = object()
        master.dataStorageCommand(1, Cmd.DOWNLOAD, iodd)
        assert setpoint(dev) == 500
        vid, did, chksum, indexList, data, ds0 = stored
        assert dev.iodd.master.dataStorage.calls == [
            (data, iodd, indexList, chksum, vid, did, 1, None, ds0)]
        assert master.getDataStorage(1) is stored
        assert events(master) == expected

    def test_download_after_set_data_storage(self, lab):
        master, dev = setup(lab, cfg=DS.ENABLED)
        master.setDataStorage(1, 1, 2, 12345, [(SETPOINT, 0)], {SETPOINT: {0: b"\x00\x07"}}, 0)
        assert events(master) == []
        master.dataStorageCommand(1, Cmd.DOWNLOAD)
        assert setpoint(dev) == 7 and events(master) == [(1, 50)]

    def test_device_errors_raise_no_event(self, lab):
        master, dev = setup(lab, cfg=DS.ENABLED)
        master.setDataStorage(1, 1, 2, 12345, [(SETPOINT, 0)], {SETPOINT: {0: b"\x00"}}, 0)
        with pytest.raises(P.IOLinkException):
            master.dataStorageCommand(1, Cmd.DOWNLOAD)
        assert events(master) == []


class TestClear:
    @pytest.mark.parametrize("eventMode, expected", [("TMG", [(1, 40)]), ("STD", []),
                                                     ("IFM", [])])
    def test_clear(self, lab, eventMode, expected):
        master, _ = setup(lab, eventMode, DS.ENABLED)
        master.setDataStorage(1, 1, 2, 3, [], {}, 0)
        master.dataStorageCommand(1, Cmd.CLEAR)
        assert master.core._dataStorage[1] is None
        assert events(master) == expected

    def test_only_clear_acts_without_device_and_storage(self, lab):
        master, _ = setup(lab, cfg=DS.DISABLED, device=False)
        master.setDataStorage(1, 1, 2, 3, [], {}, 0)
        for cmd in (Cmd.UPLOAD, Cmd.DOWNLOAD, 7):
            master.dataStorageCommand(1, cmd)
            assert master.core._dataStorage[1] is not None
        master.dataStorageCommand(1, Cmd.CLEAR)
        assert master.core._dataStorage[1] is None and events(master) == []


class TestAccess:
    def test_record_operations_need_a_connection(self, lab):
        master = lab.master
        with pytest.raises(P.MasterNotConnectedException):
            master.getDataStorage(0)
        with pytest.raises(P.MasterNotConnectedException):
            master.setDataStorage(0, 1, 2, 3, [], {}, 0)
        assert master.core._dataStorage == [None] * 4

    def test_command_needs_no_connection(self, lab):
        master = lab.master
        master.core._cfgDsMode[0] = DS.ENABLED
        lab.device(0)
        master.dataStorageCommand(0, Cmd.UPLOAD)
        assert master.core._dataStorage[0] is not None

    def test_port_beyond_the_last(self, lab):
        master, _ = setup(lab)
        with pytest.raises(P.DriverException, match=r"^Port out of range: 4 \(valid: 0..3\)$"):
            master.dataStorageCommand(4, Cmd.CLEAR)

    def test_device_asks_for_an_upload(self, lab):
        master, dev = setup(lab, cfg=DS.UPLOAD)
        dev.core._uploadRequest()
        assert master.getDataStorage(1)[0] == dev.core.vendorId
