"""The TMG-USB drivers: discovery by USB vendor 0x2843, the base driver, the master driver's
construction, connection, port count, firmware rules of its port configuration, text form and
command set, and the device driver."""

import json
import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.common_master import make_page1
from helpers.overrides import replaced
from helpers.tmg import DioMode, Mode, TmgDevice, TmgModel, TmgPort
from helpers.tmg_usb import FAMILY, SERIAL
from helpers.usb import port_info

M = K.IoddMasterDriver
DS = M.DataStorageCfg


def four_ports():
    return TmgModel(ports=[
        TmgPort(Mode.OPERATE, device=TmgDevice(params={(0, 0): make_page1(), (16, 0): b"ACME"})),
        TmgPort(Mode.INACTIVE), TmgPort(Mode.PREOPERATE, device=TmgDevice()),
        TmgPort(Mode.SIO_INPUT, dio=DioMode.OUTPUT)])


@pytest.fixture
def pty(lab):
    return lab.plug(four_ports())


@pytest.fixture
def master(lab, pty):
    drv = lab.connect(pty, {"activatePorts": "off"})
    pty.model.requests.clear()
    return drv


def codes(model):
    return [(r[3], r[4]) for r in model.requests]


class TestBaseDriver:
    def test_driver_info_and_types(self, lab):
        assert lab.base.getDriverInfo() == {"name": "TMG-USB", "version": "1.6.13",
                                            "build": "0005", "date": "2024/11/21"}
        assert K.TmgUsbSerialBaseDriver.getMasterDriverType() is K.TmgUsbSerialMasterDriver
        assert K.TmgUsbSerial.getBaseDriverType() is K.TmgUsbSerialBaseDriver
        assert K.TmgUsbSerialMasterDriver.getDriverType() is K.TmgUsbSerial
        assert K.TmgUsbSerial.driverName() == K.TmgUsbSerialMasterDriver.driverName() == FAMILY
        assert K.driverlist[1] is K.TmgUsbSerial

    def test_one_per_process(self, lab):
        with pytest.raises(P.DriverException, match="^TMG-USB already active.$"):
            K.TmgUsbSerialBaseDriver()

    def test_blink_is_not_offered(self, lab, pty):
        lab.base.discover()
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            lab.base.discoveryBlink(pty.device)

    def test_discovery_lists_tmg_ports_only(self, lab, pty):
        lab.listing.plug(port_info("/dev/ttyFOREIGN", vid=0x1209, pid=0x0001))
        lab.listing.plug(port_info("/dev/ttyOTHER", vid=0x0403, pid=0x2843))
        found = lab.base.discover()
        assert [b.address for b in found] == [pty.device]
        bridge = found[0]
        assert (bridge.vendorId, bridge.deviceId, bridge.fwVersion, bridge.serial) == (
            1, 1, "3.1.2", SERIAL)
        assert bridge.special["USB VID"] == 0x2843

    def test_nothing_to_discover(self, lab):
        lab.listing.plug(port_info("/dev/ttyFOREIGN", vid=0x1209))
        assert lab.base.discover() == []


class TestConstruction:
    def test_probe_reads_the_identity_and_closes(self, lab, pty):
        drv = lab.master(pty)
        assert codes(pty.model) == [(0x67, 0)]
        assert drv.handle is None and not drv.connected()
        assert drv.numPorts == 0 and drv.nextdata == b""
        assert drv._masterInfo["Firmware Version"] == "3.1.2"
        assert drv._masterInfo["Serial Number"] == SERIAL
        registry = K.IoddBaseDriver.commonDrivers
        assert registry.getMasterDriver(pty.device) is drv
        assert not registry.checkActiveMasterDriver(pty.device)
        assert (drv._retries, drv._pdByteLenSupport) == (5, True)
        assert isinstance(drv.commands, K.TmgUsbSerialMasterDriver.TmgUsbMasterCommands)
        assert list(drv.commands.getNames()) == ["setTransparentMode"]

    @pytest.mark.parametrize("value, retries", [(0, 1), (-3, 1), (1, 1), ("7", 7)])
    def test_connect_retries(self, lab, pty, value, retries):
        assert lab.master(pty, {"connectRetries": value})._retries == retries

    def test_failed_probe_leaves_nothing_registered(self, lab, pty):
        pty.model.fault(masterError=3)
        with pytest.raises(P.CouldNotOpenMasterException, match="Unexpected master error code"):
            lab.master(pty)
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver(pty.device)

    def test_discovered_master_opens_in_place_of_its_probe(self, lab, pty):
        registry = K.IoddBaseDriver.commonDrivers
        bridge = lab.base.discover(pty.device)
        probe = registry.getMasterDriver(pty.device)
        master = lab.base.getMaster(bridge, {"activatePorts": "off"}, connect=True)
        lab.masters.append(master)
        assert master is not probe and master.connected() and master.numPorts == 4
        assert registry.getMasterDriver(pty.device) is master
        assert lab.base.getMasterInfo(pty.device)["Serial Number"] == SERIAL
        with pytest.raises(P.CouldNotOpenMasterException, match="master already active"):
            lab.base.getMaster(bridge, connect=True)
        assert registry.getMasterDriver(pty.device) is master

    def test_failed_open_keeps_the_probe(self, lab, pty):
        registry = K.IoddBaseDriver.commonDrivers
        bridge = lab.base.discover(pty.device)
        probe = registry.getMasterDriver(pty.device)
        pty.model.fault(masterError=3)
        with pytest.raises(P.CouldNotOpenMasterException, match="Unexpected master error code"):
            lab.base.getMaster(bridge, connect=True)
        assert registry.getMasterDriver(pty.device) is probe
        assert not registry.checkActiveMasterDriver(pty.device)
        master = lab.base.connect(bridge, {"activatePorts": "off"})
        lab.masters.append(master)
        assert master.connected() and registry.getMasterDriver(pty.device) is master

    def test_full_connect(self, lab, pty):
        drv = lab.connect(pty, {"activatePorts": "off"})
        assert codes(pty.model) == [
            (0x67, 0), (0x0A, 0xFF),
            (0x10, 0), (0x10, 4), (0x0E, 0), (0x10, 1), (0x10, 5), (0x0E, 1),
            (0x10, 2), (0x10, 6), (0x0E, 2), (0x10, 3), (0x10, 7), (0x0E, 3)]
        assert drv.connected() and drv.numPorts == 4
        assert drv._status == [0] * 8
        assert drv._portModes == [Mode.OPERATE, Mode.INACTIVE, Mode.PREOPERATE, Mode.SIO_INPUT]
        assert drv._dioModes[3] is DioMode.OUTPUT
        assert drv._portsActivated == [True, False, False, False]
        assert drv.address == pty.device and lab.logger.lines("debug").count(
            f"{drv.address}: 4 ports detected") == 1
        assert drv.stat.masterConnectDuration.count == 1


class TestPortCount:
    def test_same_count_keeps_the_caches(self, master):
        master._portModes[1] = "kept"
        master._getNumPorts(None)
        assert master._portModes[1] == "kept"

    @pytest.mark.parametrize("options", [None, {}, {"portDetectionFailure": "warning"}])
    def test_no_ports_found_gives_sixteen(self, master, pty, lab, options):
        pty.model.ports = []
        master._getNumPorts(options)
        assert master.numPorts == 16 and len(master._status) == 32
        assert master._portModes == [None] * 16
        assert lab.logger.lines("warning")[-1].startswith(
            "Failed to detect number of ports. Either a master firmware not supporting port "
            "number detection or master is malfunctioning.")
        assert lab.logger.lines("warning")[-1].endswith(
            "Master: Pepperl+Fuchs IO-Link USB Master 2.0, fw 3.1.2. "
            "Setting ports to default number: 16.")

    def test_no_ports_found_without_master_info(self, master, pty, lab):
        pty.model.ports, master._masterInfo = [], None
        master._getNumPorts(None)
        assert "report Master: . Setting" in lab.logger.lines("warning")[-1]

    def test_no_ports_found_as_an_exception(self, master, pty):
        pty.model.ports = []
        with pytest.raises(P.MasterMalfunctionException, match="master malfunction detected"):
            master._getNumPorts({"portDetectionFailure": "exception"})


class TestFirmwareRules:
    @pytest.mark.parametrize("mode", [Mode.OPERATE_FALLBACK, Mode.PREOPERATE_FALLBACK,
                                      Mode.FALLBACK])
    def test_fallback_modes_are_refused(self, master, pty, mode):
        master._masterInfo["Firmware Version"] = "3.2.0"
        with pytest.raises(P.NotSupportedError) as e:
            master.setPortConfig(1, mode)
        assert str(e.value) == (f'Setting mode "{mode.name}" not supported by this master: '
                                f"{master.address}")
        assert pty.model.requests == []

    @pytest.mark.parametrize("firmware, accepted", [
        ("3.1.9", {DS.DISABLED, DS.ENABLED}), ("3.2.0", {DS.DISABLED, DS.DOWNLOAD,
                                                          DS.UPLOAD_DOWNLOAD}),
        ("3.2", {DS.DISABLED, DS.DOWNLOAD, DS.UPLOAD_DOWNLOAD}),
        ("3.A.0", {DS.DISABLED, DS.DOWNLOAD, DS.UPLOAD_DOWNLOAD}),
        ("03.02.00", {DS.DISABLED, DS.DOWNLOAD, DS.UPLOAD_DOWNLOAD}),
        ("2.F.1", {DS.DISABLED, DS.ENABLED}), ("3.2.0-rc1", {DS.DISABLED, DS.ENABLED}),
        ("", {DS.DISABLED, DS.ENABLED}), (None, {DS.DISABLED, DS.ENABLED}),
    ])
    @pytest.mark.parametrize("ds", list(DS))
    def test_data_storage_settings_by_firmware(self, master, pty, firmware, accepted, ds):
        if firmware is None:
            master._masterInfo = None
        else:
            master._masterInfo["Firmware Version"] = firmware
        if ds in accepted:
            master.setPortConfig(1, Mode.INACTIVE, dsCfg=ds)
            assert pty.model.ports[1].ds == ds.value
        else:
            with pytest.raises(P.NotSupportedError) as e:
                master.setPortConfig(1, Mode.INACTIVE, dsCfg=ds)
            assert str(e.value) == (f'Setting data storage config "{ds.name}" not supported by '
                                    f"this master: {master.address}")
            assert pty.model.requests == []

    def test_missing_firmware_entry(self, master):
        del master._masterInfo["Firmware Version"]
        with pytest.raises(P.NotSupportedError):
            master.setPortConfig(1, Mode.INACTIVE, dsCfg=DS.DOWNLOAD)

    def test_no_data_storage_setting_skips_the_check(self, master, pty):
        master._masterInfo["Firmware Version"] = "3.2.0"
        master.setPortConfig(1, Mode.INACTIVE, dsCfg=None)   # ENABLED read back, not refused

    def test_wait_then_mode_read_back(self, master, pty, lab):
        lab.clock.sleeps.clear()
        master.setPortConfig(1, Mode.INACTIVE)
        assert lab.clock.sleeps[-2:] == [0.25, 0.0001]
        assert codes(pty.model)[-1] == (0x10, 1)   # the C/Q mode alone

    def test_without_mode_no_read_back(self, master, pty, lab):
        lab.clock.sleeps.clear()
        master.setPortConfig(1, None, pinDIO=DioMode.INPUT, dsCfg=DS.DISABLED)
        assert lab.clock.sleeps[-1] == 0.25
        assert codes(pty.model)[-1] == (0x0F, 5)

    def test_mode_not_taken(self, master, pty):
        pty.model.ports[1].keepMode = True
        with pytest.raises(P.DriverException, match="^Could not set mode INACTIVE to SIO_OUTPUT$"):
            master.setPortConfig(1, Mode.SIO_OUTPUT)


class TestTextForm:
    def test_json(self, master):
        text = repr(master)
        record = json.loads(text)["IoddMasterDriver"]
        assert record["address"] == master.address and record["connected"] is True
        assert record["driverInfo"]["name"] == "TMG-USB"
        assert record["masterInfo"]["Firmware Version"] == "3.1.2"
        assert record["portInfo"] == ["OPERATE", "INACTIVE", "PREOPERATE", "SIO_INPUT"]
        assert text.startswith('{\n    "IoddMasterDriver": {\n        "address"')

    def test_busy_master_is_not_asked(self, master, pty):
        with master._threadLock:
            record = json.loads(repr(master))["IoddMasterDriver"]
        assert record["masterInfo"] == "undefined"
        assert pty.model.requests == []

    def test_failing_master_info(self, master, pty):
        pty.model.fault(masterError=9)
        assert json.loads(repr(master))["IoddMasterDriver"]["masterInfo"] == (
            f"Unexpected master error code {master.address}: 9")

    def test_probe_master_and_closed_family(self, lab, pty):
        drv = lab.master(pty)
        record = json.loads(repr(drv))["IoddMasterDriver"]
        assert (record["masterInfo"], record["portInfo"], record["connected"]) == (
            "undefined", [], False)
        lab.base.close()
        assert json.loads(repr(drv)) == {"IoddMasterDriver": "invalid"}


class TestSmallOperations:
    def test_lost_device_info(self, master):
        assert master.getLostDeviceInfo(2) is False
        master._lostDevice[2] = "line break"
        assert master.getLostDeviceInfo(2) == "line break"

    def test_transparent_mode_is_refused(self, master):
        with pytest.raises(P.DriverException, match="^Transparent-Mode yet not supported$"):
            master.commands.setTransparentMode()

    def test_master_info_of_a_closed_port(self, lab, pty):
        drv = lab.master(pty)
        pty.model.requests.clear()
        assert drv.getMasterInfo() is None and pty.model.requests == []

    def test_activation_uses_the_common_logic(self, lab, pty):
        drv = lab.connect(pty, {"activatePorts": "off"})
        assert drv._activatePorts([0]) == [0]


class TestDeviceDriver:
    def test_connect_read_write(self, master, pty):
        dev = K.TmgUsbSerial(master, 0, None)
        dev.connect()
        assert (dev.vendorId, dev.deviceId) == (300, 258)
        assert dev.read(16) == b"ACME"
        dev.write(17, 0, b"text")
        assert pty.model.ports[0].device.params[(17, 0)] == b"text"
        assert dev.readProcessData() == b"\x11\x22"
        dev.disconnect()

    @pytest.mark.parametrize("how", ["subclass", "instance"])
    @pytest.mark.parametrize("access", ["read", "write"])
    def test_connected_asked_by_name(self, master, pty, monkeypatch, how, access):
        # The device's own connected() runs directly; a replacement is asked instead.
        dev = K.TmgUsbSerial(master, 0, None)
        dev.connect()
        calls = replaced(dev, "connected", how, monkeypatch)
        args = (17, 0, b"text") if access == "write" else (16,)
        getattr(dev, access)(*args)
        assert calls == [()]
        monkeypatch.setattr(dev, "_connected", False)
        with pytest.raises(P.NotConnectedException):
            getattr(dev, access)(*args)

    def test_read_timeout_asked_where_replaced(self, master, monkeypatch):
        # pyserial's own timeout property is read without a call; a port class that
        # replaces it is asked.
        asked = []
        base = type(master.handle)

        class Port(base):
            @property
            def timeout(self):
                asked.append(True)
                return base.timeout.fget(self)
        monkeypatch.setattr(master.handle, "__class__", Port)
        dev = K.TmgUsbSerial(master, 0, None)
        dev.connect()
        asked.clear()
        assert dev.read(16) == b"ACME" and asked == [True, True]  # the write and the receive

    def test_output_valid_flag(self, master, pty):
        dev = K.TmgUsbSerial(master, 2, None)
        assert dev.setWriteProcessDataValid(False) == 2
        assert pty.model.requests[-1] == bytes.fromhex("0700020102 0007")
        assert pty.model.ports[2].pdValid is False


class TestReconnect:
    @pytest.mark.parametrize("last", [Mode.SIO_INPUT, Mode.OPERATE], ids=["pd-read", "isdu-read"])
    def test_reconnect_ends_with_its_last_port_read(self, lab, last):
        # The reconnect holds the master's lock for its final read of the last port.
        model = four_ports()
        model.ports[3] = TmgPort(last, device=TmgDevice(params={(0, 0): make_page1()}))
        master = lab.connect(lab.plug(model), {"activatePorts": "off"})
        model.requests.clear()
        done = []
        thread = threading.Thread(target=lambda: done.append(master.reconnect()), daemon=True)
        thread.start()
        thread.join(10)
        assert done == [None]
        assert codes(model)[-1][1] == 3
        assert not master._threadLock.locked()
