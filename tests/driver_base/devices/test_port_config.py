"""Port validation settings and backup codes; the port configuration update of CommonMasterDriver."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.common_master import ScriptedMaster, ScriptPort, make_page1
from helpers.masters import FakeBaseDriver, MasterSetting

M = K.IoddMasterDriver
Mode, DioMode = M.Mode, M.DioMode
DS, IOL, INSP = M.DataStorageCfg, M.IolVersion, M.InspectionLevel
ADDR = "10.0.0.5"


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def master(setting, clock):
    base = FakeBaseDriver()
    m = ScriptedMaster(base, ADDR, ports=[ScriptPort(device=make_page1()),
                                          ScriptPort(device=make_page1(rev=0x10)), ScriptPort()])
    m.connect(activatePorts=False)
    m._portModes[:] = [Mode.OPERATE, Mode.OPERATE, Mode.INACTIVE]
    m._dioModes[:] = [DioMode.INPUT] * 3
    m._portsActivated[:] = [True, True, False]
    m.calls.clear()
    clock.sleeps.clear()
    yield m
    m.disconnect(force=True)
    base.close()


class TestBackupMode:
    @pytest.mark.parametrize("insp, ds, iol, code", [
        (INSP.NO_CHECK, DS.DISABLED, IOL.IOL_10, 0),
        (INSP.NO_CHECK, DS.DISABLED, IOL.IOL_11, 0),
        (INSP.COMPATIBLE, DS.DISABLED, IOL.IOL_10, 1),
        (INSP.COMPATIBLE, DS.DISABLED, IOL.IOL_11, 2),
        (INSP.COMPATIBLE, DS.UPLOAD_DOWNLOAD, IOL.IOL_11, 3),
        (INSP.COMPATIBLE, DS.DOWNLOAD, IOL.IOL_11, 4),
        (1, 0x83, 0x11, 3),  # plain integers select the same rows
    ])
    def test_settings_to_code(self, master, insp, ds, iol, code):
        assert master._cfgToBackupMode(insp, ds, iol) == code

    @pytest.mark.parametrize("insp, ds, iol, names", [
        (INSP.COMPATIBLE, DS.UPLOAD_DOWNLOAD, IOL.IOL_10, "UPLOAD_DOWNLOAD, COMPATIBLE, IOL_10"),
        (INSP.NO_CHECK, DS.DOWNLOAD, IOL.IOL_11, "DOWNLOAD, NO_CHECK, IOL_11"),
        (INSP.IDENTICAL, DS.DISABLED, IOL.IOL_11, "DISABLED, IDENTICAL, IOL_11"),
        (INSP.COMPATIBLE, DS.UPLOAD, IOL.IOL_11, "UPLOAD, COMPATIBLE, IOL_11"),
        (INSP.COMPATIBLE, DS.ENABLED, IOL.IOL_11, "ENABLED, COMPATIBLE, IOL_11"),
        (None, DS.DISABLED, IOL.IOL_11, "DISABLED, None, IOL_11"),
    ])
    def test_combinations_without_a_code(self, master, insp, ds, iol, names):
        with pytest.raises(P.NotSupportedError) as info:
            master._cfgToBackupMode(insp, ds, iol)
        assert str(info.value) == ("Fake does not support the given combination of DS config, "
                                   "inspection level and IO-Link revision: " + names)

    @pytest.mark.parametrize("dsmode, statusOk, iolVerIn, settings", [
        (2, True, None, (INSP.COMPATIBLE, IOL.IOL_11, DS.DISABLED)),
        (1, True, None, (INSP.COMPATIBLE, IOL.IOL_10, DS.DISABLED)),
        (1, True, IOL.IOL_11, (INSP.COMPATIBLE, IOL.IOL_11, DS.DISABLED)),
        (3, False, None, (INSP.COMPATIBLE, IOL.IOL_11, DS.UPLOAD_DOWNLOAD)),
        (4, False, None, (INSP.COMPATIBLE, IOL.IOL_11, DS.DOWNLOAD)),
        (0, False, None, (INSP.NO_CHECK, IOL.IOL_11, DS.DISABLED)),
        (0, True, IOL.IOL_10, (INSP.NO_CHECK, IOL.IOL_10, DS.DISABLED)),
        (9, True, None, (INSP.COMPATIBLE, IOL.IOL_11, DS.DISABLED)),
        ("3", True, None, (INSP.COMPATIBLE, IOL.IOL_11, DS.DISABLED)),
        (3.0, True, None, (INSP.COMPATIBLE, IOL.IOL_11, DS.UPLOAD_DOWNLOAD)),
    ])
    def test_code_to_settings_without_device_read(self, master, dsmode, statusOk, iolVerIn,
                                                  settings):
        assert master._parseDsMode(dsmode, 0, statusOk, iolVerIn) == settings
        assert master.names("read") == []

    @pytest.mark.parametrize("port, iol", [(0, IOL.IOL_11), (1, IOL.IOL_10)])
    def test_no_check_asks_the_device_for_its_revision(self, master, port, iol):
        assert master._parseDsMode(0, port, True) == (INSP.NO_CHECK, iol, DS.DISABLED)
        assert [c[1] for c in master.calls if c[0] == "read"] == [port]

    def test_revision_read_from_a_missing_device_fails(self, master):
        with pytest.raises(P.DriverException, match="^Device not found: "):
            master._parseDsMode(0, 2, True)

    def test_settings_are_enum_members(self, master):
        insp, iol, ds = master._parseDsMode(4, 0, False)
        assert (type(insp), type(iol), type(ds)) == (INSP, IOL, DS)


class TestPortConfigUpdate:
    def test_deactivated_port(self, master, clock):
        master._updatePortCfg(0, Mode.INACTIVE, None, True, False)
        assert (master._portModes[0], master._portsActivated[0]) == (Mode.INACTIVE, False)
        assert master.calls == [("clearStatus", 0)]
        assert clock.sleeps == [0.7]

    def test_device_answering_at_once(self, master, clock):
        master._updatePortCfg(0, Mode.OPERATE, None, True, False)
        assert master.names() == ["read"] and clock.sleeps == [0.333]

    def test_not_the_last_port(self, master, clock):
        master._updatePortCfg(0, Mode.PREOPERATE, DioMode.OUTPUT, False, False)
        assert master.calls == [] and clock.sleeps == []
        assert (master._portModes[0], master._dioModes[0]) == (Mode.PREOPERATE, DioMode.OUTPUT)

    @pytest.mark.parametrize("repeats, check", [(0, True), (21, False)])
    def test_settle_time_instead_of_the_device_check(self, master, clock, repeats, check):
        master._checkDevSetPortRepeats = repeats
        master._updatePortCfg(0, Mode.OPERATE, None, True, False, check)
        assert master.calls == [] and clock.sleeps == [0.7]

    def test_device_that_never_answers(self, master, clock, setting):
        master._updatePortCfg(2, Mode.OPERATE, None, True, False)
        assert master.names("read") == ["read"] * 21
        assert clock.sleeps == [0.333] * 21
        error = P.IOLinkException(0x1000, None)
        assert setting.logger.lines("warning") == [
            f"{ADDR}, port 2: set port mode failed reading device: {error}"]

    def test_empty_answers_are_retried_silently(self, master, clock, setting):
        answers = [b"", None, make_page1()]
        master.read = lambda port, index, subIdx=0, noLock=False: answers.pop(0)
        master._updatePortCfg(0, Mode.OPERATE, None, True, False)
        assert clock.sleeps == [0.333] * 3 and answers == []
        assert setting.logger.lines("warning") == []

    def test_other_read_errors_pass_after_the_caches(self, master):
        def read(port, index, subIdx=0, noLock=False):
            raise P.CommException("link down")
        master.read = read
        with pytest.raises(P.CommException):
            master._updatePortCfg(2, Mode.OPERATE, DioMode.OUTPUT, True, False)
        assert (master._portModes[2], master._dioModes[2]) == (Mode.OPERATE, DioMode.OUTPUT)

    def test_request_errors_are_absorbed(self, master, setting):
        def read(port, index, subIdx=0, noLock=False):
            raise P.RequestException("HTTP 503", 503)
        master.read = read
        master._checkDevSetPortRepeats = 2
        master._updatePortCfg(0, Mode.OPERATE, None, True, False)
        assert setting.logger.lines("warning") == [
            f"{ADDR}, port 0: set port mode failed reading device: HTTP 503"]

    def test_without_port_mode_the_cached_flag_decides(self, master, clock):
        master._updatePortCfg(2, None, DioMode.OUTPUT, True, False)
        assert master._portModes[2] == Mode.INACTIVE and master.calls == []
        assert clock.sleeps == [0.7]
        master._updatePortCfg(0, None, None, True, False)
        assert master.names() == ["read"]

    def test_noLock_reaches_the_device_read(self, master):
        with master._threadLock:
            master._updatePortCfg(0, Mode.OPERATE, None, True, True)
        assert master.calls[-1][-1] is True

    def test_caches_grow_to_the_port(self, master):
        master._portModes[:] = []
        master._portsActivated[:] = []
        master._updatePortCfg(1, Mode.OPERATE, None, False, False)
        assert master._portModes == [None, Mode.OPERATE]
        assert master._portsActivated == [False, True]
