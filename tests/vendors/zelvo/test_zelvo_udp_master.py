"""The Zelvo UDP master driver: construction, the connect handshake and its counter,
connect and disconnect, the time-out taken from the master cycle time, the connection
refresh timer and the master identity."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.masters import PortDevice
from helpers.zelvo import ALL, error, raw, reply, silent, udp_env

REGISTRY = lambda: K.IoddBaseDriver.commonDrivers  # noqa: E731


@pytest.fixture
def env(monkeypatch):
    with udp_env(monkeypatch, connect=False) as env:
        yield env


def connected(env, **options):
    master = K.ZelvoIpMasterDriver(env.base, env.peer.host, options or None, True)
    env.model.requests.clear()
    return master


def debug(env):
    return env.logger.lines("debug")


# ------------------------------------------------------------ construction

def test_probe_construction(env):
    master = K.ZelvoIpMasterDriver(env.base, env.peer.host)
    assert not master.connected() and master._refreshConnTimer is None
    assert REGISTRY().getMasterDriver(env.peer.host) is master
    assert not REGISTRY().checkActiveMasterDriver(env.peer.host)
    assert master._masterInfo["Product Name"] == "ZL-1 Master"
    assert bytes([1, 3, 2]) not in env.model.requests      # a probe reads no cycle time
    assert env.clock.timers[0].cancelled


def test_connected_construction(env):
    master = K.ZelvoIpMasterDriver(env.base, env.peer.host, connect=True)
    assert master.connected() and REGISTRY().getActiveMasterDriver(env.peer.host) is master
    timer = master._refreshConnTimer
    assert (timer.name, timer.interval, timer.started, timer.due) == \
        ("connection timer", 1.5, True, env.clock.now + 1.5)
    assert f"Start connection refresh timer: {env.peer.host}" in debug(env)
    assert (master._commAddr, master._streamReqCnt, master.minEventcheckTime) == \
        (env.peer.host, 0, 0)
    assert master._commThreadLock is env.base._threadLock
    stat = K.IoddBaseDriver.globalStat.getMasterStatistics(master)
    assert stat.masterConnectDuration.count == 1


@pytest.mark.parametrize("options, retries", [
    (None, 3), ({}, 3), ({"connectRetries": 0}, 1), ({"connectRetries": -4}, 1),
    ({"connectRetries": "5"}, 5),
])
def test_connect_retries_option(env, options, retries):
    assert K.ZelvoIpMasterDriver(env.base, env.peer.host, options)._retries == retries


@pytest.mark.short_timeout
def test_a_failed_construction_registers_nothing(env):
    env.model.mute = ALL
    with pytest.raises(TimeoutError):
        K.ZelvoIpMasterDriver(env.base, env.peer.host, connect=True)
    assert not REGISTRY().checkMasterDriver(env.peer.host)
    env.model.mute = set()
    assert K.ZelvoIpMasterDriver(env.base, env.peer.host, connect=True).connected()


# ------------------------------------------------------------ the handshake

def test_connect_counter_runs_1_to_16(env):
    master = connected(env)
    assert master._sendConnectRot == 2
    for _ in range(16):
        assert master._sendConnectCmd() is True
    assert env.model.counters == list(range(2, 17)) + [1]
    assert env.model.requests[0] == bytes([1, 3, 2]) and env.model.requests[-1] == bytes([1, 3, 1])


@pytest.mark.short_timeout
def test_a_failed_handshake_repeats_its_counter(env):
    master = connected(env)
    env.model.script(silent(cmd=1))
    env.base.refreshOptions({"sendRetries": 1, "receiveRetries": 1})
    with pytest.raises(TimeoutError):
        master._sendConnectCmd()
    env.model.script(error(1, cmd=1))
    with pytest.raises(P.DriverException, match="^Failed command 0x1: error 0x1$"):
        master._sendConnectCmd()
    assert master._sendConnectCmd() is True
    assert env.model.counters == [2, 2, 2] and master._sendConnectRot == 3


def test_an_empty_handshake_reply_advances_the_counter_and_fails_the_connect(env):
    env.model.script(raw(reply(1)))
    with pytest.raises(P.DriverException, match="^Failed to connect$"):
        K.ZelvoIpMasterDriver(env.base, env.peer.host, connect=True)


def test_handshake_on_a_closed_base_driver(env):
    master = connected(env)
    master.disconnect()
    env.base.close()
    assert master._sendConnectCmd() is False
    assert env.model.requests == [] and master._sendConnectRot == 2


def test_handshake_time_out_is_restored(env):
    master = connected(env)
    env.model.script(silent(cmd=1))
    with pytest.raises(TimeoutError):
        master._sendConnectCmd(timeout=0.05)
    assert env.base._udp.gettimeout() == env.base._udpTimeout
    assert not env.base._threadLock.locked()


# ------------------------------------------------------------ connect, disconnect

def test_connect_twice(env):
    master = connected(env)
    with pytest.raises(P.DriverException, match=rf"^Master {env.peer.host} already connected\.$"):
        master.connect()
    assert env.model.requests == []


def test_check_connect_reads_no_cycle_time_and_records_nothing(env):
    master = K.ZelvoIpMasterDriver(env.base, env.peer.host)
    env.model.requests.clear()
    master.connect(check=True)
    assert master.connected() and master._refreshConnTimer.started
    assert env.model.counters == [2]             # the handshake alone
    stat = K.IoddBaseDriver.globalStat.getMasterStatistics(master)
    assert stat.masterConnectDuration.count == 0


def test_a_connect_failing_after_registration_withdraws_it(env):
    master = K.ZelvoIpMasterDriver(env.base, env.peer.host)
    env.model.script(raw(reply(1, b"\x01"), cmd=1), error(4, cmd=1))  # the cycle read fails
    with pytest.raises(P.DriverException, match="^Failed command 0x1: error 0x4$"):
        master.connect()
    assert not master.connected() and not REGISTRY().checkActiveMasterDriver(env.peer.host)
    master.connect()
    assert master.connected()


def test_no_master_info(env, monkeypatch):
    master = K.ZelvoIpMasterDriver(env.base, env.peer.host)
    monkeypatch.setattr(env.base, "getMasterInfo", lambda *a: {})
    with pytest.raises(P.DriverException, match=rf"^zelvo-IP master not found at {env.peer.host}$"):
        master.connect()


def test_disconnect(env):
    master = connected(env)
    timer = master._refreshConnTimer
    master.disconnect()
    assert not master.connected() and master._refreshConnTimer is None and timer.cancelled
    assert not REGISTRY().checkActiveMasterDriver(env.peer.host)
    assert f"Stop connection refresh timer: {env.peer.host}" in debug(env)
    assert env.model.requests == []                        # nothing is sent
    with pytest.raises(P.DriverException, match=rf"already disconnected\.$"):
        master.disconnect()
    master.disconnect(removeDriverOrigin=True)
    master.connect()
    assert master._sendConnectRot == 3                     # never set back


def test_disconnect_refused_while_a_device_is_connected(env):
    master = connected(env)
    PortDevice(master, 0).connect()
    with pytest.raises(P.HalvexException, match="^Master has active connections to devices: "):
        master.disconnect()
    assert master.connected() and not master._refreshConnTimer.cancelled


def test_stop_refresh_without_a_timer(env):
    master = K.ZelvoIpMasterDriver(env.base, env.peer.host)
    env.logger.records.clear()
    master._stopConnRefresh()
    assert env.logger.records == []


# ------------------------------------------------- time-out from the cycle time

@pytest.mark.parametrize("cycle, timeout", [
    (0x0A, 2.1), (0x64, 4.8256), (0x96, 15.5904), (0xC0, 2.1),
])
def test_time_out_from_the_master_cycle_time(monkeypatch, cycle, timeout):
    with udp_env(monkeypatch, connect=False, timeout=2.1) as env:
        env.model.page[2] = cycle
        K.ZelvoIpMasterDriver(env.base, env.peer.host, connect=True)
        assert env.base._udpTimeout == pytest.approx(timeout)
        assert env.base._udp.gettimeout() == pytest.approx(timeout)
        infos = [line for line in env.logger.lines("info") if "Increasing timeout" in line]
        if timeout == 2.1:
            assert infos == []
        else:
            ms = KB.Korrin.parseCycleTimeMs(cycle)[0]
            assert infos == [f"zelvo-IP {env.peer.host}: Increasing timeout to {timeout:.1f} s "
                             f"(master cycle time {ms} ms)"]


def test_a_time_out_equal_to_the_candidate_stays(monkeypatch):
    with udp_env(monkeypatch, connect=False, timeout=0.232) as env:
        env.model.page[2] = 0x0A
        K.ZelvoIpMasterDriver(env.base, env.peer.host, connect=True)
        assert env.base._udpTimeout == 0.232 and not env.logger.lines("info")[1:]


# ------------------------------------------------------------ connection refresh

@pytest.mark.parametrize("timeout, idle, refresh", [
    (2.1, 2.0, False), (2.1, 2.1, True), (4.9, 2.1, True), (5.0, 9.9, False), (5.0, 10.0, True),
])
def test_refresh_decision(env, timeout, idle, refresh):
    master = connected(env)
    env.base._udpTimeout = timeout
    env.clock.now, env.base.lastConnTime[env.peer.host] = idle, 0.0   # an exact idle time
    master._checkRefreshConnection()
    assert env.model.counters == ([2] if refresh else [])
    if refresh:
        assert f"zelvo-IP: {env.peer.host}: sending connection refresh ({idle:.1f} s)" in debug(env)
        assert env.base.lastConnTime[env.peer.host] == env.clock.now


@pytest.mark.short_timeout  # a slow time-out lengthens the idle time before a refresh
def test_refresh_timer_sends_only_after_idle_time(env):
    master = connected(env)
    env.clock.advance(1.5)                       # idle 1.5 s: nothing
    assert env.model.counters == []
    env.clock.advance(1.5)                       # idle 3.0 s: refresh
    assert env.model.counters == [2]
    env.clock.advance(1.5)                       # refreshed 1.5 s ago: nothing
    assert env.model.counters == [2]
    assert master._refreshConnTimer.runs == 3


@pytest.mark.short_timeout
def test_refresh_failures_leave_the_timer_running(env):
    master = connected(env)
    env.model.script(silent(cmd=1), error(7, cmd=1))
    env.clock.advance(3.0)                       # the time-out
    env.clock.advance(3.0)                       # the error reply (the failed exchange began
                                                 # a new idle time)
    timer = master._refreshConnTimer
    assert timer.died is None and timer.is_alive()
    failures = [line for line in debug(env) if "connection refresh failed" in line]
    assert failures == [f"zelvo-IP: {env.peer.host}: connection refresh failed: timed out",
                        f"zelvo-IP: {env.peer.host}: connection refresh failed: "
                        "Failed command 0x1: error 0x7"]
    assert env.base._udp.gettimeout() == env.base._udpTimeout
    env.clock.advance(3.0)
    assert env.model.counters == [2, 2, 2]       # the same counter until it is answered


# ------------------------------------------------------------ identity

def test_master_info_is_read_on_every_call(env):
    master = connected(env)
    first = master.getMasterInfo()
    assert master.getMasterInfo() == first and master._masterInfo is not first
    assert env.model.requests == [bytes([c, 2]) for c in (32, 33, 34, 35, 36)] * 2


def test_bridge_of_the_master(env):
    master = connected(env)
    bridge = master.getIoddMasterBridge()
    assert bridge.address == env.peer.host and bridge.productName == "ZL-1 Master"


@pytest.mark.short_timeout
def test_bridge_of_a_master_that_does_not_answer_discovery(env):
    master = connected(env)
    env.model.mute = {0xFF}
    with pytest.raises(P.DriverException) as e:
        master.getIoddMasterBridge()
    assert str(e.value) == (f"Failed to get master for {env.peer.host}. Please reboot master or "
                            "increase connectRetries parameter (actual: 3)")
    assert env.model.requests.count(bytes(range(0xFF, 0xEB, -1))) == 9   # 3 x 3 attempts


def test_statics():
    M = K.ZelvoIpMasterDriver
    assert (M.driverName(), M.getStreamPdInterval(), M.getMinEventCheckPeriod()) == \
        ("zelvo-IP", 0.1, 0)
    assert M.getBaseDriverType() is K.ZelvoIpBaseDriver and M.getDriverType() is K.ZelvoIp
