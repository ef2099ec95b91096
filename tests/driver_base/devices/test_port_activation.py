"""Port activation of CommonMasterDriver: modes, polling, deactivation, page 1, waits."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.clock import FakeClock
from helpers.common_master import DeviceDriver, ScriptedMaster, ScriptPort, make_page1
from helpers.masters import FakeBaseDriver, MasterSetting

M = K.IoddMasterDriver
Mode, DataStorageCfg = M.Mode, M.DataStorageCfg
ADDR = "10.0.0.5"
PAGE = make_page1()  # 3 bytes in, 2 bytes out

# Port table letters: D device, - no device, F device on a port that fell out of
# IO-Link, R device on a port that refuses mode changes, S device that needs two
# polls, I port that re-activation gives up as digital I/O, X port without device
# that refuses mode changes.
PORTS = {
    "D": lambda: ScriptPort(device=PAGE),
    "-": lambda: ScriptPort(),
    "F": lambda: ScriptPort(device=PAGE, fellOut=True),
    "R": lambda: ScriptPort(device=PAGE, refuseMode=True),
    "S": lambda: ScriptPort(device=PAGE, readyAfter=2),
    "I": lambda: ScriptPort(dio=True),
    "X": lambda: ScriptPort(refuseMode=True),
}
POLL = 0.333


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch)


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def make(setting, clock):
    """make("D-", mode=...) -> a connected master with that port table, history cleared."""
    base = FakeBaseDriver()
    masters = []

    def make(table, mode=Mode.INACTIVE, cls=ScriptedMaster):
        ports = [PORTS[c]() for c in table]
        for p in ports:
            p.mode = mode
        master = cls(base, ADDR, ports=ports)
        master.connect(activatePorts=False)
        master.calls.clear()
        clock.sleeps.clear()
        setting.logger.records.clear()
        masters.append(master)
        return master

    yield make
    for master in masters:
        master.disconnect(force=True)
    base.close()


def configured(master, pinCQ=Mode.OPERATE):
    return [c[1] for c in master.calls if c[0] == "setPortConfig" and c[2]["pinCQ"] == pinCQ]


class TestActivation:
    @pytest.mark.parametrize("option, table, mode, result, sleeps, setPorts, switchedOff", [
        ("once", "DD", Mode.INACTIVE, [0, 1], [0.7], [0, 1], []),
        ("once", "D-", Mode.INACTIVE, [0], [0.7] + [POLL] * 6 + [0.7], [0, 1], [1]),
        ("once", "F-", Mode.INACTIVE, [0], [0.7, 0.7] + [POLL] * 15 + [0.7], [0, 1, 0], [1]),
        ("once", "DS", Mode.INACTIVE, [0, 1], [0.7, POLL, POLL], [0, 1], []),
        ("once", "DR", Mode.INACTIVE, [0], [0.7] + [POLL] * 6 + [0.7], [0, 1, 1], [1]),
        ("once", "DI", Mode.INACTIVE, [0], [0.7], [0, 1], []),
        ("on", "D-", Mode.INACTIVE, [0], [0.7] + [POLL] * 6 + [0.7], [0, 1], [1]),
        ("auto", "D-", Mode.INACTIVE, [0], [0.7] + [POLL] * 6 + [0.7], [0, 1], [1]),
        ("maybe", "D-", Mode.OPERATE, [0], [POLL] * 6 + [0.7], [], [1]),
    ])
    def test_activation_table(self, make, clock, option, table, mode, result, sleeps, setPorts,
                              switchedOff):
        master = make(table, mode)
        assert master._activatePorts(options={"activatePorts": option}) == result
        assert clock.sleeps == pytest.approx(sleeps)
        assert configured(master) == setPorts
        assert configured(master, Mode.INACTIVE) == switchedOff
        assert [master.ports[p].mode for p in switchedOff] == [Mode.INACTIVE] * len(switchedOff)
        # page 1 of every activated port is read once
        assert [c[1] for c in master.calls if c[0] == "read"] == result

    def test_waits_go_through_the_framework_wait(self, make, clock, monkeypatch):
        waits = []
        monkeypatch.setattr(K.IoddBaseDriver, "sleep", staticmethod(waits.append))
        make("D-")._activatePorts(options={"activatePorts": "once"})
        assert waits == pytest.approx([0.7] + [POLL] * 6 + [0.7]) and clock.sleeps == []

    def test_log_of_a_run(self, make, setting):
        master = make("D-")
        master._activatePorts(options={"activatePorts": "once"})
        assert setting.logger.lines("debug") == [
            f"{ADDR}: activate ports", f"{ADDR}: check actual mode", f"{ADDR}: check ports",
            f"{ADDR}: deactivate ports", f"{ADDR}: read page1 and setup ports"]

    def test_status_logged_in_the_last_round_only(self, make, setting):
        master = make("F-")
        master._activatePorts(options={"activatePorts": "once"})
        assert master.names("_isPortActive") == ["_isPortActive"] * 16  # port 0 once, port 1 15 times
        assert [l for l in setting.logger.lines("debug") if "status" in l] == [
            f"{ADDR}, port 1: activated port check: status = OPERATE, no device"]

    def test_status_from_the_master_stays_one_line(self, make, setting):
        class Master(ScriptedMaster):
            def _isPortActive(self, port, noLock=False):
                active, device, _ = super()._isPortActive(port, noLock)
                return active, device, "first\nsecond\x1b[2J"
        master = make("F-", cls=Master)
        master._activatePorts(options={"activatePorts": "once"})
        assert f"{ADDR}, port 1: activated port check: status = first\\nsecond\\x1b[2J" in \
            setting.logger.lines("debug")

    def test_polling_ends_after_2_5_seconds_without_re_activation(self, make, clock):
        class Slow(ScriptedMaster):
            def _isPortActive(self, port, noLock=False):
                clock.advance(1.0)
                return super()._isPortActive(port, noLock)
        master = make("D-", cls=Slow)
        master._activatePorts(options={"activatePorts": "once"})
        # round 0 ends at 2 s, round 1 at 3.3 s
        assert [c[1] for c in master.calls if c[0] == "_isPortActive"] == [0, 1, 1]
        assert clock.sleeps == pytest.approx([0.7, POLL, 0.7])

    def test_dio_ports_detected_are_logged(self, make, setting):
        master = make("DI")
        master._activatePorts(options={"activatePorts": "once"})
        assert master._dioPorts == [1]
        assert f"DIO ports detected for {ADDR}: [1]" in setting.logger.lines("debug")
        assert 1 not in [c[1] for c in master.calls if c[0] == "_isPortActive"]

    def test_dio_ports_are_left_alone(self, make):
        master = make("DD")
        master._dioPorts.append(1)
        assert master._activatePorts(options={"activatePorts": "on"}) == [0]
        assert configured(master) == [0]
        assert 1 not in [c[1] for c in master.calls]

    def test_single_port_number(self, make):
        master = make("DD")
        assert master._activatePorts(1, {"activatePorts": "once"}) == [1]
        assert configured(master) == [1]

    def test_only_connected_ports(self, make):
        master = make("DDD", Mode.OPERATE)
        master._portModes[:] = [Mode.OPERATE] * 3
        DeviceDriver(master, 1).connect()
        off = {"activatePorts": "off"}
        assert master._activatePorts(options={**off, "onlyConnected": True}) == [1]
        assert master._activatePorts(options={**off, "onlyConnected": False}) == [0, 2]
        master.disconnect(force=True)
        master.connect(activatePorts=False)

    def test_options_in_any_letter_case(self, make):
        master = make("D")
        master._activatePorts(options={"activatePorts": "ONCE", "portMode": "PREOPERATE",
                                       "DSconfig": "Upload_Download"})
        call = [c[2] for c in master.calls if c[0] == "setPortConfig"][0]
        assert (call["pinCQ"], call["dsCfg"]) == (Mode.PREOPERATE, DataStorageCfg.UPLOAD_DOWNLOAD)

    @pytest.mark.parametrize("options, error", [
        ({"portMode": "bogus"}, ValueError), ({"DSconfig": 5}, ValueError),
        ({"activatePorts": 1}, TypeError), ({"activatePorts": None}, TypeError),
    ])
    def test_bad_options_fail_before_the_master_is_touched(self, make, options, error):
        master = make("D")
        with pytest.raises(error):
            master._activatePorts(options={"activatePorts": "once", **options})
        assert master.calls == []

    def test_no_api_object_no_log(self, make, monkeypatch):
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        master = make("D-")
        assert master._activatePorts(options={"activatePorts": "once"}) == [0]

    def test_caller_holding_the_lock_passes_noLock(self, make):
        master = make("F-")
        with master._threadLock:
            assert master._activatePortsEx(None, {"activatePorts": "once"}, noLock=True) == [0]
        assert all(c[-1] is True for c in master.calls if c[0] in ("getPortMode", "_isPortActive"))

    def test_port_count_shrinking_during_the_run(self, make):
        class Shrinking(ScriptedMaster):
            def _isPortActive(self, port, noLock=False):
                self.numPorts = 2
                return super()._isPortActive(port, noLock)
        master = make("DDD", cls=Shrinking)
        master._activatePorts(options={"activatePorts": "once"})
        assert [len(master._portModes), len(master._dioModes), len(master._portsActivated)] == [2] * 3


class TestModes:
    def test_off_reads_the_cache_only(self, make, clock):
        master = make("DDDD")
        master._portModes[:] = [Mode.OPERATE, Mode.INACTIVE, Mode.PREOPERATE, None]
        assert master._activatePorts([3, 2, 1, 0], {"activatePorts": "Off"}) == [0, 2]
        assert master.calls == [] and clock.sleeps == []

    def test_auto_with_an_activated_port_changes_nothing(self, make, clock):
        master = make("DD")
        master._portsActivated[:] = [False, True]
        master._portModes[:] = [Mode.INACTIVE, Mode.OPERATE]
        assert master._activatePorts() == [1]
        assert master.calls == [] and clock.sleeps == []

    def test_auto_takes_activated_ports_from_the_modes_read(self, make, clock):
        master = make("DD")
        master.ports[1].mode = Mode.OPERATE
        assert master._activatePorts() == [1]
        assert master.names() == ["getPortMode", "getPortMode"]
        assert master._portsActivated == [False, True] and clock.sleeps == []

    def test_auto_without_activated_ports_runs_once_over_all_ports(self, make):
        master = make("DDD")
        assert master._activatePorts([1]) == [1]
        assert configured(master) == [0, 1, 2]

    def test_once_leaves_ports_given_up_alone(self, make, clock):
        master = make("D-")
        master._activatePorts(options={"activatePorts": "once"})
        assert master._portsActivated == [True, True]
        master.calls.clear()
        clock.sleeps.clear()
        # Given up counts as done: listed, neither configured nor polled again;
        # only page 1 is tried, as for every port in the result.
        assert master._activatePorts(options={"activatePorts": "once"}) == [0, 1]
        assert [(c[0], c[1]) for c in master.calls] == [("read", 0)] + [("read", 1)] * 7
        assert clock.sleeps == pytest.approx([0.25] * 6)

    def test_on_configures_every_port_again(self, make):
        master = make("DD")
        master._activatePorts(options={"activatePorts": "on"})
        master.calls.clear()
        assert master._activatePorts(options={"activatePorts": "on"}) == [0, 1]
        assert configured(master) == [0, 1]


class TestMalfunction:
    def test_nothing_activates(self, make):
        master = make("XX")
        with pytest.raises(P.MasterMalfunctionException) as info:
            master._activatePorts(options={"activatePorts": "once"})
        assert str(info.value) == (f'Fake: master malfunction detected: "Acme Master 4" ({ADDR}). '
                                   "Please restart the master.")
        assert configured(master, Mode.INACTIVE) == [0, 1]
        assert master._portsActivated == [True, True]

    def test_only_dio_ports(self, make, clock):
        master = make("II")
        master._dioPorts.extend([0, 1])
        with pytest.raises(P.MasterMalfunctionException):
            master._activatePorts(options={"activatePorts": "once"})
        assert master.names("_isPortActive") == [] and clock.sleeps == []

    def test_a_port_in_io_link_mode_without_device_is_no_malfunction(self, make):
        master = make("--")
        assert master._activatePorts(options={"activatePorts": "once"}) == []


class TestPage1Setup:
    @pytest.mark.parametrize("failures, outBytesSet", [(0, True), (6, True), (7, False)])
    def test_output_length_from_page_1(self, make, clock, setting, failures, outBytesSet):
        master = make("D")
        master._pdByteLenSupport = True
        master.ports[0].pageFailures = failures
        assert master._activatePorts(options={"activatePorts": "once"}) == [0]
        assert clock.sleeps == pytest.approx([0.7] + [0.25] * min(failures, 6))
        setups = [c for c in master.calls if c[0] == "setPortConfig" and c[2]["outBytes"] == 2]
        reactivations = [c for c in master.calls
                         if c[0] == "_checkAndReactivateIolinkMode" and c[5] is True]
        if outBytesSet:
            assert [c[2]["lastPort"] for c in setups] == [False]
            assert reactivations == [("_checkAndReactivateIolinkMode", 0, Mode.OPERATE,
                                      DataStorageCfg.DISABLED, 2, True, False)]
            assert setting.logger.lines("warning") == []
        else:
            assert setups == [] and reactivations == []
            error = P.IOLinkException(0x1000, None)
            assert setting.logger.lines("warning") == [f"{ADDR}: read page 1 of port 0: {error}"]

    def test_without_length_support_the_port_is_left_alone(self, make):
        master = make("D")
        master._activatePorts(options={"activatePorts": "once"})
        assert len(configured(master)) == 1

    def test_page_that_does_not_decode(self, make, setting):
        master = make("D")
        master._pdByteLenSupport = True
        master.ports[0].params[(0, 0)] = b"\x00\x28\x1E"
        assert master._activatePorts(options={"activatePorts": "once"}) == [0]
        assert len(configured(master)) == 1
        assert setting.logger.lines("warning") == [
            f"{ADDR}: read page 1 of port 0: index out of range"]


class TestSteps:
    def test_read_port_modes(self, make):
        master = make("DD")
        master.ports[1].mode = Mode.SIO_INPUT
        master._activateReadPortModes(False)
        assert master._portModes == [Mode.INACTIVE, Mode.SIO_INPUT]

    def test_set_port_configs_of_no_port(self, make, clock):
        master = make("D")
        master._activateSetPortConfigs([], Mode.OPERATE, DataStorageCfg.DISABLED, None, False)
        assert master.calls == [] and clock.sleeps == []

    def test_set_port_configs_refused(self, make, clock, setting):
        master = make("R")
        master._activateSetPortConfigs([0], Mode.OPERATE, DataStorageCfg.DISABLED,
                                       setting.logger, False)
        assert master.names() == ["setPortConfig", "getPortMode"] * 2
        assert setting.logger.records == [("debug", f"{ADDR}, port 0: repeat port mode setting"),
                                          ("warning", f"{ADDR}, port 0: failed setting port mode")]
        assert clock.sleeps == [0.7]

    def test_deactivate_ports(self, make, clock):
        master = make("DD")
        master._activateDeactivatePorts([1, 0], False)
        assert [(c[1], c[2]) for c in master.calls if c[0] == "setPortConfig"] == [
            (p, dict(pinCQ=Mode.INACTIVE, pinDIO=None, inBytes=32, outBytes=32, dsCfg=None,
                     iolVer=None, inspLevel=None, vid=None, did=None, lastPort=False,
                     noLock=False, check=True)) for p in (1, 0)]
        assert clock.sleeps == [0.7]
        master.calls.clear()
        master._activateDeactivatePorts([], False)
        assert master.calls == [] and clock.sleeps == [0.7]
