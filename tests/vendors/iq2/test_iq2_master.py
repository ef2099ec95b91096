"""Iq2MasterDriver: class data, master information and text form, the command set,
the status byte and port state, the port caches and hooks, the port configuration."""

import json
import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.iq2 import IOL, confirm

M = K.Iq2MasterDriver
Mode = KB.IoddMasterDriver.Mode
DS = KB.IoddMasterDriver.DataStorageCfg
IL = KB.IoddMasterDriver.InspectionLevel
IOL11 = KB.IoddMasterDriver.IolVersion.IOL_11
PortStatus = K.Iq2CommDriver.PortStatus


def pauses(clock):
    """The driver's waits, without the transport's 10 ms pauses."""
    return [s for s in clock.sleeps if s != 0.01]


def sent(engine, skip_status=False):
    """(command, data) of the requests, without status polls when asked."""
    return [(c, d) for _, c, d in engine.requests if not (skip_status and c == 34)]


class TestClassData:
    @pytest.mark.parametrize("status, active", [
        (PortStatus.NOT_CONNECTED, False), (PortStatus.PREOPERATE, True),
        (PortStatus.OPERATE, True), (PortStatus.COMM_ERROR, False)])
    def test_port_status(self, status, active):
        assert status.active() is active

    def test_isdu_errors_merged_apart_from_their_sources(self):
        table = M.isduErrorsDef
        assert list(table) == [0x1000, 0x1100, 0x5600, 0x5700, 0x7E00, 0x7F00, 0x7F01]
        sources = KB.IoddMasterDriver._isduErrors
        assert table is not sources["STD"] and 0x7E00 not in sources["STD"]
        assert M._isduTimeout == 5.0

    def test_constant_answers(self):
        assert M.multiDataCapabilities() == ()
        assert M.getMasterEventDef() is KB.CommonMasterDriver._masterEvents["STD"]
        assert M.isMasterEventCode(0x1800) is True and M.isMasterEventCode(0x1234) is False
        assert M.getMasterEventName(0x1800) == KB.IoddMasterDriver.getMasterEventNameEx(
            M.getMasterEventDef(), 0x1800, None)


class TestMasterInfo:
    def test_record(self, master, engine):
        engine.params[5] = "SN-\u00e4".encode()
        engine.params[16] = b"\x03\x0a\xff"
        info = master.getMasterInfo()
        assert list(info) == ["Address", "Vendor ID", "Device ID", "Vendor Name", "Product Name",
                              "Product Code", "Firmware Version", "Serial Number", "Stack Version"]
        assert info == {"Address": master.address, "Vendor ID": None, "Device ID": None,
                        "Vendor Name": "unknown", "Product Name": None, "Product Code": None,
                        "Firmware Version": None, "Serial Number": "SN-\u00e4",
                        "Stack Version": "3.10"}
        assert master._masterInfo is info
        assert sent(engine) == [(18, b"\x05"), (18, b"\x10")]

    @pytest.mark.parametrize("serial, stack, text", [
        (b"\xff\xfe", b"\x01\x02", "Serial number in IQI response is no UTF-8 text"),
        (b"SN", b"\x01", "IQI telegram response too short")])
    def test_bad_values_keep_the_previous_record(self, master, engine, serial, stack, text):
        before = master._masterInfo
        engine.params[5], engine.params[16] = serial, stack
        with pytest.raises(P.DriverException) as info:
            master.getMasterInfo()
        assert str(info.value) == text
        assert master._masterInfo is before

    def test_text_form(self, master):
        text = master.__repr__()
        data = json.loads(text)["IoddMasterDriver"]
        assert list(data) == ["address", "driverInfo", "masterInfo", "portInfo", "connected"]
        assert data["portInfo"] == ["OPERATE"] and data["connected"] is True
        assert data["masterInfo"]["Serial Number"] == "IQ2-0815"
        assert text.startswith('{\n    "IoddMasterDriver": {\n        "address"')

    def test_text_form_never_waits_for_the_lock(self, master, engine):
        master._masterInfo = None
        with master._threadLock:
            data = json.loads(repr(master))["IoddMasterDriver"]
        assert data["masterInfo"] == "undefined" and engine.requests == []
        data = json.loads(repr(master))["IoddMasterDriver"]      # lock free: read on demand
        assert data["masterInfo"]["Stack Version"] == "1.2"

    def test_text_form_of_an_invalid_master(self, master, ip_base, engine):
        master.disconnect()
        ip_base.close()
        assert json.loads(repr(master)) == {"IoddMasterDriver": "invalid"}
        assert engine.requests == []


class TestCommands:
    def test_names(self, master):
        assert master.commands.getNames() == (
            "discoveryBlink", "factoryReset", "interferenceActivateInvalidMSeq", "powerControl",
            "reboot", "setIsduCacheMode")
        assert master.commands._stat is master._getStat(-1)

    @pytest.mark.parametrize("call, command, data", [
        (lambda c: c.powerControl(True), 19, b"\x01"),
        (lambda c: c.powerControl(False), 19, b"\x00"),
        (lambda c: c.setIsduCacheMode(2), 17, b"\x5a\x02\x00"),
        (lambda c: c.setIsduCacheMode(3), 17, b"\x5a\x03\x00"),
        (lambda c: c.interferenceActivateInvalidMSeq(3), 17, b"\x16\x03\x00"),
        (lambda c: c.interferenceActivateInvalidMSeq(1, 2), 17, b"\x16\x01\x02"),
        (lambda c: c.factoryReset(), 17, b"\x27\x00"),
        (lambda c: c.reboot(), 17, b"\x26\x00"),
    ])
    def test_telegrams(self, master, engine, call, command, data):
        engine.script.append(confirm(command, b"\x07"))
        assert call(master.commands) == b"\x07"
        assert sent(engine) == [(command, data)]

    @pytest.mark.parametrize("call, error", [
        (lambda c: c.setIsduCacheMode(256), ValueError),
        (lambda c: c.interferenceActivateInvalidMSeq(-1), ValueError),
        (lambda c: c.setIsduCacheMode(1.0), TypeError),
        (lambda c: c.powerControl("on"), ValueError),
    ])
    def test_values_that_fit_no_byte(self, master, engine, call, error):
        with pytest.raises(error):
            call(master.commands)
        assert engine.requests == []

    def test_refusal_of_the_master(self, master, engine):
        engine.errors[17] = 0x1503
        with pytest.raises(P.DriverException, match="^IQI communication error code 0x1503$"):
            master.commands.reboot()

    def test_discovery_blink_is_not_offered(self, master):
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            master.commands.discoveryBlink()


class TestStatus:
    def test_record(self, master, engine):
        engine.state, engine.flags = 5, 0x10
        engine.events.append((0x1800, 0xFC))
        assert master._getStatus(None) == {"state": 5, "pdOutInvalid": False, "pdInInvalid": True,
                                           "event": True, "od": False, "pdOutSet": False}
        assert master._getStatusEx(None) == 0x35
        assert master._getStatusPdIn(None) == b"\x35\x0a\x0b"

    @pytest.mark.parametrize("state, mode", [
        (0, Mode.INACTIVE), (1, Mode.SIO_OUTPUT), (2, Mode.SIO_INPUT), (3, Mode.OPERATE),
        (4, Mode.PREOPERATE), (5, Mode.OPERATE), (6, 6), (7, 7)])
    def test_port_mode_of_each_state(self, master, engine, state, mode):
        engine.state = state
        got = master.getPortMode(0)
        assert got == mode and type(got) is type(mode)
        assert master._portModes == [Mode.OPERATE]    # not written

    @pytest.mark.parametrize("port, shape", [(None, list), (0, bool), ([0], list), ((0,), list)])
    def test_flag_shapes(self, master, engine, port, shape):
        engine.flags = 0x10
        for query, expected in ((master.getStatusEventAvailable, False),
                                (master.getStatusPdInvalid, True)):
            answer = query(port)
            assert type(answer) is shape
            assert answer == ([expected] if shape is list else expected)

    def test_flags_charge_port_zero(self, master):
        view = master._getStat(0)
        count = view.receiveDuration.count
        master.getStatusPdInvalid([0])
        assert view.receiveDuration.count == count + 1

    @pytest.mark.parametrize("inspection, lost, result", [
        (None, False, None), (False, True, False), (0, False, 0),
        (True, False, True), (True, True, False)])
    def test_wrong_device(self, master, engine, inspection, lost, result):
        iodd = type("Iodd", (), {"_checkInspectionLevelWrongDev": lambda s: inspection,
                                 "_checkLostDev": lambda s: lost})()
        got = master.isWrongDevice(iodd)
        assert got == result and type(got) is type(result)
        assert engine.requests == []


class TestPortHooks:
    def test_caches_of_one_port(self, master):
        master._portModes[0] = Mode.PREOPERATE
        assert master._getNumPorts({"ignored": 1}) is None
        assert (master.numPorts, master._portsActivated, master._portModes, master._dioModes,
                master._status, master._inspLevels) == (1, [False], [None], [None], [0, 0], [None])
        assert master._readPortModes() is None

    @pytest.mark.parametrize("states, checkConn, cycle, result, polls", [
        ([5], False, 0x28, 0, 1),
        ([4], False, 0x28, 0, 1),
        ([0, 3], False, 0x28, 1, 2),
        ([0, 0], False, 0x28, 0, 2),
        ([5], True, 0x28, 0, 1),
        ([5, 5], True, 0x00, 0, 2),     # no master cycle time: not connected
    ])
    def test_check_and_reactivate(self, master, engine, states, checkConn, cycle, result, polls):
        page = bytearray(engine.device[(0, 0)])
        page[1] = cycle
        engine.device[(0, 0)] = bytes(page)
        answers = iter(states)
        real = engine.status

        def status():
            engine.state = next(answers, engine.state)
            return real()
        engine.status = status
        got = master._checkAndReactivateIolinkMode(0, Mode.OPERATE, DS.DISABLED, 2, checkConn)
        assert got == result
        assert [c for c in engine.commands() if c in (33, 17)] == []     # nothing configured
        assert engine.commands().count(38) == (polls if checkConn else 0)

    @pytest.mark.parametrize("state, answer", [
        (5, (True, True, "OK")), (4, (True, True, "OK")), (0, (False, False, "not connected")),
        (6, (False, False, "not connected"))])
    def test_port_active(self, master, engine, state, answer):
        engine.state = state
        assert master._isPortActive(0) == answer

    def test_activation_default_is_auto(self, master, engine):
        engine.state = 4
        master._portsActivated = [False]
        assert master._activatePorts() == [0]
        assert 33 not in engine.commands()


class TestPortConfig:
    def test_operate_with_defaults(self, master, engine, clock):
        engine.state, engine.modeDelay = 0, 2
        master.setPortConfig(0, Mode.OPERATE)
        cmds = sent(engine)
        assert cmds[0] == (33, b"\x05")
        assert [c for c, _ in cmds[1:4]] == [34, 34, 34]            # the mode shows at poll 3
        assert cmds[4:11] == [(17, b"\x18\x11"), (17, b"\x19\x00"), (17, b"\x1a\x00\x00"),
                              (17, b"\x1b\x00\x00\x00"), (17, b"\x3c\x01"), (17, b"\x3d\x00"),
                              (17, b"\x3e\x00")]
        assert cmds[11:] == [(38, b"\x00\x00\x00"), (34, b""), (34, b""), (39, b"")]  # device check
        assert pauses(clock)[:2] == [0.05, 0.05]
        assert master._portModes == [Mode.OPERATE] and master._portsActivated == [True]
        assert master._inspLevels == [()]

    def test_inactive_pauses_without_polls(self, master, engine, clock):
        master.setPortConfig(0, Mode.INACTIVE, dsCfg=None, iolVer=None, inspLevel=None,
                             vid=None, did=None)
        assert sent(engine) == [(33, b"\x00")]
        assert pauses(clock) == [0.5, 0.7]            # the mode pause, then _updatePortCfg's
        assert master._portModes == [Mode.INACTIVE] and master._portsActivated == [False]

    def test_nothing_to_write(self, master, engine, clock):
        master._portsActivated = [True]
        master.setPortConfig(0, None, dsCfg=None, iolVer=None, inspLevel=None, vid=None, did=None)
        assert [c for c, _ in sent(engine, skip_status=True)] == [38, 39]     # device check only
        assert master._inspLevels == [None]

    def test_mode_never_reached(self, master, engine, clock):
        engine.modeDelay = 1000
        engine.state = 0
        master.setPortConfig(0, Mode.PREOPERATE, dsCfg=None, iolVer=None, inspLevel=None,
                             vid=None, did=None, lastPort=False)
        assert engine.commands() == [33] + [34] * 100
        assert pauses(clock) == [0.05] * 100           # no pause of its own after a batch entry

    @pytest.mark.parametrize("kwargs, text", [
        (dict(pinDIO=KB.IoddMasterDriver.DioMode.DISABLED), "IQ2 does not support DIO mode"),
        (dict(pinCQ=Mode.STARTUP), "IQ2 not supporting this port mode: STARTUP"),
        (dict(pinCQ=Mode.SIO_DIAGNOSTIC_INPUT),
         "IQ2 not supporting this port mode: SIO_DIAGNOSTIC_INPUT"),
        (dict(pinCQ=Mode.OPERATE, inspLevel=IL.FAMILY_COMPATIBLE),
         "IQ2 not supporting this inspection level: FAMILY_COMPATIBLE"),
    ])
    def test_refusals_send_nothing(self, master, engine, kwargs, text):
        with pytest.raises(P.NotSupportedError) as info:
            master.setPortConfig(0, **kwargs)
        assert str(info.value) == text
        assert engine.requests == []

    @pytest.mark.parametrize("kwargs", [dict(vid=0x10000), dict(did=0x1000000), dict(vid=-1),
                                        dict(iolVer=300), dict(inspLevel=-1)])
    def test_values_out_of_range_send_nothing(self, master, engine, kwargs):
        with pytest.raises(ValueError):
            master.setPortConfig(0, Mode.OPERATE, **kwargs)
        assert engine.requests == []

    def test_identity_and_storage_written(self, master, engine):
        master.setPortConfig(0, None, dsCfg=DS.UPLOAD_DOWNLOAD, iolVer=KB.IoddMasterDriver.IolVersion.IOL_10,
                             inspLevel=IL.IDENTICAL, vid=0x0136, did=0x0A0B0C, lastPort=False)
        assert sent(engine) == [(17, b"\x18\x10"), (17, b"\x19\x02"), (17, b"\x1a\x01\x36"),
                                (17, b"\x1b\x0a\x0b\x0c"), (17, b"\x3c\x00"), (17, b"\x3d\x01"),
                                (17, b"\x3e\x01")]
        assert master._inspLevels == [(0x0136, 0x0A0B0C)]

    def test_other_port_is_refused_before_the_mode_command(self, master, engine):
        with pytest.raises(P.DriverException, match=r"^Port out of range: 1 \(valid: 0\.\.0\)$"):
            master.setPortConfig(1, Mode.OPERATE)
        assert engine.commands() == []

    @pytest.mark.parametrize("p60, p61, p62, ds", [
        (1, 1, 1, DS.DISABLED), (0, 1, 1, DS.UPLOAD_DOWNLOAD), (0, 0, 1, DS.UPLOAD),
        (0, 1, 0, DS.DOWNLOAD), (0, 0, 0, DS.ENABLED), (2, 0, 0, DS.ENABLED)])
    def test_storage_read_back(self, master, engine, p60, p61, p62, ds):
        engine.params.update({60: bytes([p60]), 61: bytes([p61]), 62: bytes([p62])})
        assert master.getPortConfig(0)["DS"] is ds

    def test_record(self, master, engine):
        engine.params.update({24: b"\x10", 25: b"\x03", 26: b"\x01\x36", 27: b"\x0a\x0b\x0c"})
        engine.state = 6
        config = master.getPortConfig(0)
        assert config == {"modeCQ": 6, "modeDIO": None, "iolRev": "1.0",
                          "DS": DS.DISABLED, "inspLevel": IL.FAMILY_COMPATIBLE, "vid": 0x136,
                          "did": 0x0A0B0C, "inBytes": None, "outBytes": None, "status": "ok"}
        assert list(config) == ["modeCQ", "modeDIO", "iolRev", "DS", "inspLevel", "vid", "did",
                                "inBytes", "outBytes", "status"]
        assert sent(engine) == [(18, bytes([p])) for p in (24, 25, 26, 27, 60, 61, 62)] + [
            (34, b"")]
        assert master._inspLevels == [(0x136, 0x0A0B0C)]
        assert master._portModes == [Mode.OPERATE]      # the port caches stay

    @pytest.mark.parametrize("value", [b"\x11", b"\x11\x00"])
    def test_revision(self, master, engine, value):
        engine.params[24] = value
        assert master.getPortConfig(0)["iolRev"] == "1.1"

    def test_unknown_inspection_level(self, master, engine):
        engine.params[25] = b"\x09"
        with pytest.raises(P.DriverException, match="^Unknown inspection level in IQI response: 9$"):
            master.getPortConfig(0)

    def test_cached_getters_read_the_configuration(self, master, engine):
        master._inspLevels = [None]
        assert master.getCachedInspectionLevel(0) == ()
        assert engine.commands().count(18) == 7
