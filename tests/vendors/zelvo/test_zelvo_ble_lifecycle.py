"""The Zelvo Bluetooth LE master's link: construction, connect, disconnect, the hooks around
every link, the lost-link callback and the reconnect run."""

import asyncio
import threading
import time

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.ble import FakeAsyncSleep, check_stack_refusal, stack_faults
from helpers.masters import PortDevice
from helpers.timeouts import bound, exchange, wait_until
from helpers.zelvo_ble import PD, RW, ble_env, on_loop

REGISTRY = lambda: K.IoddBaseDriver.commonDrivers  # noqa: E731
Mode = KB.IoddMasterDriver.Mode


@pytest.fixture
def env(monkeypatch):
    with ble_env(monkeypatch, timeout=exchange(0.5)) as env:
        yield env


def reached(condition, timeout=5.0):
    assert wait_until(condition, timeout), "condition not reached"


def notifications(peer, op):
    return [uuid for o, uuid, _ in peer.gatt if o == op]


# ------------------------------------------------------------ construction

def test_construction(env):
    bridge = env.base.discover(env.addresses[1] if len(env.addresses) > 1 else env.addresses[0])
    REGISTRY().removeMasterDriver(bridge.address, force=True)
    master = K.ZelvoBleMasterDriver(env.base, bridge)
    assert master.address == master._commAddr == bridge.address
    assert (master.numPorts, master._portModes, master.eventCounters) == (1, [Mode.OPERATE], {0: 0})
    assert (master._streamDiscard, master._ret, master.minEventcheckTime) == (0, None, 1.0)
    assert not master._write_received.is_set() and master._client is None
    assert not master.connected() and master._commThreadLock is not master._threadLock


def test_statics():
    M = K.ZelvoBleMasterDriver
    assert (M.driverName(), M.getMinEventCheckPeriod()) == ("zelvo-BLE", 0)
    assert M.getBaseDriverType() is K.ZelvoBleBaseDriver and M.getDriverType() is K.ZelvoBle


# ------------------------------------------------------------ connect

@pytest.mark.parametrize("options, timeout", [({}, 41.0), ({"discoverTimeout": 60}, 60.0)])
def test_client_time_out(monkeypatch, options, timeout):
    with ble_env(monkeypatch, **options) as env:
        assert env.clients.clients[0].timeout == timeout
        assert env.clients.clients[0].callback == env.master._devDisconnectedCb


def test_connect(env):
    m = env.master
    assert m.connected() and REGISTRY().getActiveMasterDriver(m.address) is m
    assert notifications(env.peer, "start_notify") == [RW]
    stat = K.IoddBaseDriver.globalStat.getMasterStatistics(m)
    assert stat.masterConnectDuration.count == 1
    with pytest.raises(P.DriverException, match=rf"^Master {m.address} already connected\.$"):
        m.connect()
    assert len(env.clients.clients) == 1


def test_check_connect_records_nothing(env):
    m = env.master
    m.disconnect()
    m.connect(check=True, options={"x": 1}, activatePorts=False)
    assert m.connected() and REGISTRY().checkActiveMasterDriver(m.address)
    assert K.IoddBaseDriver.globalStat.getMasterStatistics(m).masterConnectDuration.count == 1


def test_a_missing_characteristic(env):
    m = env.master
    m.disconnect()
    env.peer.table = env.peer.table[:1]
    with pytest.raises(P.DriverException, match=rf"^zelvo-BLE master not found at {m.address}$"):
        m.connect()
    client = env.clients.clients[-1]
    assert not client.is_connected and m._client is None and not m.connected()
    assert not REGISTRY().checkActiveMasterDriver(m.address)


def test_a_failure_after_the_link_came_up_gives_it_up(env):
    m = env.master
    m.disconnect()
    env.peer.notifyError = RuntimeError("notify refused")
    with pytest.raises(RuntimeError, match="^notify refused$"):
        m.connect()
    assert not env.clients.clients[-1].is_connected and m._client is None
    assert not m.connected() and not REGISTRY().checkActiveMasterDriver(m.address)


@pytest.mark.parametrize("fault", stack_faults())
def test_a_missing_bluetooth_stack_is_refused_at_connect(env, fault):
    """Only the errors that say the host has no Bluetooth stack become the library's
    refusal; a device's own errors pass unchanged."""
    m = env.master
    m.disconnect()
    error, missing = stack_faults()[fault]
    env.clients.outcomes = [error]
    with pytest.raises(Exception) as failed:
        m.connect()
    check_stack_refusal(failed.value, error, missing)
    assert m._client is None and not m.connected()


def test_connect_on_the_loop_thread_is_lazy(env):
    m = env.master
    m.disconnect()
    coro = on_loop(m.connect)
    assert asyncio.iscoroutine(coro) and len(env.clients.clients) == 1
    asyncio.run_coroutine_threadsafe(coro, KB.IoddBaseDriver._loop).result(5)
    assert m.connected()


# ------------------------------------------------------------ disconnect

def test_disconnect(env):
    m = env.master
    client = m._client
    m.disconnect()
    assert not m.connected() and m._client is None and not client.is_connected
    assert notifications(env.peer, "stop_notify") == [RW]
    assert not REGISTRY().checkActiveMasterDriver(m.address)
    assert m._reconnectTask is None                         # its own disconnect is no drop
    with pytest.raises(P.DriverException, match=rf"already disconnected\.$"):
        m.disconnect()
    m.disconnect(removeDriverOrigin=True)


def test_disconnect_refused_while_a_device_is_connected(env):
    m = env.master
    PortDevice(m, 0).connect()
    with pytest.raises(P.HalvexException, match="^Master has active connections to devices: "):
        m.disconnect()
    assert m.connected() and notifications(env.peer, "stop_notify") == []


def test_a_disconnect_runs_every_step_whatever_one_raised(env):
    """A failed stop of notifications is raised once every step has run; a failed disconnect
    of the client is logged."""
    m = env.master
    assert m.streamProcessDataStartCmd(0, 500) == (0, 500)
    client = m._client
    env.peer.stopError = RuntimeError("stop refused")
    env.clients.disconnectError = RuntimeError("link stuck")
    with pytest.raises(RuntimeError, match="^stop refused$"):
        m.disconnect()
    assert notifications(env.peer, "stop_notify") == [RW, PD] and client.disconnects == 1
    assert not m.connected() and m._client is None
    assert not REGISTRY().checkActiveMasterDriver(m.address)
    assert env.logger.lines("warning") == ["Failed to disconnect BLE client: link stuck"]


def test_disconnect_ends_a_command_waiting_for_its_reply(env):
    env.peer.timing = "never"
    outcome = {}

    def reader():
        try:
            env.master.read(0, 0x40)
        except Exception as e:  # noqa: BLE001 - judged below
            outcome["error"] = e
        outcome["ended"] = time.perf_counter()
    thread = threading.Thread(target=reader)
    thread.start()
    reached(lambda: notifications(env.peer, "write"))
    started = time.perf_counter()
    env.master.disconnect()
    thread.join(5)
    assert isinstance(outcome["error"], P.MasterNotConnectedException)
    assert outcome["ended"] - started < bound(2.0)  # the time-out is 5 s
    env.peer.timing = "soon"
    env.master.connect()
    env.model.params[(0x40, 0)] = b"\x01"
    assert env.master.read(0, 0x40) == b"\x01"


# ------------------------------------------------------------ lost links

def test_a_lost_link_is_reconnected(env):
    m = env.master
    first = m._client
    env.peer.drop()
    reached(lambda: m._client is not None and m._client is not first
               and not m._reconnectRunning)
    warnings = env.logger.lines("warning")
    assert warnings == [f"{m.address}: Connection lost: master out of range or no power. "
                        "Try reconnecting...", f"{m.address}: Connection back again"]
    assert m.connected() and m._client.is_connected
    env.model.params[(16, 0)] = b"back"
    assert m.read(0, 16) == b"back" and m.hasConnectionError() is False


def test_disconnect_during_a_reconnect(env, monkeypatch):
    m = env.master
    sleeps = FakeAsyncSleep().install(monkeypatch)
    env.clients.connectDelay = 0.5                  # an attempt under way meanwhile
    env.peer.drop()
    reached(lambda: len(env.clients.clients) == 2)
    m.disconnect()
    assert env.logger.lines("info").count(
        f"{m.address}: Disconnecting: waiting for reconnect to stop...") == 1
    assert 1.0 in sleeps.pauses and not m._reconnectRunning and m._reconnectTask is None
    count = len(env.clients.clients)
    time.sleep(0.05)
    assert len(env.clients.clients) == count and m._client is None


def test_a_late_reconnect_attempt_keeps_no_link(env):
    m = env.master
    m.disconnect()
    late = env.clients(m.address, m._devDisconnectedCb, 1.0)
    with pytest.raises(P.MasterNotConnectedException):
        loop = KB.IoddBaseDriver._loop
        asyncio.run_coroutine_threadsafe(m._initAfterConnect(late), loop).result(5)


def test_process_data_notifications_follow_the_link_while_streaming(env):
    m = env.master
    assert m.streamProcessDataStartCmd(0, 500) == (0, 500)
    env.peer.drop()
    reached(lambda: m._client is not env.clients.clients[0] and not m._reconnectRunning
               and m._client is not None)
    assert notifications(env.peer, "start_notify") == [RW, PD, RW, PD]
    env.peer.notify_pd(b"\x05")
    assert m._hasData() == (1, b"\x05")
    m.streamProcessDataStopCmd()
    assert notifications(env.peer, "stop_notify") == [PD]
    m.disconnect()
    assert notifications(env.peer, "stop_notify") == [PD, RW]
