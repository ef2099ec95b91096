"""The example device description serves the public operations of a simulated
master: device listing, the wrong-device check, data storage, multi-data
device entries and a forced disconnect with devices open."""

import sys
from pathlib import Path

import pytest

from velmora.base import _KorrinBase as K

from helpers.simulation import SimLab

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "examples"))
from demo_device import DemoDevice  # noqa: E402

M = K.IoddMasterDriver


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0}, clock=True)
    lab.master.connect()
    yield lab
    lab.close()


def open_device(lab, port):
    iodd = DemoDevice()
    dev = lab.master.createSimDevice(port, iodd)
    iodd._simdrv = dev
    dev.connect(None, iodd)
    return dev, iodd


@pytest.mark.parametrize("ports", [[1], [0], [0, 3]])
def test_get_devices_lists_every_open_device(lab, ports):
    for port in ports:
        open_device(lab, port)
    listing = lab.master.getDevices()
    assert [entry[2] for entry in listing] == ports
    for entry in listing:
        assert entry[1] == "sim"
        assert entry[5]["productName"] == b"Demo level sensor"
        assert (entry[6]["Vendor ID"], entry[6]["Device ID"]) == (0x0A55, 0x00D3E0)


def test_forced_disconnect_closes_the_open_devices(lab):
    devices = [open_device(lab, port)[0] for port in (0, 2)]
    with pytest.raises(Exception, match="active connections"):
        lab.master.disconnect()
    assert lab.master.connected() and all(dev.connected() for dev in devices)
    lab.master.disconnect(force=True)
    assert not lab.master.connected()
    assert not any(dev.connected() for dev in devices)
    assert not K.IoddBaseDriver.commonDrivers.getActiveMasterAddresses()


@pytest.mark.parametrize("inspection, vid, did, wrong", [
    (M.InspectionLevel.NO_CHECK, 0, 0, False),
    (M.InspectionLevel.IDENTICAL, 0x0A55, 0x00D3E0, False),
    (M.InspectionLevel.IDENTICAL, 0x0A55, 0x000001, True),
])
def test_wrong_device_follows_the_port_inspection(lab, inspection, vid, did, wrong):
    dev, iodd = open_device(lab, 1)
    lab.master.setPortConfig(1, inspLevel=inspection, vid=vid, did=did)
    assert bool(lab.master.isWrongDevice(iodd)) is wrong


def test_data_storage_upload_and_download(lab):
    dev, iodd = open_device(lab, 1)
    lab.master.setPortConfig(1, dsCfg=M.DataStorageCfg.UPLOAD_DOWNLOAD)
    lab.master.dataStorageCommand(1, M.DataStorageCmd.UPLOAD, iodd)
    assert lab.master.getDataStorage(1)[:2] == (0x0A55, 0x00D3E0)
    lab.master.dataStorageCommand(1, M.DataStorageCmd.DOWNLOAD, iodd)
    assert dev.connected()


def test_multi_data_device_entries(lab):
    dev, iodd = open_device(lab, 1)
    dev.setReadProcessData([[40, 97, 21, True]])
    F = K.MultiDataFunc
    read = lab.master.readMultiData([
        (F.READ | F.DEVICE, [], iodd, 0x40, 0), (F.READ_PROCESS_DATA | F.DEVICE, [], iodd),
        (F.READ_DIGITAL_INPUT | F.DEVICE, [], iodd)], None)
    assert read["variable"] == {0x40: (500).to_bytes(2, "big")}
    assert read["processData"] == {"Level": 40, "Quality": 97, "Temperature": 21, "Switch": True}
    written = lab.master.writeMultiData([
        (F.WRITE | F.DEVICE, [], iodd, 0x40, 0), (F.WRITE_PROCESS_DATA | F.DEVICE, [], iodd),
        (F.WRITE_DIGITAL_OUTPUT | F.DEVICE, [], iodd)], None,
        {"variable": {0x40: (750).to_bytes(2, "big")}, "processData": b"\x05",
         "digitalOutput": 1}, M.MultiDataWriteMode.MDW_ERR_FAIL)
    assert written == {"variable": {0x40: 0}, "processData": 0, "digitalOutput": 0}
    assert dev.read(0x40) == (750).to_bytes(2, "big")
