"""The device on a Zelvo Bluetooth LE master (ZelvoBle): connect from a thread and on the
loop, the reply time-out from page 1, forwarding, guards, disconnect and the JSON text."""

import asyncio
import json
import threading
import time

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.common_master import make_page1
from helpers.timeouts import exchange
from helpers.zelvo_ble import ble_env, on_loop

REGISTRY = lambda: K.IoddBaseDriver.commonDrivers  # noqa: E731


@pytest.fixture
def env(monkeypatch):
    with ble_env(monkeypatch, timeout=exchange(0.5)) as env:
        env.model.page[:16] = make_page1(vid=310, did=0x0102AB, cycle=0x0A)
        env.device = K.ZelvoBle(env.master, 0, None)
        yield env


@pytest.fixture
def dev(env):
    assert env.device.connect() is True
    env.peer.gatt.clear()
    return env.device


def test_statics():
    assert K.ZelvoBle.getBaseDriverType() is K.ZelvoBleBaseDriver
    assert K.ZelvoBle.getMasterDriverType() is K.ZelvoBleMasterDriver
    assert K.ZelvoBle.driverName() == "zelvo-BLE"


def test_a_device_needs_a_connected_master(env):
    env.master.disconnect()
    with pytest.raises(P.MasterNotConnectedException, match="^Master not connected$"):
        K.ZelvoBle(env.master, 0, None)
    with pytest.raises(P.MasterNotConnectedException):
        env.device.connect()


def test_connect_from_a_thread(env, dev):
    assert dev.connected() and (dev.vendorId, dev.deviceId) == (310, 0x0102AB)
    assert REGISTRY().getPorts(env.master.address) == {0: dev}
    assert dev.stat.drvConnectDuration.count == 1
    with pytest.raises(P.DriverException, match="has already active port 0"):
        dev.connect()


def test_connect_on_the_loop(env):
    coro = on_loop(env.device.connect)
    assert asyncio.iscoroutine(coro) and not env.device.connected()
    assert asyncio.run_coroutine_threadsafe(coro, KB.IoddBaseDriver._loop).result(5) is True
    assert env.device.connected()


@pytest.mark.parametrize("cycle, start, expected", [
    (0x49, 2.0, 2.32),     # 10 ms: 232 cycles above the time-out
    (0x44, 2.0, 2.0),      # 8 ms: 1.856 s, below it
    (0x49, 2.32, 2.32),    # exactly the time-out
    (0x0A, 5.0, 5.0),      # never lowered
])
def test_reply_time_out_from_page_1(monkeypatch, cycle, start, expected):
    with ble_env(monkeypatch, timeout=start) as env:
        env.model.page[:16] = make_page1(cycle=cycle)
        K.ZelvoBle(env.master, 0, None).connect()
        assert env.base._bleTimeout == pytest.approx(expected)


def test_forwarding(env, dev):
    env.model.params[(16, 0)] = b"Acme"
    assert dev.read(16) == b"Acme"
    assert dev.write(16, 0, b"Other") == 0 and env.model.params[(16, 0)] == b"Other"
    env.model.pdIn = b"\x01\x02\x03"
    assert dev.readProcessData() == b"\x01\x02\x03"
    assert dev.writeProcessData(b"\x05\x06") == 0 and env.model.pdOut == b"\x05\x06"
    assert dev.transferProcessData(b"\x07\x08") == b"\x01\x02\x03"
    assert dev.setWriteProcessDataValid(True) == 0 and env.model.pdValid is True


@pytest.mark.parametrize("call", [
    lambda d: d.read(16), lambda d: d.write(16, 0, b"x"), lambda d: d.setWriteProcessDataValid(1),
    lambda d: d.readProcessData(), lambda d: d.writeProcessData(b"x"),
    lambda d: d.transferProcessData(b"x"),
])
def test_guards(env, call):
    env.peer.gatt.clear()
    with pytest.raises(P.NotConnectedException, match="^not connected$"):
        call(env.device)
    assert env.peer.gatt == []


@pytest.mark.parametrize("pdIn, pdOut, call, text", [
    (0x00, 0x81, lambda d: d.readProcessData(), "Process data in is not available."),
    (0x82, 0x00, lambda d: d.writeProcessData(b"x"), "Process data out is not available."),
    (0x82, 0x00, lambda d: d.transferProcessData(b"x"), "Process data in/out is not available."),
    (0x00, 0x81, lambda d: d.transferProcessData(b"x"), "Process data in/out is not available."),
])
def test_process_data_lengths(env, pdIn, pdOut, call, text):
    env.model.page[:16] = make_page1(pdIn=pdIn, pdOut=pdOut)
    env.device.connect()
    with pytest.raises(P.DriverException, match=rf"^{text}$"):
        call(env.device)


def test_read_event_is_not_offered(env, dev):
    with pytest.raises(P.NotImplementedYet, match="^Not implemented yet$"):
        dev.readEvent()
    dev.disconnect()
    with pytest.raises(P.NotImplementedYet):
        dev.readEvent()


def test_disconnect_closes_the_master(env, dev):
    dev.disconnect()
    assert not dev.connected() and not env.master.connected()
    inactive = rf"^Cannot access port for inactive {env.master.address}\.$"
    with pytest.raises(P.DriverException, match=inactive):
        dev.disconnect()


def test_disconnect_on_the_loop_thread_is_refused(env, dev):
    with pytest.raises(P.DriverException, match="call it from another thread"):
        on_loop(dev.disconnect)
    assert dev.connected()


def test_json_text(env, dev):
    inner = json.loads(repr(dev))["IoddDriver"]
    assert list(inner) == ["address", "port", "driverInfo", "masterInfo", "mode", "connected",
                           "deviceInfo"]
    assert (inner["mode"], inner["connected"]) == ("OPERATE", True)
    assert inner["masterInfo"]["Application Tag"] == "Zelvo-BLE"


def test_json_text_while_the_master_is_busy(env, dev):
    env.master._masterInfo = None
    with env.master._threadLock:
        inner = json.loads(repr(dev))["IoddDriver"]
    assert (inner["masterInfo"], inner["deviceInfo"]) == ("undefined", "undefined")
    assert env.peer.gatt == []


def test_json_text_of_an_invalid_device(env, dev):
    dev.disconnect()
    env.base.close()
    assert json.loads(repr(dev)) == {"IoddDriver": "invalid"}


def test_the_loop_stays_free_while_the_master_lock_is_held(env):
    env.model.params[(16, 0)] = b"Acme"
    done = threading.Event()
    with env.master._threadLock:
        connecting = threading.Thread(target=lambda: (env.device.connect(), done.set()))
        connecting.start()
        time.sleep(0.1)                              # the connect waits for the lock ...
        assert env.master.read(0, 16) == b"Acme"     # ... off the loop, which serves others
        assert not done.is_set()
    connecting.join(5)
    assert done.is_set() and env.device.connected()
