"""TMG port handling on a TMG-USB master: the mode record, the port configuration read and
write with their frames, the revival of IO-Link, and the supervision hooks of port activation."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.tmg import DioMode, Mode, TmgDevice, TmgModel, TmgPort, frame

M = K.IoddMasterDriver
DS, Insp, Iol = M.DataStorageCfg, M.InspectionLevel, M.IolVersion


@pytest.fixture
def model():
    return TmgModel(ports=[
        TmgPort(Mode.OPERATE, device=TmgDevice(vid=0x0123, did=0x000102, cycle=0x17)),
        TmgPort(Mode.INACTIVE, device=TmgDevice()),
        TmgPort(Mode.PREOPERATE, device=TmgDevice()),
        TmgPort(Mode.SIO_OUTPUT, dio=DioMode.OUTPUT)])


@pytest.fixture
def master(lab, model):
    drv = lab.connect(lab.plug(model), {"activatePorts": "off", "checkDevSetPortRepeats": 0})
    model.requests.clear()
    lab.logger.records.clear()
    return drv


def sent(model, code):
    return [r for r in model.requests if r[3] == code]


def mode_reply(port, raw, cycle=0x17, ids=bytes.fromhex("1234 000056")):
    return frame(0x0E, port, bytes([0, raw, cycle, 0, 0]) + ids)


class TestModeRecord:
    def test_io_link_port(self, master, model):
        assert master.getMode(0) == {"DeviceID": 0x102, "VendorID": 0x123,
                                     "MasterCycleTime": "2.3ms", "ActualMode": "io-link"}
        assert model.requests == [bytes.fromhex("0500020E00")]

    @pytest.mark.parametrize("raw, actual, ids", [
        (0, "inactive", (0, 0)), (4, "sio_output", (0x56, 0x1234)),
        (11, "operate_fallback", (0x56, 0x1234)), (7, "unknown", (0x56, 0x1234)),
    ])
    def test_other_modes(self, master, model, raw, actual, ids):
        model.fault(reply=mode_reply(1, raw))
        record = master.getMode(1)
        assert (record["ActualMode"], record["MasterCycleTime"]) == (actual, "none")
        assert (record["DeviceID"], record["VendorID"]) == ids

    def test_unknown_mode_is_warned(self, master, model, lab):
        model.fault(reply=mode_reply(1, 7))
        master.getMode(1)
        assert lab.logger.lines("warning") == [f"{master.address}, port 1: unknown port mode: 7,0"]

    def test_short_reply(self, master, model):
        model.fault(reply=frame(0x0E, 1, b"\x00"))
        assert master.getMode(1) == {"DeviceID": 0, "VendorID": 0, "MasterCycleTime": "none",
                                     "ActualMode": "unknown"}

    def test_reply_for_another_port(self, master, model):
        model.fault(wrongPort=True)
        with pytest.raises(P.DriverException, match="^Invalid port data. Please send report!$"):
            master.getMode(1)

    @pytest.mark.parametrize("port", [-1, 256])
    def test_port_out_of_range(self, master, model, port):
        with pytest.raises(P.DriverException, match=rf"^Port out of range: {port} \(valid: 0\.\.3\)$"):
            master.getMode(port)
        assert model.requests == []


class TestConfigurationRead:
    def test_full_read_is_three_exchanges(self, master, model):
        cfg = master.getPortConfig(3)
        assert [(r[3], r[4]) for r in model.requests] == [(0x10, 3), (0x10, 7), (0x0E, 3)]
        assert cfg == {"modeCQ": Mode.SIO_OUTPUT, "modeDIO": DioMode.OUTPUT, "iolRev": "1.1",
                       "DS": DS.DISABLED, "inspLevel": Insp.NO_CHECK, "vid": 0, "did": 0,
                       "inBytes": 2, "outBytes": 2, "status": "ok"}
        assert list(cfg) == ["modeCQ", "modeDIO", "iolRev", "DS", "inspLevel", "vid", "did",
                             "inBytes", "outBytes", "status"]

    def test_c_q_only(self, master, model):
        master._portModes[1] = None
        cfg = master.getPortConfig(1, cqModeOnly=True)
        assert len(model.requests) == 1
        assert (cfg["modeDIO"], cfg["status"]) == (None, None)
        assert master._portModes[1] is Mode.INACTIVE
        assert master.getPortMode(2) is Mode.PREOPERATE

    def test_fields_of_the_reply(self, master, model, monkeypatch):
        body = bytearray(32)
        body[1], body[2], body[3], body[4], body[8] = 0, 0x1C, 0x0A, 0x81, 2
        body[9:14] = bytes.fromhex("1234 005678")
        body += b"\x09"                          # longer than 37 bytes
        model.fault(reply=frame(0x10, 0, bytes(body)))
        cached = []
        monkeypatch.setattr(master, "_setCachedInspLevel", lambda *a: cached.append(a))
        cfg = master.getPortConfig(0)
        assert (cfg["modeCQ"], cfg["iolRev"], cfg["DS"], cfg["inspLevel"]) == (
            Mode.OPERATE, "0.A", DS.UPLOAD, Insp.IDENTICAL)
        assert (cfg["vid"], cfg["did"], cfg["inBytes"], cfg["outBytes"]) == (0x1234, 0x5678, 0, 9)
        assert cached == [(0, Insp.IDENTICAL, 0x1234, 0x5678)]

    def test_short_reply(self, master, model):
        master._portModes[0] = "kept"
        model.fault(reply=frame(0x10, 0, bytes(31)))
        with pytest.raises(P.DriverException, match="^Port not available$"):
            master.getPortConfig(0)
        assert master._portModes[0] == "kept"

    @pytest.mark.parametrize("actual, ids, status", [
        (12, bytes.fromhex("1234 000056"), "ok"), (12, bytes(5), "failed"),
    ])
    def test_status_of_an_operate_port(self, master, model, actual, ids, status):
        model.fault()
        model.fault()
        model.fault(reply=mode_reply(0, actual, ids=ids))
        assert master.getPortConfig(0)["status"] == status

    def test_operate_without_cycle_time_failed(self, master, model):
        model.ports[0].device.cycle = 0x17
        model.fault()
        model.fault()
        model.fault(reply=mode_reply(0, 3))       # SIO: no cycle time reported
        master._portModes[0] = None
        assert master.getPortConfig(0)["status"] == "failed"

    def test_unknown_c_q_mode(self, master, model, lab):
        body = bytearray(32)
        body[2] = 7
        model.fault(reply=frame(0x10, 1, bytes(body)))
        cfg = master.getPortConfig(1)
        assert cfg["modeCQ"] is Mode.UNKNOWN and cfg["status"] == "ok"
        assert master._portModes[1] is Mode.UNKNOWN


class TestConfigurationWrite:
    def test_all_given_sends_no_read(self, master, model):
        master.setPortConfig(1, Mode.SIO_INPUT, inBytes=4, outBytes=2, dsCfg=DS.ENABLED,
                             iolVer=Iol.IOL_10, inspLevel=Insp.NO_CHECK, vid=0, did=0)
        assert model.requests[0][3] == 0x0F
        assert model.requests[0] == (bytes.fromhex("2400020F01 0003 10 80 000000 00 0000 000000")
                                     + bytes(16) + b"\x04\x02")
        assert master._portModes[1] is Mode.SIO_INPUT

    def test_defaults_with_operate(self, master, model):
        master.setPortConfig(0, Mode.OPERATE)
        assert model.requests[0] == (bytes.fromhex("2400020F00 000C 11 00 000000 00 0000 000000")
                                     + bytes(16) + b"\x20\x20")

    def test_fill_in_read_first(self, master, model):
        master.setPortConfig(3)
        assert [(r[3], r[4]) for r in model.requests[:4]] == [(0x10, 3), (0x10, 7), (0x0E, 3),
                                                              (0x0F, 3)]
        assert model.requests[3][5:7] == b"\x00\x04"    # the mode read back: SIO_OUTPUT

    def test_iol_revision_from_the_master(self, master, model):
        model.ports[1].iolRev = 0x10
        master.setPortConfig(1, Mode.INACTIVE, iolVer=None)
        assert sent(model, 0x0F)[0][7] == 0x10

    @pytest.mark.parametrize("mode, lengths, iol, wire", [
        (Mode.OPERATE, (0, 0), 0, (0x11, 0x20, 0x20)),
        (Mode.OPERATE, (0, 2), 0, (0x11, 0x00, 0x02)),
        (Mode.INACTIVE, (0, 0), 0, (0x00, 0x00, 0x00)),
    ])
    def test_io_link_modes_get_lengths_and_revision(self, master, model, mode, lengths, iol, wire):
        master.setPortConfig(0, mode, inBytes=lengths[0], outBytes=lengths[1], iolVer=iol)
        f = sent(model, 0x0F)[0]
        assert (f[7], f[34], f[35]) == wire

    def test_validation_fields(self, master, model):
        master.setPortConfig(0, Mode.OPERATE, inspLevel=Insp.IDENTICAL, vid=0x1234, did=0x56789A)
        assert sent(model, 0x0F)[0][12:18] == bytes.fromhex("02 1234 56789A")
        assert master._inspLevels[0] == (0x1234, 0x56789A)

    @pytest.mark.parametrize("vid, did", [(0, 5), (5, 0)])
    def test_validation_without_ids(self, master, model, vid, did):
        with pytest.raises(ValueError, match="No vendor and device ID specified"):
            master.setPortConfig(0, Mode.OPERATE, inspLevel=Insp.COMPATIBLE, vid=vid, did=did)
        assert sent(model, 0x0F) == []

    @pytest.mark.parametrize("field", [{"did": 0x1000000}, {"inBytes": 256}, {"vid": -1}])
    def test_fields_that_do_not_fit(self, master, model, field):
        with pytest.raises(OverflowError):
            master.setPortConfig(0, Mode.SIO_INPUT, **field)
        assert sent(model, 0x0F) == []

    def test_pin_2_frame(self, master, model):
        master.setPortConfig(1, Mode.INACTIVE, pinDIO=DioMode.OUTPUT)
        pin = sent(model, 0x0F)[1]
        assert pin == bytes.fromhex("2400020F05 0004") + bytes(29)
        assert model.ports[1].dio == (4, 0)
        assert master._dioModes[1] is DioMode.OUTPUT

    @pytest.mark.parametrize("mode, dio, name", [
        (Mode.STARTUP, None, "STARTUP"), (Mode.SIO_PARAM_INPUT, None, "SIO_PARAM_INPUT"),
        (Mode.UNKNOWN, None, "UNKNOWN"), (Mode.INACTIVE, DioMode.NOT_SUPPORTED, "NOT_SUPPORTED"),
    ])
    def test_modes_without_raw_value(self, master, model, mode, dio, name):
        with pytest.raises(P.NotSupportedError) as e:
            master.setPortConfig(1, mode, pinDIO=dio)
        assert str(e.value) == f'Setting mode "{name}" not supported by this master: {master.address}'
        assert sent(model, 0x0F) == []

    def test_refused_configuration(self, master, model):
        model.fault(masterError=4)
        with pytest.raises(P.DriverException, match="^Failed to set port mode.$"):
            master.setPortConfig(1, Mode.SIO_INPUT)

    def test_revive_when_io_link_did_not_come_up(self, master, model, lab):
        model.ports[1].modeScript = [0]
        master.setPortConfig(1, Mode.OPERATE)
        assert [(r[3], r[4], r[-1]) for r in model.requests[:4]] == [
            (0x0F, 1, 0x20), (0x0E, 1, 0x01), (0x01, 1, 0x00), (0x01, 1, 0x01)]
        assert lab.logger.lines("warning") == [
            f"{master.address} port 1 IO-Link failed, try to revive"]

    def test_last_port_waits_or_checks(self, master, lab):
        lab.clock.sleeps.clear()
        master.setPortConfig(1, Mode.INACTIVE)
        assert 0.7 in lab.clock.sleeps
        lab.clock.sleeps.clear()
        master.setPortConfig(1, Mode.INACTIVE, lastPort=False)
        assert 0.7 not in lab.clock.sleeps


class TestSupervision:
    def test_port_comes_up_at_once(self, master, model):
        assert master._checkAndReactivateIolinkMode(0, Mode.OPERATE) == 0
        assert [r[3] for r in model.requests] == [0x0E]

    def test_one_retry_helps(self, master, model, lab):
        model.ports[1].modeScript = [3]
        assert master._checkAndReactivateIolinkMode(1, Mode.OPERATE, DS.ENABLED, 16) == 1
        configs = sent(model, 0x0F)
        assert [(f[6], f[8], f[35]) for f in configs] == [(0, 0, 32), (12, 0x80, 16)]
        assert lab.logger.lines("warning")[0] == (
            f"{master.address}, port 1: set port mode failed. Retrying...")

    @pytest.mark.parametrize("checkConn, listed", [(False, [1]), (True, [])])
    def test_port_given_up(self, master, model, lab, checkConn, listed):
        model.ports[1].device = None
        for _ in range(2):
            assert master._checkAndReactivateIolinkMode(1, Mode.OPERATE,
                                                        checkConn=checkConn) == 0
        assert [f[6] for f in sent(model, 0x0F)][:3] == [0, 12, 0]
        assert master._dioPorts == listed
        assert f"{master.address}, port 1: port activation failed. Deactivating it." in (
            lab.logger.lines("warning"))

    def test_connection_needs_a_cycle_time(self, master, model):
        model.ports[0].modeScript = [12, 12]
        model.fault(reply=mode_reply(0, 12, cycle=0))
        assert master._checkAndReactivateIolinkMode(0, Mode.OPERATE, checkConn=False) == 0

    def test_port_active(self, master):
        assert master._isPortActive(0) == (True, 0x102, "io-link")
        assert master._isPortActive(1) == (False, 0, "inactive")

    @pytest.mark.parametrize("wrong, lost, result", [
        (False, False, False), (False, True, False), (True, False, True), (True, True, False),
        (0, True, 0)])
    def test_wrong_device(self, master, wrong, lost, result):
        class Device:
            def _checkInspectionLevelWrongDev(self):
                return wrong

            def _checkLostDev(self):
                return lost

        assert master.isWrongDevice(Device()) == result

    def test_read_port_modes(self, master, model):
        assert master._readPortModes() is True
        assert master._portsActivated == [True, False, False, False]
        model.ports[0].cq = (1, 0)
        assert master._readPortModes() is False


def test_port_command_frame(master, model):
    assert master._setCommand(2, K.TmgMasterDriver.PortCommand.RESTART) == 2
    assert model.requests == [bytes.fromhex("07000201020009")]
    model.fault(code=0x05)
    assert master._setCommand(2, 9) is None


def test_pin_2_port_numbers(master):
    assert (master._getDioPort(1), master._getDioPort(7)) == (5, 11)
    assert master._checkPortRet(2, 2) is None
    with pytest.raises(P.DriverException, match="Invalid port data"):
        master._checkPortRet(2, 3)
