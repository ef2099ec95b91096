"""The Zelvo UDP base driver: one per process, its socket and options, discovery, the
master-info reader and the creation of master drivers."""

import socket

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.net import UdpMaster
from helpers.zelvo import BROADCAST_GROUP, DISCOVER, PORT, error, silent, udp_env


@pytest.fixture
def env(monkeypatch):
    with udp_env(monkeypatch, connect=False) as env:
        yield env


def warnings(env):
    return env.logger.lines("warning")


# ------------------------------------------------------------ construction

def test_one_base_driver_per_process(env):
    with pytest.raises(P.DriverException, match=r"^zelvo-IP already active\.$"):
        K.ZelvoIpBaseDriver(options=env.net.options())
    assert env.base.isValid() and env.base._udp.fileno() >= 0
    env.base.close()
    again = K.ZelvoIpBaseDriver(options=env.net.options())
    assert again.isValid()
    again.close()


def test_defaults(env, monkeypatch):
    env.base.close()
    base = K.ZelvoIpBaseDriver(options={"interfaces": [env.net.driver], "netmask": "/8"})
    try:
        assert (base._discoverRetries, base._sendRetries, base._recvRetries) == (3, 3, 3)
        assert base._udpTimeout == 2.1 and base._udp.gettimeout() == 2.1
        assert base._udp.getsockname() == (env.net.driver, PORT)
        assert base._udp.getsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT) == 1
        assert base._udpport == PORT
        assert base.getDriverInfo() == {"name": "zelvo-IP", "version": "1.9.2", "build": "0001",
                                        "date": "2026/02/02"}
        for table in ("_readBuffer", "_hasConnErr", "lastConnTime", "_pdIn", "_streamDiscard",
                      "_pdSampleTimeMs"):
            assert getattr(base, table) == {}
    finally:
        base.close()


@pytest.mark.parametrize("options, expected", [
    ({"discoverRetries": 0}, (1, 1, 1)),
    ({"discoverRetries": -2, "sendRetries": "5"}, (1, 5, 1)),
    ({"receiveRetries": 4.9}, (3, 1, 4)),
    ({}, (3, 1, 1)),
    (None, (3, 1, 1)),
])
def test_retry_options(env, options, expected):
    env.base._discoverRetries = 3
    env.base.refreshOptions(options)
    assert (env.base._discoverRetries, env.base._sendRetries, env.base._recvRetries) == expected


def test_timeout_option_applies_to_the_open_socket(env):
    env.base.refreshOptions({"timeout": 4})
    assert env.base._udpTimeout == 4 and env.base._udp.gettimeout() == 4


def test_a_bad_option_value_leaves_no_socket_behind(env):
    env.base.close()
    with pytest.raises(ValueError):
        K.ZelvoIpBaseDriver(options=env.net.options(sendRetries="many"))
    assert not K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(K.ZelvoIpBaseDriver)
    base = K.ZelvoIpBaseDriver(options=env.net.options())   # port 5010 is free again
    base.close()


def test_close(env):
    udp = env.base._udp
    env.base.close()
    assert udp.fileno() == -1 and env.base._udp is None and not env.base.isValid()


def test_discovery_blink_is_not_offered(env):
    with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
        env.base.discoveryBlink("10.0.0.2")


# ------------------------------------------------------------ master info

INFO_KEYS = ["Address", "MAC Address", "Vendor ID", "Device ID", "Serial Number", "Vendor Name",
             "Product Name", "Product Code", "Firmware Version", "Stack Version",
             "Hardware-Revision", "Application Tag"]


def test_master_info(env):
    env.model.serial = b"\x12\xab\x00"
    info = env.base.getMasterInfo(env.peer.host, None)
    assert list(info) == INFO_KEYS
    assert info == {"Address": env.peer.host, "MAC Address": None, "Vendor ID": None,
                    "Device ID": None, "Serial Number": "12ab00", "Vendor Name": "Zelvo",
                    "Product Name": "ZL-1 Master", "Product Code": None,
                    "Firmware Version": "1.0.7", "Stack Version": "2.4",
                    "Hardware-Revision": None, "Application Tag": None}
    assert env.model.requests == [bytes([c, 2]) for c in (32, 33, 34, 35, 36)]
    assert env.base._masterInfo is info
    env.base.getMasterInfo(env.peer.host, None)
    assert KB.IoddBaseDriver._masterIps["zelvo-IP"] == [env.peer.host]


def test_master_info_failure_keeps_the_earlier_record(env):
    earlier = env.base.getMasterInfo(env.peer.host, None)
    env.model.requests.clear()
    env.model.script(error(2, cmd=34))
    with pytest.raises(P.DriverException, match=r"^Failed command 0x22: error 0x2$"):
        env.base.getMasterInfo(env.peer.host, None)
    assert env.model.requests == [bytes([c, 2]) for c in (32, 33, 34)]
    assert env.base._masterInfo is earlier


def test_master_info_text_must_be_utf8(env):
    env.model.product = b"\xff\xfe"
    with pytest.raises(UnicodeDecodeError):
        env.base.getMasterInfo(env.peer.host, None)


# ------------------------------------------------------------ discovery

def test_unicast_discovery(env):
    env.model.serial = b"\x00\x1a\xff"
    bridge = env.base.discover(env.peer.host)
    assert env.model.requests[0] == DISCOVER == bytes(range(0xFF, 0xEB, -1))
    assert (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId, bridge.name,
            bridge.productCode) == (env.peer.host, None, None, None, None, None)
    assert (bridge.vendor, bridge.productName, bridge.fwVersion, bridge.serial) == \
        ("Zelvo", "ZL-1 Master", "1.0.7", "001aff")


@pytest.mark.xdist_group(BROADCAST_GROUP)
def test_broadcast_discovery(monkeypatch):
    with udp_env(monkeypatch, connect=False, broadcast=True) as env:
        found = env.base.discover()
        assert [b.address for b in found] == [env.peer.host]
        assert any(f"zelvo-IP 127.255.255.255: send discovery broadcast" == line
                   for line in env.logger.lines("debug"))


@pytest.mark.short_timeout
@pytest.mark.parametrize("answer", [b"00", b"1", b""])
def test_other_answers_are_not_zelvo_masters(env, answer):
    with UdpMaster(env.net.master(2), PORT, reply=lambda data, sender: [answer]) as other:
        assert env.base.discover(other.host) == []
        assert other.count(3) == 3   # every attempt sent, nothing followed up
        assert all(data == DISCOVER for data, _ in other.received)


@pytest.mark.short_timeout
def test_a_silent_zero_responder_is_left_out(env):
    env.model.mute = {32}
    assert env.base.discover(env.peer.host) == []
    assert warnings(env) == [f"Failed connection to zelvo-IP {env.peer.host}: timed out "
                             "(try reconnect WiFi)"] * 3   # once per discovery attempt


def test_process_discover_ret():
    for data, found in ((b"0", True), (b"00", False), (b"1", False), (b"", False)):
        assert K.ZelvoIpBaseDriver._processDiscoverRet(None, data, "10.0.0.2") == (data, found)


# ------------------------------------------------------------ creating masters

def test_get_master_probe_and_connect(env):
    probe = env.base.getMaster(env.peer.host)
    assert not probe.connected() and probe._masterInfo["Vendor Name"] == "Zelvo"
    registry = K.IoddBaseDriver.commonDrivers
    assert registry.getMasterDriver(env.peer.host) is probe
    assert not registry.checkActiveMasterDriver(env.peer.host)
    probe.connect()
    assert probe.connected() and registry.checkActiveMasterDriver(env.peer.host)


@pytest.mark.short_timeout
def test_get_master_time_out_becomes_could_not_open(env):
    env.model.script(silent())
    with pytest.raises(P.CouldNotOpenMasterException, match="^timed out$") as e:
        env.base.getMaster(env.peer.host, connect=True)
    assert isinstance(e.value.__context__, TimeoutError)
    assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver(env.peer.host)


def test_get_master_passes_driver_errors(env):
    env.model.script(error(3, cmd=1))
    with pytest.raises(P.DriverException) as e:
        env.base.getMaster(env.peer.host, connect=True)
    assert type(e.value) is P.DriverException and str(e.value) == "Failed command 0x1: error 0x3"


def test_get_master_merges_the_option_sections(env):
    master = env.base.getMaster(env.peer.host, {"general": {"connectRetries": 0},
                                                "zelvo-IP": {"connectRetries": 7}})
    assert master._retries == 7


def test_a_second_master_for_a_connected_address_is_refused(env):
    probe = env.base.getMaster(env.peer.host)
    first = env.base.getMaster(env.peer.host)              # not connected: probed again
    assert first is not probe
    assert K.IoddBaseDriver.commonDrivers.getMasterDriver(env.peer.host) is first
    first.connect()
    for connect in (False, True):
        with pytest.raises(P.DriverException, match=r'^zelvo-IP master already active for "'):
            env.base.getMaster(env.peer.host, connect=connect)
