"""The Zelvo Bluetooth LE base driver: construction on the shared loop, options, discovery
by the advertised service, master drivers through ZelvoBleMasterDriver.create, identity by
address."""

import asyncio
import pathlib
import shutil
import subprocess

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.ble import FakeClient, _real_sleep, adv
from helpers.child import run_child
from helpers.timeouts import exchange
from helpers.zelvo_ble import SERVICE, ble_env, ble_start, on_loop

REGISTRY = lambda: K.IoddBaseDriver.commonDrivers  # noqa: E731
TESTS = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture
def env(monkeypatch):
    with ble_env(monkeypatch, connect=False, timeout=exchange(0.5)) as env:
        yield env


def run(coro):
    """Awaits a coroutine on the shared loop."""
    return asyncio.run_coroutine_threadsafe(coro, KB.IoddBaseDriver._loop).result(10)


# ------------------------------------------------------------ construction

def test_statics_and_info(env):
    B = K.ZelvoBleBaseDriver
    assert (B.isAsync(), B.driverName(), B.getMasterDriverType()) == \
        (True, "zelvo-BLE", K.ZelvoBleMasterDriver)
    assert env.base.getDriverInfo() == {"name": "zelvo-BLE", "version": "1.9.2", "build": "0001",
                                        "date": "2026/02/01"}
    with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
        env.base.discoveryBlink("C4:DE:E2:00:00:01")


def test_one_base_driver_per_process_and_the_loop_count(env):
    uses = KB.IoddBaseDriver._loop_uses
    with pytest.raises(P.DriverException, match=r"^zelvo-BLE already active\.$"):
        K.ZelvoBleBaseDriver()
    assert KB.IoddBaseDriver._loop_uses == uses and env.base.isValid()
    env.base.close()
    assert KB.IoddBaseDriver._loop_uses == uses - 1
    again = K.ZelvoBleBaseDriver()
    assert KB.IoddBaseDriver._loop_uses == uses
    again.close()


def test_options(env):
    env.base.refreshOptions(None)
    env.base.refreshOptions({})
    assert env.base._bleTimeout == exchange(0.5)   # the fixture's option
    env.base.refreshOptions({"timeout": 0.7, "discoverTimeout": 20, "connectTimeout": 50})
    assert env.base._bleTimeout == 0.7
    assert (KB.BleBaseDriver._discoverTimeout, KB.BleMasterDriver._minConnectTimeout) == (20, 50)


@pytest.mark.parametrize("uuids, zelvo", [
    ([], False), (None, False), (["0000fe00-0000-1000-8000-00805f9b34fb"], False),
    (["0000fe00-0000-1000-8000-00805f9b34fb", SERVICE], True),
])
def test_advertisement_filter(env, uuids, zelvo):
    assert env.base._processDiscoverAdv(adv(services=uuids or [])
                                        if uuids is not None else object()) is zelvo


# ------------------------------------------------------------ opening masters

def test_probe_and_full_masters(env):
    address = env.addresses[0]
    probe = env.base.getMaster(address)
    assert not probe.connected() and probe._masterInfo["Product Name"] == "ZL-1 Master"
    assert REGISTRY().getMasterDriver(address) is probe
    assert probe._client is None
    again = env.base.getMaster(address)                     # probed again in its place
    assert again is not probe and not again.connected()
    assert REGISTRY().getMasterDriver(address) is again
    full = env.base.getMaster(address, connect=True)        # replaced by a connected one
    assert full is not again and full.connected()
    assert REGISTRY().getMasterDriver(address) is full
    refusal = rf'^zelvo-BLE master already active for "{address}"$'
    with pytest.raises(P.DriverException, match=refusal):
        env.base.getMaster(address, connect=True)
    assert len(env.clients.clients) == 3                    # the refusal made no client


@pytest.mark.parametrize("connect", [False, True])
def test_a_failed_open_gives_the_probe_its_place_back(env, connect):
    address = env.addresses[0]
    probe = env.base.getMaster(address)
    env.clients.outcomes = [asyncio.TimeoutError()]
    with pytest.raises(P.CouldNotOpenMasterException):
        env.base.getMaster(address, connect=connect)
    assert REGISTRY().getMasterDriver(address) is probe


@pytest.mark.parametrize("end", ["cancelled", "closed"])
def test_a_get_master_ended_while_it_awaits_gives_the_probe_its_place_back(env, monkeypatch,
                                                                           end):
    """The coroutine of a getMaster that took an idle master's place ends while its connect
    awaits the device: cancelled as a task (asyncio.wait_for), or closed as a coroutine."""
    address = env.addresses[0]
    probe = env.base.getMaster(address)
    held, connect = asyncio.Event(), FakeClient.connect

    async def connect_held(self, **kwargs):
        monkeypatch.setattr(FakeClient, "connect", connect)  # the next connect goes through
        await held.wait()
    monkeypatch.setattr(FakeClient, "connect", connect_held)

    async def start():
        coro = env.base.getMaster(address, None, True)
        if end == "cancelled":
            task = asyncio.ensure_future(coro)
            await _real_sleep(0.01)
            assert not REGISTRY().checkMasterDriver(address)  # its place taken meanwhile
            task.cancel()
            with pytest.raises(asyncio.CancelledError):
                await task
        else:
            coro.send(None)
            assert not REGISTRY().checkMasterDriver(address)
            coro.close()
    run(start())
    assert REGISTRY().getMasterDriver(address) is probe
    assert env.base.getMaster(address, connect=False) is not probe  # and gives it again


def test_master_not_found(env):
    with pytest.raises(P.CouldNotOpenMasterException) as e:
        env.base.getMaster("C4:DE:E2:00:00:99")
    assert "C4:DE:E2:00:00:99" in str(e.value)
    assert not REGISTRY().checkMasterDriver("C4:DE:E2:00:00:99")


def test_unreachable_then_retried(env):
    env.clients.outcomes = [asyncio.TimeoutError()]
    with pytest.raises(P.CouldNotOpenMasterException) as e:
        env.base.getMaster(env.addresses[0], connect=True)
    assert str(e.value) == ""
    assert not REGISTRY().checkMasterDriver(env.addresses[0])
    assert env.base.getMaster(env.addresses[0], connect=True).connected()


def test_other_connect_failures_pass_unchanged(env):
    env.clients.outcomes = [OSError("adapter busy")]
    with pytest.raises(OSError, match="^adapter busy$"):
        env.base.getMaster(env.addresses[0])


def test_create_on_a_subclass(env):
    class Sub(K.ZelvoBleMasterDriver):
        pass
    coro = Sub.create(env.base, env.addresses[0], None, True)
    assert asyncio.iscoroutine(coro)
    master = run(coro)
    assert type(master) is Sub and master.connected()
    assert REGISTRY().getMasterDriver(env.addresses[0]) is master


def test_create_whose_connect_fails_registers_nothing(env):
    env.peer.servicesError = RuntimeError("GATT table unreadable")
    with pytest.raises(RuntimeError, match="^GATT table unreadable$"):
        run(K.ZelvoBleMasterDriver.create(env.base, env.addresses[0]))
    assert not REGISTRY().checkMasterDriver(env.addresses[0])
    assert not env.clients.clients[-1].is_connected


# Every way of reaching a master, in a child interpreter: what each raised, and the
# registry and the availability check afterwards.
EVERY_ENTRY = """
import json, os, sys
sys.path.insert(0, os.environ["TESTS"])
import pytest
from helpers.masters import MasterSetting
from velmora.base import _Korrin as K, _KorrinBase as KB

A = "C4:DE:E2:00:00:01"
with pytest.MonkeyPatch.context() as mp:
    MasterSetting(mp, families=("zelvo-BLE",))
    base = K.ZelvoBleBaseDriver()
    entries = {
        "connect": lambda: base.connect(A),
        "getMaster": lambda: base.getMaster(A),
        "getMaster-connect": lambda: base.getMaster(A, connect=True),
        "discover-address": lambda: base.discover(A),
        "discover": lambda: base.discover(),
        "master-connect": lambda: K.ZelvoBleMasterDriver(base, A).connect(),
    }
    seen = {}
    for name, entry in entries.items():
        try:
            seen[name] = repr(entry())
        except Exception as e:
            seen[name] = [type(e).__name__, str(e), type(e.__cause__).__name__]
    registry = KB.IoddBaseDriver.commonDrivers
    state = [registry.checkMasterDriver(A), registry.getBaseDriver(type(base)) is base,
             list(K.ZelvoBleBaseDriver.exist())]
    base.close()
print(json.dumps([seen, state]))
"""


def test_without_bleak_every_entry_refuses():
    # The modules load without bleak; the family then refuses each way of reaching a
    # master with the library's own error, before any master is registered.
    seen, state = run_child(EVERY_ENTRY, blocked=["bleak"], env={"TESTS": str(TESTS)})
    refused = ["DriverException", "Bleak not installed", "NoneType"]
    assert seen == {name: refused for name in ("connect", "getMaster", "getMaster-connect",
                                               "discover-address", "discover", "master-connect")}
    assert state == [False, True, [False, False, None, "Bleak not installed"]]


@pytest.fixture
def bus_without_bluez(tmp_path):
    """The address of a D-Bus message bus of this test's own, on which no BlueZ runs."""
    if not shutil.which("dbus-daemon"):
        pytest.skip("no dbus-daemon here")
    address = f"unix:path={tmp_path}/bus"
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address",
                               f"--address={address}"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
    try:
        if not daemon.stdout.readline():   # the address, once it listens
            pytest.skip("dbus-daemon did not start")
        yield address
    finally:
        daemon.terminate()
        daemon.wait(10)


# The host's bus (DBUS_SYSTEM_BUS_ADDRESS) and the error bleak's first call meets there.
NO_STACK = {
    "no-system-bus": ("unix:path=/nonexistent/socket", "[Errno 2] No such file or directory",
                      "FileNotFoundError"),
    "no-bluez-on-the-bus": (None, "[org.freedesktop.DBus.Error.ServiceUnknown] The name "
                            "org.bluez was not provided by any .service files", "BleakDBusError"),
}


@pytest.mark.parametrize("bus, error, cause", NO_STACK.values(), ids=NO_STACK)
def test_without_a_bluetooth_stack_every_entry_that_connects_or_scans_refuses(
        request, bus, error, cause):
    # The real bleak on a host without a Bluetooth stack: a scan and a connect refuse with
    # the library's error, raised from bleak's; nothing is registered.
    bus = bus or request.getfixturevalue("bus_without_bluez")
    seen, state = run_child(EVERY_ENTRY, env={"TESTS": str(TESTS),
                                              "DBUS_SYSTEM_BUS_ADDRESS": bus})
    refused = ["DriverException", f"Bluetooth stack not available: {error}", cause]
    connecting = ("connect", "getMaster", "getMaster-connect", "discover", "master-connect")
    assert {name: seen[name] for name in connecting} == dict.fromkeys(connecting, refused)
    assert seen["discover-address"] == "[]"   # asking one address meets no stack: no answer
    assert state[:2] == [False, True]


# ------------------------------------------------------------ identity by address

def test_master_info_of_an_unregistered_address(env):
    info = env.base.getMasterInfo(env.addresses[0], None)
    assert info["Vendor Name"] == "Zelvo"
    master = REGISTRY().getMasterDriver(env.addresses[0])
    assert not master.connected()
    assert env.addresses[0] in KB.IoddBaseDriver._masterIps["zelvo-BLE"]


def test_master_info_of_a_registered_unconnected_master(env):
    probe = env.base.getMaster(env.addresses[0])
    env.model.vendor = "Zelvo GmbH"
    assert env.base.getMasterInfo(env.addresses[0], None)["Vendor Name"] == "Zelvo GmbH"
    assert not probe.connected() and len(env.clients.clients) == 2


def test_master_info_of_a_connected_master(env):
    master = env.base.getMaster(env.addresses[0], connect=True)
    env.model.firmware = "2.0"
    assert env.base.getMasterInfo(env.addresses[0], master.stat)["Firmware Version"] == "2.0"
    assert master.connected() and len(env.clients.clients) == 1


MASTER_INFO_REFERENCES = """
import json, sys, time
from velmora.base import _Korrin as K, _KorrinBase as KB

class Probe(K.ZelvoBleBaseDriver):
    async def _getMasterInfo(self, address, options, noLock):
        return ({{"Vendor Name": "Zelvo"}}, None)

KB.IoddBaseDriver.registerLoop()
base = Probe()
stat = {stat}
before = sys.getrefcount(stat)
for _ in range(200):
    base.getMasterInfo("C4:DE:E2:00:00:01", stat=stat)
# The loop's thread may let go of the last call's frame a moment after its result.
for _ in range(100):
    if sys.getrefcount(stat) == before:
        break
    time.sleep(0.02)
print(json.dumps(sys.getrefcount(stat) - before))
"""


# None is shared with the loop's thread: its count moves a little by itself.
@pytest.mark.parametrize("stat, slack", [("{'timeout': 1}", 0), ("None", 50)],
                         ids=["mapping", "none"])
def test_master_info_keeps_the_references_of_its_statistics(stat, slack):
    # What getMasterInfo hands to _getMasterInfo stays the caller's: no reference dropped.
    moved = run_child(MASTER_INFO_REFERENCES.format(stat=stat), env={"PYTHONMALLOC": "debug"})
    assert abs(moved) <= slack


def test_master_info_occupied_by_another_driver(env, monkeypatch):
    other = K.ZelvoBleMasterDriver(env.base, env.addresses[0])
    monkeypatch.setattr(other, "baseDrv", object())
    REGISTRY().addMasterDriver(env.addresses[0], other)
    with pytest.raises(P.CouldNotOpenMasterException, match="^Occupied by another driver$"):
        env.base.getMasterInfo(env.addresses[0], None)


@pytest.mark.short_timeout
def test_probe_errors_become_could_not_open(env):
    env.model.mute = {34}
    with pytest.raises(P.CouldNotOpenMasterException):
        env.base.getMasterInfo(env.addresses[0], None)


# ------------------------------------------------------------ discovery

def test_five_devices_one_zelvo_master(monkeypatch):
    with ble_env(monkeypatch, masters=4, connect=False, timeout=0.2) as env:
        a, b, c, d = env.addresses
        env.scanner.found["C4:DE:E2:00:00:AA"] = adv(services=[SERVICE])  # nobody there
        env.scanner.found[b] = adv(services=["0000fe00-0000-1000-8000-00805f9b34fb"])
        env.peers[2].table = env.peers[2].table[:1]                       # no process data
        env.models[3].mute = {33}                                         # no identity
        found = env.base.discover()
        assert [bridge.address for bridge in found] == [a]
        assert found[0].special == {"rssi": -60, "txPower": None}
        assert REGISTRY().getMasterDriver(a).connected() is False


def test_discovery_on_the_loop_thread_is_refused(env):
    with pytest.raises(P.DriverException, match="cannot wait on the shared loop from its own"):
        on_loop(env.base.discover)


def test_discovery_by_address_gives_the_bridge(env):
    bridge = env.base.discover(env.addresses[0])
    assert isinstance(bridge, KB.IoddMasterBridge) and bridge.address == env.addresses[0]


def test_close_with_a_master_connected_closes_it(monkeypatch):
    """The base driver's close disconnects a master still connected (on the shared loop)
    before it lets the loop go."""
    env = ble_start(monkeypatch, connect=True, timeout=0.5)
    uses = KB.IoddBaseDriver._loop_uses
    env.base.close()
    assert not env.master.connected()
    assert not env.base.isValid()
    assert KB.IoddBaseDriver._loop_uses == uses - 1
