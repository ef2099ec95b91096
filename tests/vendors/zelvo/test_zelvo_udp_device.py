"""The device on a Zelvo UDP master (ZelvoIp): connect, the time-out from page 1,
forwarding, guards, disconnect (which closes the master) and the JSON text."""

import json

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.common_master import make_page1
from helpers.overrides import replaced
from helpers.zelvo import udp_env

REGISTRY = lambda: K.IoddBaseDriver.commonDrivers  # noqa: E731


@pytest.fixture
def env(monkeypatch):
    with udp_env(monkeypatch) as env:
        env.model.page[:16] = make_page1(vid=310, did=0x0102AB, pdIn=0x82, pdOut=0x81,
                                         cycle=0x0A)
        env.device = K.ZelvoIp(env.master, 0, None)
        yield env


@pytest.fixture
def dev(env):
    assert env.device.connect() is True
    env.model.requests.clear()
    return env.device


def test_statics():
    assert K.ZelvoIp.getBaseDriverType() is K.ZelvoIpBaseDriver
    assert K.ZelvoIp.getMasterDriverType() is K.ZelvoIpMasterDriver
    assert K.ZelvoIp.driverName() == "zelvo-IP"


def test_a_device_needs_a_connected_master(env):
    env.master.disconnect()
    with pytest.raises(P.MasterNotConnectedException, match="^Master not connected$"):
        K.ZelvoIp(env.master, 0, None)
    with pytest.raises(P.MasterNotConnectedException):
        env.device.connect()
    assert not env.device.connected()


def test_connect(env, dev):
    assert dev.connected() and (dev.vendorId, dev.deviceId) == (310, 0x0102AB)
    assert (dev.pdInByteLength, dev.pdOutByteLength) == (3, 2)
    assert REGISTRY().getPorts(env.peer.host) == {0: dev}
    assert dev.stat.drvConnectDuration.count == 1
    refusal = rf"^Master {env.peer.host} has already active port 0\.$"
    with pytest.raises(P.DriverException, match=refusal):
        dev.connect()


@pytest.mark.parametrize("cycle, timeout, expected", [
    (0x0A, 0.3, 0.3),       # 232 cycles of 1 ms: below the time-out
    (0x14, 0.464, 0.464),   # 232 cycles of 2 ms: exactly the time-out
    (0x14, 0.3, 0.464),     # above: raised
])
def test_time_out_from_page_1(monkeypatch, cycle, timeout, expected):
    with udp_env(monkeypatch, timeout=timeout) as env:
        env.model.page[1] = cycle
        interfaces = list(env.base._addresses)
        K.ZelvoIp(env.master, 0, None).connect()
        assert env.base._udpTimeout == expected and env.base._udp.gettimeout() == expected
        assert env.base._addresses == interfaces       # the configured interfaces stay


def test_the_time_out_never_shrinks(env, dev):
    dev._updateTimeout(9.5)
    dev._updateTimeout(1.0)
    assert env.base._udpTimeout == 9.5


def test_forwarding(env, dev):
    before = dev.stat.sendRepeats.count
    env.model.params[(16, 0)] = b"Acme"
    assert dev.read(16) == b"Acme"
    assert dev.write(16, 0, b"Other") == 0
    assert env.model.params[(16, 0)] == b"Other"
    assert dev.setWriteProcessDataValid(True) == 0
    env.base._pdIn[env.peer.host] = b"\x01\x02\x03"
    assert dev.readProcessData() == b"\x01\x02\x03"
    assert dev.writeProcessData(b"\x05\x06") == 0 and env.model.pdOut == b"\x05\x06"
    assert dev.transferProcessData(b"\x07\x08") == b"\x01\x02\x03"
    assert [r[0] for r in env.model.requests] == [4, 4, 8, 6, 6]
    assert dev.stat.sendRepeats.count == before + 5


# (object the member belongs to, member, the device call that goes through it)
THROUGH = [
    ("master", "read", lambda d: d.read(16)),
    ("base", "_writeCmdEx", lambda d: d.read(16)),
    ("master", "readProcessData", lambda d: d.transferProcessData(b"\x07\x08")),
    ("master", "writeProcessData", lambda d: d.transferProcessData(b"\x07\x08")),
    ("base", "_writeCmd", lambda d: d.transferProcessData(b"\x07\x08")),
]


@pytest.mark.parametrize("how", ["subclass", "instance"])
@pytest.mark.parametrize("owner, member, call", THROUGH,
                         ids=[f"{o}.{m}" for o, m, _ in THROUGH])
def test_members_on_the_way_are_called_by_name_when_replaced(env, dev, owner, member, call, how,
                                                             monkeypatch):
    env.model.params[(16, 0)] = b"Acme"
    env.base._pdIn[env.peer.host] = b"\x01\x02\x03"
    target = env.master if owner == "master" else env.base
    calls = replaced(target, member, how, monkeypatch)
    assert call(dev) in (b"Acme", b"\x01\x02\x03")
    assert len(calls) == 1


@pytest.mark.parametrize("call", [
    lambda d: d.read(16), lambda d: d.write(16, 0, b"x"), lambda d: d.setWriteProcessDataValid(1),
    lambda d: d.readProcessData(), lambda d: d.readDigitalInput(),
])
def test_guards(env, call):
    sent = len(env.model.requests)
    with pytest.raises(P.NotConnectedException, match="^not connected$"):
        call(env.device)
    assert len(env.model.requests) == sent


@pytest.mark.parametrize("call, error", [
    (lambda d: d.readDigitalInput(), P.NotSupportedError),
    (lambda d: d.getStatusPdInvalid(), P.NotSupportedError),
    (lambda d: d.readEvent(), P.NotImplementedYet),
])
def test_what_the_master_does_not_offer(dev, call, error):
    with pytest.raises(error):
        call(dev)


def test_disconnect_closes_the_master(env, dev):
    dev.disconnect()
    assert not dev.connected() and dev._connectediodd is None
    assert not env.master.connected() and env.master._refreshConnTimer is None
    inactive = rf"^Cannot access port for inactive {env.peer.host}\.$"
    with pytest.raises(P.DriverException, match=inactive):
        dev.disconnect()


def test_a_forced_master_disconnect_closes_the_device(env, dev):
    env.master.disconnect(force=True)
    assert not dev.connected() and not env.master.connected()
    assert REGISTRY().getPorts(env.peer.host) is None or not REGISTRY().checkActiveMasterDriver(
        env.peer.host)


def test_json_text(env, dev):
    env.model.params[(16, 0)] = b"Acme"
    inner = json.loads(repr(dev))["IoddDriver"]
    assert list(inner) == ["address", "port", "driverInfo", "masterInfo", "mode", "connected",
                           "deviceInfo"]
    assert (inner["address"], inner["port"], inner["mode"], inner["connected"]) == \
        (env.peer.host, 0, "OPERATE", True)
    assert inner["deviceInfo"]["vendorName"] == "Acme"
    assert inner["driverInfo"]["name"] == "zelvo-IP"


def test_json_text_while_the_master_is_busy(env, dev):
    env.master._masterInfo = None
    with env.master._threadLock:
        inner = json.loads(repr(dev))["IoddDriver"]
    assert (inner["masterInfo"], inner["deviceInfo"]) == ("undefined", "undefined")
    assert env.model.requests == []


def test_json_text_of_a_closed_device_sends_nothing(env, dev):
    dev.disconnect()
    env.master._masterInfo = None
    inner = json.loads(repr(dev))["IoddDriver"]
    assert (inner["connected"], inner["masterInfo"]) == (False, "undefined")
    assert env.model.requests == []


def test_json_text_of_an_invalid_device(env, dev):
    dev.disconnect()
    env.base.close()
    assert json.loads(repr(dev)) == {"IoddDriver": "invalid"}
