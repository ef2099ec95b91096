"""The simulated master core: construction, validity, plug-in state and identity."""

import json

import pytest

from helpers.simulation import SimLab
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S


@pytest.fixture
def lab(monkeypatch):
    monkeypatch.setattr(S.SimBaseDriver, "_masterSerial", 0)
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0})
    yield lab
    lab.close()


def bare_core(lab, address, mode="TMG"):
    return S.SimMasterCore(lab.base, address, None, False, 16, mode)


class TestConstruction:
    def test_serial_numbers_count_up_for_the_process(self, lab):
        b = lab.new_master("b")
        assert (lab.master.core.serial, b.core.serial) == ("00000001", "00000002")
        lab.base.removeSimMasterDriver("sim")
        lab.base.removeSimMasterDriver("b")
        assert lab.new_master("c").core.serial == "00000003"

    def test_refused_construction_takes_no_serial(self, lab):
        with pytest.raises(P.HalvexException):
            bare_core(lab, 5)
        with pytest.raises(P.DriverException):  # the address has a master driver already
            bare_core(lab, "sim")
        assert lab.new_master("b").core.serial == "00000002"

    @pytest.mark.parametrize("mode, stored", [("tmg", "TMG"), ("Ifm", "IFM"), ("STD", "STD")])
    def test_event_mode_in_any_case(self, lab, mode, stored):
        core = bare_core(lab, "x", mode)
        assert core._masterEventMode == stored
        assert core.getMasterInfo()["Event Mode"] == stored
        assert core._useTmgEvents() is (stored == "TMG")

    @pytest.mark.parametrize("mode", ["XYZ", 5, None, "TM"])
    def test_invalid_event_mode(self, lab, mode):
        with pytest.raises(ValueError, match=f"^Invalid simulation master event mode: {mode}$"):
            S.SimMasterCore.checkMasterEventMode(mode)
        with pytest.raises(ValueError):
            bare_core(lab, "x", mode)

    @pytest.mark.parametrize("address, text", [
        ("", "Missing simulation master address."),
        (5, "Simulation master address has to be a string."),
    ])
    def test_bad_address(self, lab, address, text):
        with pytest.raises(P.HalvexException, match=f"^{text}$"):
            bare_core(lab, address)

    def test_bare_core(self, lab):
        core = S.SimMasterCore(lab.base)
        for member in ("_valid", "_pluggedin", "serial", "vendorId", "_simDevices"):
            assert not hasattr(core, member)
        assert core.address is None and core.numPorts == 0

    def test_new_core(self, lab):
        core = bare_core(lab, "x")
        assert core.numPorts == 0 and core._iolMode == [] and core.pdOut == []
        assert core._valid and not core._pluggedin and core._pdStreamTimer is None
        assert type(core._commThreadLock) is type(__import__("threading").Lock())
        assert core.getMasterInfo()["Number Of Ports"] == 0


class TestPlugging:
    def test_plug_states(self, lab):
        core = lab.master.core
        assert core.pluggedin() and not core.hasConnectionError()
        with pytest.raises(P.HalvexException, match="^Simulation master already plugged in: sim$"):
            core.plugin()
        core.unplug()
        assert core.hasConnectionError()
        with pytest.raises(P.HalvexException, match="^Simulation master already unplugged: sim$"):
            core.unplug()
        core.plugin()
        lines = lab.logger.lines("info")
        assert lines.count('Attached simulation master "sim".') == 2
        assert lines.count('Detached simulation master "sim".') == 1

    def test_unplug_while_connected(self, lab):
        lab.master.connect()
        core = lab.master.core
        with pytest.raises(P.DriverException, match=(
                "^Simulation master has active connection: sim. Use force to unplug anyway.$")):
            core.unplug()
        assert core.pluggedin()
        core.unplug(force=True)
        assert not core.pluggedin() and lab.master.connected()

    def test_validity_follows_the_base_driver(self, lab):
        core = bare_core(lab, "x")
        assert core.isValid()
        lab.base.close()
        assert core._valid and not core.isValid()
        with pytest.raises(P.DriverException, match="^Simulation base and its components"):
            core.checkValid()

    def test_removed_core_can_still_be_unplugged(self, lab):
        master = lab.new_master("b")
        core = master.core
        core._valid = False
        assert core.isValid() is False
        with pytest.raises(P.DriverException, match="^Simulation master instance is invalid$"):
            core.plugin()
        core.unplug()
        assert not core.pluggedin()


class TestIdentity:
    def test_master_info(self, lab):
        info = lab.master.core.getMasterInfo()
        assert list(info) == ["Address", "Name", "Vendor ID", "Device ID", "Vendor",
                              "Product Name", "Firmware Version", "Product Code",
                              "Serial Number", "Number Of Ports", "Event Mode"]
        assert info["Vendor"] == "Velmora" and "Vendor Name" not in info
        assert info["Firmware Version"] == "1.8.0" and info["Number Of Ports"] == 4
        assert info["Vendor ID"] == lab.master.core.vendorId and 0 <= info["Vendor ID"] <= 0xFFFF
        assert (info["Name"], info["Product Name"], info["Product Code"]) == (
            "Simulation", "Simulator", "Quendra")

    def test_bridge(self, lab):
        bridge = lab.master.core.getIoddMasterBridge()
        core = lab.master.core
        assert bridge._base is lab.base and bridge._master is None
        assert (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId, bridge.name,
                bridge.vendor, bridge.productName, bridge.productCode, bridge.fwVersion,
                bridge.serial, bridge.special) == (
            "sim", None, core.vendorId, 1, "Simulation", "Velmora", "Simulator", "Quendra",
            "1.8.0", core.serial, None)

    def test_printed_form(self, lab):
        text = repr(lab.master.core)
        doc = json.loads(text)
        assert list(doc) == ["SimMasterCore"]
        inner = doc["SimMasterCore"]
        assert list(inner) == ["address", "driverInfo", "masterInfo", "mode", "connected",
                               "pluggedin"]
        assert inner["driverInfo"] == {"name": "Sim", "version": "1.8.0", "build": "0010",
                                       "date": "2025/09/05"}
        assert inner["mode"] == "Simulation" and inner["pluggedin"] is True
        assert text.startswith('{\n    "SimMasterCore": {\n        "address": "sim"')

    def test_printed_form_keeps_non_ascii_and_failures(self, lab, monkeypatch):
        core = lab.master.core
        core.productName = "Simulator für Tests"
        assert "für" in repr(core)
        monkeypatch.setattr(S.SimMasterCore, "getMasterInfo",
                            lambda self: (_ for _ in ()).throw(P.DriverException("no info")))
        assert json.loads(core._getInfo("X"))["X"]["masterInfo"] == "no info"

    def test_printed_form_of_a_removed_master(self, lab):
        core = lab.master.core
        lab.base.removeSimMasterDriver("sim")
        assert core._getInfo("SimMasterCore") == '{\n    "SimMasterCore": "invalid"\n}'


def test_statics_of_the_common_base():
    assert S.SimMasterCommon.getBaseDriverType() is S.SimBaseDriver
    assert S.SimMasterCommon.getDriverType() is S.Sim
    assert S.SimMasterCommon.driverName() == "Sim"
    C = K.IoddMasterDriver.MultiDataCapabilities
    assert S.SimMasterCommon.multiDataCapabilities() == (
        C.READ, C.READ_PROCESSDATA, C.READ_DIGITAL_INPUT, C.WRITE, C.WRITE_PROCESSDATA,
        C.WRITE_DIGITAL_OUTPUT, C.MULTI_PORT)
    assert S.SimMasterCore.isduErrorsDef is K.CommonMasterDriver._isduErrors["STD"]
