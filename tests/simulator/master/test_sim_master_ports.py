"""Simulated ports: configuration, IO-Link state, the devices on the ports and their listing."""

import types

import pytest

from helpers.masters import PortDevice
from helpers.simulation import SimLab
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

M = K.IoddMasterDriver
Mode, DioMode, DS = M.Mode, M.DioMode, M.DataStorageCfg
IolVersion, Insp = M.IolVersion, M.InspectionLevel
ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource
VID, DID = 0x0A55, 0x00D3E0  # the demo device


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0, "activatePorts": "off"})
    yield lab
    lab.close()


@pytest.fixture
def master(lab):
    lab.master.connect(lab.options)
    return lab.master


def events_of(master):
    out = []
    while True:
        port, event, _ = master.readEvent()
        if port is None:
            return out
        out.append((port, event[0], event[1], event[2], event[3]))


class TestPortConfig:
    def test_fresh_port(self, master):
        assert master.getPortConfig(1) == {
            "modeCQ": Mode.INACTIVE, "modeDIO": DioMode.INPUT, "iolRev": "1.1",
            "DS": DS.DISABLED, "inspLevel": Insp.NO_CHECK, "vid": 0, "did": 0,
            "inBytes": 32, "outBytes": 32, "status": "ok"}
        assert master._inspLevels[1] == () and master._dioModes[1] == DioMode.INPUT
        assert master._portModes[1] == Mode.INACTIVE

    @pytest.mark.parametrize("rev, text", [(IolVersion.IOL_10, "1.0"), (IolVersion.IOL_11, "1.1")])
    def test_revision_text(self, master, rev, text):
        master.setPortConfig(0, iolVer=rev)
        assert master.getPortConfig(0)["iolRev"] == text

    def test_port_beyond_the_last(self, master):
        before = list(master._inspLevels)
        with pytest.raises(P.DriverException, match=r"^Port out of range: 4 \(valid: 0..3\)$"):
            master.getPortConfig(4)
        assert master.core.getPortConfig(4) == {}
        assert master._inspLevels == before

    @pytest.mark.parametrize("call, text", [
        (lambda m: m.getPortMode(-1), r"^Port out of range: -1 \(valid: 0..3\)$"),
        (lambda m: m.getPortConfig(-1), r"^Port out of range: -1 \(valid: 0..3\)$"),
        (lambda m: m.setPortConfig(-1, Mode.OPERATE), r"^Port out of range: -1 \(valid: 0..3\)$"),
        (lambda m: m.core.getDataStorage(-1), "^Invalid port: -1$"),
    ])
    def test_negative_ports_are_refused(self, master, call, text):
        with pytest.raises(P.DriverException, match=text):
            call(master)
        assert master.core._cfgPortMode[3] == Mode.INACTIVE

    def test_only_the_port_resets_the_other_settings(self, master):
        master.setPortConfig(0, Mode.SIO_OUTPUT, DioMode.OUTPUT, 4, 2, DS.ENABLED,
                             IolVersion.IOL_10, Insp.COMPATIBLE, 5, 7)
        master.setPortConfig(0)
        record = master.getPortConfig(0)
        assert (record["modeCQ"], record["modeDIO"]) == (Mode.SIO_OUTPUT, DioMode.OUTPUT)
        assert (record["DS"], record["iolRev"], record["inspLevel"]) == (
            DS.DISABLED, "1.1", Insp.NO_CHECK)
        assert (record["vid"], record["did"], record["inBytes"], record["outBytes"]) == (
            0, 0, 32, 32)

    def test_none_keeps_the_inspection_settings(self, master):
        master.setPortConfig(0, inspLevel=Insp.COMPATIBLE, vid=5, did=7)
        master.setPortConfig(0, Mode.OPERATE, inspLevel=None, vid=None, did=None)
        record = master.getPortConfig(0)
        assert (record["inspLevel"], record["vid"], record["did"]) == (Insp.COMPATIBLE, 5, 7)
        assert master._inspLevels[0] == (5, 7)

    def test_values_become_enum_members(self, master):
        master.setPortConfig(0, 8, 2)
        assert master.getPortMode(0) is Mode.OPERATE
        assert master.getPortConfig(0)["modeDIO"] is DioMode.OUTPUT
        with pytest.raises(ValueError):
            master.setPortConfig(1, 99)
        assert master.getPortMode(1) is Mode.INACTIVE

    def test_failed_validation_stores_nothing(self, master, lab):
        lab.device(0)
        before = master.getPortConfig(0)
        with pytest.raises(ValueError, match='^No vendor and device ID specified along with '
                                             '"compatible" inspection level$'):
            master.setPortConfig(0, Mode.OPERATE, inspLevel=Insp.IDENTICAL, vid=0, did=DID)
        assert master.getPortConfig(0) == before and master.core._iolMode[0] == -1

    def test_lengths_come_from_the_device_on_activation(self, master, lab):
        lab.device(0)
        master.setPortConfig(0, Mode.OPERATE, inBytes=8, outBytes=8)
        master.setPortConfig(1, Mode.OPERATE, inBytes=8, outBytes=6)
        config = master.core
        assert (config._cfgPdInBytes[0], config._cfgPdOutBytes[0]) == (4, 1)
        assert (config._cfgPdInBytes[1], config._cfgPdOutBytes[1]) == (8, 6)
        master.setPortConfig(0, Mode.SIO_INPUT, inBytes=8, outBytes=8)
        assert (config._cfgPdInBytes[0], config._cfgPdOutBytes[0]) == (8, 8)

    def test_mode_is_kept_without_a_device(self, master):
        master.setPortConfig(0, Mode.OPERATE)
        assert master.getPortMode(0) == Mode.OPERATE
        assert master.hasIolink(0) == -1 and master.core._iolMode[0] == 2
        assert master.getPortConfig(0)["inBytes"] == 32


class TestInspection:
    @pytest.mark.parametrize("eventMode, vid, did, code", [
        ("TMG", VID + 1, DID, 67), ("TMG", VID, DID + 1, 68), ("TMG", VID + 1, DID + 1, 67),
        ("STD", VID + 1, DID, 0x1802), ("IFM", VID, DID + 1, 0x1803), ("STD", VID, DID, None),
    ])
    def test_code_when_the_port_becomes_io_link(self, lab, eventMode, vid, did, code):
        master = lab.new_master("m", masterEventMode=eventMode)
        master.connect(lab.options)
        lab.device(0, master=master)
        result = master.core.setPortConfig(0, Mode.OPERATE, inspLevel=Insp.COMPATIBLE,
                                           vid=vid, did=did)
        assert result == (code, 0, Insp.COMPATIBLE, vid, did)

    def test_port_already_io_link_gives_no_code(self, master, lab):
        lab.device(0)
        master.setPortConfig(0, Mode.OPERATE)
        result = master.core.setPortConfig(0, Mode.OPERATE, inspLevel=Insp.IDENTICAL, vid=1, did=1)
        assert result[0] is None
        assert (master.core._cfgVid[0], master.core._cfgDid[0]) == (1, 1)

    def test_driver_raises_the_event_and_caches_the_ids(self, master, lab):
        lab.device(0)
        master.setPortConfig(0, Mode.OPERATE, inspLevel=Insp.IDENTICAL, vid=1, did=1)
        assert events_of(master) == [(0, 67, ET.ERROR, EM.APPEARED, ES.MASTER)]
        assert master._inspLevels[0] == (1, 1)
        assert master._getWrongDeviceInfo(0) is True


class TestIoLinkState:
    @pytest.mark.parametrize("mode, state", [
        (Mode.OPERATE, 2), (Mode.OPERATE_FALLBACK, 2), (Mode.PREOPERATE, 1),
        (Mode.PREOPERATE_FALLBACK, 1), (Mode.SIO_INPUT, 0), (Mode.INACTIVE, 0)])
    def test_with_a_device(self, master, lab, mode, state):
        lab.device(2)
        master.setPortConfig(2, mode)
        assert master.hasIolink(2) == state

    def test_without_a_device(self, master):
        master.setPortConfig(2, Mode.OPERATE)
        assert master.hasIolink(2) == -1
        with pytest.raises(P.DriverException, match=r"^Port out of range: -1 \(valid: 0..3\)$"):
            master.hasIolink(-1)


class TestDeviceViews:
    @pytest.fixture
    def big(self, lab):
        master = lab.new_master("big", numPorts=8)
        master.connect(lab.options)
        self.dev = lab.device(3, master=master)
        return master

    def test_lookup_by_port(self, big):
        iodd = self.dev.iodd
        assert big.getSimDevices(3) is iodd
        assert big.getSimDevices(3.0) is iodd
        assert big.getSimDevices([3]) == [iodd]
        assert big.getSimDevices(3, onlyActive=False) == [iodd]
        assert big.getSimDevices(3, onlyActive=True) == []
        assert big.getSimDevices() == [iodd]
        with pytest.raises(P.DriverException, match="^No simulation device available at port 4$"):
            big.getSimDevices(4)
        assert big.getSimDevices(4, raiseException=False) == []
        assert big.core._getSimDrv(3) is self.dev and big.core._getSimDrv(4) is None
        assert big.core._getSimDev(3) is self.dev.core

    def test_connection_filter(self, big, lab):
        other = lab.device(5, master=big)
        other.connect()
        assert big.getSimDevicePorts() == [3, 5]
        assert big.getSimDevicePorts(False) == [3]
        assert big.getSimDevicePorts(True) == [5]
        assert big.getSimDevices(onlyConnected=True) == [other.iodd]

    def test_free_port(self, master, lab):
        lab.device(0)
        lab.device(2)
        PortDevice(master, 1).connect()
        assert master.getSimNewPort() == 3
        lab.device(3)
        with pytest.raises(P.DriverException, match="^Maximum number of ports exceeded: 4$"):
            master.getSimNewPort()

    def test_free_port_of_a_master_without_ports(self, lab):
        master = lab.new_master("none", numPorts=0)
        with pytest.raises(P.DriverException, match="^Maximum number of ports exceeded: 0$"):
            master.getSimNewPort()

    def test_unplugged_device_frees_its_port(self, master, lab):
        dev = lab.device(1)
        master.setPortConfig(1, Mode.OPERATE)
        master.core.pdOut[1] = b"\x07"
        master.core._digitalOutput[1] = 1
        master.core._unplugSimDevice(dev)
        assert master.getSimNewPort() == 0 and master.getSimDevicePorts() == []
        assert master.core.pdOut[1] == bytearray(1) and master.core._digitalOutput[1] == 0
        assert master.getPortMode(1) == Mode.OPERATE
        assert dev.master is None and dev.core.master is None and not dev.core._pluggedin
        with pytest.raises(P.DriverException, match="^No simulation device available at port 1$"):
            master.core._unplugSimDevice(dev)


class TestListing:
    def test_new_port_answer(self, master, lab):
        lab.device(0)
        assert master.getDevices(options={"newPort": True}) == [
            (master.core, "sim", 1, "Simulator", "Quendra")]
        assert master.getDevices(ports=2, options={"newPort": True}) == [
            (master.core, "sim", 2, "Simulator", "Quendra")]
        listed = master.getDevices(ports=0, options={"newPort": True})
        assert len(listed) == 1 and len(listed[0]) == 7 and listed[0][2] == 0

    def test_unplugged_master_lists_nothing(self, master, lab):
        lab.device(0)
        master.unplug(force=True)
        assert master.core.getDevices(options={"newPort": True}) == []

    def test_default_options_activate_and_list(self, master, lab):
        dev = lab.device(2)
        listed = master.getDevices()
        assert [mode for mode in master.getPortModes()] == [Mode.OPERATE] * 4
        (entry,) = listed
        assert entry[:5] == (master.core, "sim", 2, "Simulator", "Quendra")
        assert entry[5]["productName"] == b"Demo level sensor"
        assert entry[6]["Vendor ID"] == VID and entry[6]["Device ID"] == DID
        assert master.core._cfgPdInBytes[2] == 4 and dev.port == 2

    @pytest.mark.parametrize("options, listed", [
        ({"activatePorts": "off"}, []),
        ({"activatePorts": "off", "onlyActive": None}, [2]),
        ({"portMode": "sio_input", "onlyActive": None}, [2]),
        ({"portMode": "preoperate"}, [2]),
    ])
    def test_options(self, master, lab, options, listed):
        lab.device(2)
        assert [entry[2] for entry in master.getDevices(options=options)] == listed

    def test_unknown_port_mode_changes_nothing(self, master, lab):
        with pytest.raises(ValueError, match="^Mode 'fast' not defined$"):
            master.getDevices(options={"portMode": "fast"})
        assert master.getPortModes() == [Mode.INACTIVE] * 4

    def test_device_info(self, lab):
        master = lab.new_master("one", numPorts=1)
        master.connect(lab.options)
        dev = lab.device(0, master=master)
        dev.connect()
        record = master.getDeviceInfo(0)
        assert record["serialNumber"] == b"DEMO0001"
        assert master.getDeviceInfo([0]) == [record]
        assert master.getDeviceInfo() == record
        assert master.getDeviceInfo((0,)) == record

    def test_device_info_of_an_empty_port(self, master, lab):
        lab.device(1)
        assert master.getDeviceInfo(0) == {}
        infos = master.getDeviceInfo()
        assert [bool(i) for i in infos] == [False, True, False, False]


class TestDriverForms:
    def test_port_modes(self, master):
        calls = []
        original = type(master).setPortConfig

        def record(self, port, pinCQ=None, *args, lastPort=True, **kwargs):
            calls.append((port, lastPort))
            return original(self, port, pinCQ, *args, lastPort=lastPort, **kwargs)

        master.setPortConfig = types.MethodType(record, master)
        master.setPortModes(None, Mode.OPERATE)
        assert calls == [(0, False), (1, False), (2, False), (3, True)]
        assert master.getPortModes() == [Mode.OPERATE] * 4
        assert master.getPortModes(2) == Mode.OPERATE

    @pytest.mark.parametrize("operation, args", [
        ("getPortMode", (0,)), ("getPortModes", ()), ("getPortConfig", (0,)),
        ("setPortConfig", (0, Mode.OPERATE)), ("setPortModes", (None, Mode.OPERATE)),
    ])
    def test_need_a_connection(self, lab, operation, args):
        with pytest.raises(P.MasterNotConnectedException):
            getattr(lab.master, operation)(*args)
        lab.master.connect(lab.options)
        lab.master.unplug(force=True)
        with pytest.raises(P.CommunicationFailedError):
            getattr(lab.master, operation)(*args)

    def test_connection_error(self, lab):
        assert lab.master.hasConnectionError() is False
        lab.master.unplug()
        assert lab.master.hasConnectionError() is True
