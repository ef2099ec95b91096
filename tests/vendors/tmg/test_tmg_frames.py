"""TMG frames without a transport: the confirmation check, the master-info decoder, the raw
port modes, the TMG enums and the master-event vocabulary."""

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.masters import MasterSetting
from helpers.tmg import frame, info_payload

T, B = K.TmgMasterDriver, K.TmgIpBaseDriver
Mode, DioMode = K.IoddMasterDriver.Mode, K.IoddMasterDriver.DioMode
Korrin = K.Korrin

CONFIRM = bytes.fromhex("0600020E01AA")


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=("TMG-USB",))


class TestConfirmationCheck:
    @pytest.mark.parametrize("ret, conf, retPort, result", [
        (CONFIRM, 0x0E, True, (b"\xaa", 0x0E, 1)),
        (CONFIRM, 0x0E, False, (b"\x01\xaa", 0x0E, None)),
        (CONFIRM, 0x0E, None, (b"\x01\xaa", 0x0E, None)),
        (CONFIRM, 0x10, True, (None, bytes.fromhex("0E01AA"), None)),
        (bytes.fromhex("0600020B01AA"), b"\x0a\x0b", True, (b"\xaa", 0x0B, 1)),
        (bytes.fromhex("0600020A01AA"), [0x0A, 0x0B], False, (b"\x01\xaa", 0x0A, None)),
        (bytes.fromhex("060002020105"), 0x09, True, (None, bytes.fromhex("020105"), None)),
        (bytes.fromhex("0700020100") + b"\x01\x02\x03\x04", 0x01, False,
         (bytes.fromhex("0001020304"), 0x01, None)),
    ], ids=["retPort", "no-port", "port-none", "negative", "code-bytes", "code-list",
            "master-error", "longer-than-declared"])
    def test_results(self, ret, conf, retPort, result):
        assert B._processTMGmsg(ret, conf, retPort) == result

    @pytest.mark.parametrize("ret, text", [
        (bytes.fromhex("0700020100"), "Wrong data length: 5/7 Bytes"),
        (bytes.fromhex("0700030100"), "Invalid data format: 07.00.03.01.00"),
        (bytes.fromhex("070003"), "Received data too short: 07.00.03"),
        (bytes.fromhex("0001020100"), "Wrong data length: 5/256 Bytes"),
    ], ids=["short", "marker", "under-four", "16-bit-length"])
    def test_failures(self, ret, text):
        with pytest.raises(P.DriverException) as e:
            B._processTMGmsg(ret, 0x01, False)
        assert str(e.value) == text

    @settings(max_examples=400, deadline=None)
    @given(st.binary(max_size=300), st.integers(0, 255), st.booleans())
    def test_any_bytes_give_a_triple_or_driver_exception(self, ret, conf, retPort):
        try:
            data, code, port = B._processTMGmsg(ret, conf, retPort)
        except P.DriverException:
            return
        assert code == conf if data is not None else code == ret[3:]


class TestMasterInfo:
    def test_worked_example(self, setting):
        data = b"312" + b"\xaa\xbb\xcc" + b"\x01\x23" + b"\x00\x01\x02" + b"104" + b"\x00"
        info = B._getMasterInfo(data, "COM7")
        assert info == {"Address": "COM7", "Vendor ID": 291, "Device ID": 258,
                        "Vendor Name": "unknown", "Product Name": "vid 291, did 258",
                        "Product Code": "", "Firmware Version": "3.1.2", "Stack Version": "1.0.4"}
        assert list(info) == ["Address", "Vendor ID", "Device ID", "Vendor Name", "Product Name",
                              "Product Code", "Firmware Version", "Stack Version"]

    def test_known_master_names(self, setting):
        info = B._getMasterInfo(info_payload(vid=1, did=1), "COM7")
        assert (info["Product Name"], info["Product Code"]) == (
            "Pepperl+Fuchs IO-Link USB Master 2.0", "IO-Link-Master02-USB")

    def test_fifteen_bytes_at_least(self, setting):
        B._getMasterInfo(info_payload(), "COM7")
        with pytest.raises(P.MasterException, match=r"^Master Error \(COM7\): 33\.31"):
            B._getMasterInfo(info_payload()[:14], "COM7")

    def test_characters_are_utf8(self, setting):
        assert B._getMasterInfo("é1".encode() + info_payload()[3:], "x")["Firmware Version"] == "é.1"
        with pytest.raises(UnicodeDecodeError):
            B._getMasterInfo(b"\xff" + info_payload()[1:], "x")

    @settings(max_examples=200, deadline=None,
              suppress_health_check=[HealthCheck.function_scoped_fixture])
    @given(st.binary(max_size=40))
    def test_any_master_info_bytes_fail_only_as_a_master_or_decoding_error(self, setting, data):
        try:
            B._getMasterInfo(data, "x")
        except (P.MasterException, UnicodeDecodeError):
            pass


class TestRawModes:
    @pytest.mark.parametrize("fn, member, raw", [
        (T._cqToRaw, Mode.SIO_INVERTED_INPUT, (3, 2)), (T._cqToRaw, Mode.SIO_INPUT, (3, 0)),
        (T._cqToRaw, Mode.OPERATE, (12, 0)), (T._cqToRaw, None, (15, 0)),
        (T._cqToRaw, Mode.STARTUP, (None, 0)), (T._dioToRaw, DioMode.OUTPUT, (4, 0)),
        (T._dioToRaw, DioMode.NOT_SUPPORTED, (None, 0)), (T._cqToRaw, 8, (12, 0)),
    ])
    def test_to_raw(self, fn, member, raw):
        assert fn(member) == raw

    @pytest.mark.parametrize("fn, raw, detail, result", [
        (T._cqFromRaw, 0, 5, Mode.INACTIVE), (T._cqFromRaw, 12, 7, Mode.OPERATE),
        (T._cqFromRaw, 3, 1, Mode.SIO_DIAGNOSTIC_INPUT), (T._cqFromRaw, 4, 9, Mode.SIO_OUTPUT),
        (T._cqFromRaw, 13, 0, Mode.FALLBACK), (T._dioFromRaw, 3, 2, DioMode.INVERTED_INPUT),
        (T._dioFromRaw, 0, 0, DioMode.DISABLED), (T._dioFromRaw, 4, 1, DioMode.OUTPUT),
    ])
    def test_from_raw_without_warning(self, setting, fn, raw, detail, result):
        assert fn(raw, detail, "COM7", 2) is result
        assert setting.logger.records == []

    def test_detail_falls_back_with_a_warning(self, setting):
        assert T._cqFromRaw(3, 9, "COM7", 2) is Mode.SIO_INPUT
        assert setting.logger.lines("warning") == [
            "COM7, port 2: unknown port mode detail: 3,9. Assuming mode SIO_INPUT"]

    @pytest.mark.parametrize("fn, raw", [(T._cqFromRaw, 15), (T._cqFromRaw, 7),
                                         (T._dioFromRaw, 12), (T._dioFromRaw, 1)])
    def test_unknown_raw_modes(self, setting, fn, raw):
        result = fn(raw, 0, "COM7", 0)
        assert result is Mode.UNKNOWN
        assert setting.logger.lines("warning") == [f"COM7, port 0: unknown port mode: {raw},0"]

    def test_any_table(self, setting):
        table = {None: 1, "a": (2, 5, "def"), "b": (2, 6)}
        assert T._modeFromRaw(table, 2, 6, "x", 0) == "b"
        assert T._modeFromRaw(table, 2, 7, "x", 0) == "a"
        assert T._modeToRaw(table, "a") == (2, 5)


class TestEnums:
    def test_port_commands(self):
        PC = T.PortCommand
        assert [(m.name, int(m)) for m in PC] == [
            ("INACTIVE", 0), ("IO_LINK", 1), ("SIO_INPUT", 3), ("SIO_OUTPUT", 4),
            ("FALLBACK", 5), ("PD_OUT_VALID", 6), ("PD_OUT_INVALID", 7), ("OPERATE", 8),
            ("RESTART", 9)]
        assert PC.__doc__.splitlines()[1] == "        function SM_SetCommand."
        with pytest.raises(ValueError):
            PC(2)

    @pytest.mark.parametrize("member, text", [("SS_PDVALID", "unknown"),
                                              ("SS_WRONGSENSOR", "wrong sensor"),
                                              ("SS_LOST", "connection lost")])
    def test_sensor_status_texts(self, member, text):
        assert repr(getattr(K.TmgUsbSerialMasterDriver.SensorStatus, member)) == text


class TestMasterEvents:
    def test_codes(self):
        assert T.isMasterEventCode(64) and not T.isMasterEventCode(0x1800)
        assert not T.isMasterEventCode(0xFF21)
        assert len(T.getMasterEventDef()) == 28
        assert T.getMasterEventDef() is K.CommonMasterDriver._masterEvents["TMG"]

    @pytest.mark.parametrize("code, mode, text", [
        (64, None, "process data input length dont match"),
        (16, None, "Device has been disconnected: line break / device is in operate"),
        (16, Korrin.EventMode.DISAPPEARED, "Device has been disconnected: device is in operate"),
        (16, Korrin.EventMode.APPEARED, "Device has been disconnected: line break"),
        (0x1800, None, ""),
    ])
    def test_names(self, code, mode, text):
        assert T.getMasterEventName(code, mode) == text


def test_frame_helper_matches_the_driver_chunk_frame():
    assert frame(0x17, 1, b"\x00\x02\x00AB") == T._genDataStorageChunk(1, 0, b"AB")
