"""The IQ2-IP family: base driver and UDP discovery, master construction (probe,
reuse, failures), event periods, the device driver Iq2Ip and the TCP transport of
IQI telegrams with a peer that is silent, late, splits, closes or sends odd lengths."""

import json
import socket
import threading
import time

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.iq2 import (MASTER_OPTIONS, QUERY, UDP_PORT, Iq2Responder, confirm, make_page1,
                         pieces, worker_host)
from helpers.net import close, host_interfaces, late, loopback_bind, silent, split
from helpers.overrides import replaced
from helpers.timeouts import bound


def wait(secs):
    """A real wait, whatever the time module says."""
    threading.Event().wait(secs)


class TestBaseDriver:
    def test_one_per_process(self, ip_base):
        with pytest.raises(P.DriverException, match=r"^IQ2-IP already active\.$"):
            K.Iq2IpBaseDriver(options={"interfaces": worker_host(1)})
        assert ip_base.isValid() and K.IoddBaseDriver.commonDrivers.getBaseDriver(
            K.Iq2IpBaseDriver) is ip_base
        ip_base.close()
        again = K.Iq2IpBaseDriver(options={"interfaces": worker_host(1), "netmask": "/8"})
        again.close()

    def test_identity_and_defaults(self, ip_base):
        assert ip_base.getDriverInfo() == {"name": "IQ2-IP", "version": "1.7.1",
                                           "build": "0001", "date": "2025/05/05"}
        assert (ip_base._udpport, ip_base._udpTimeout, ip_base._discoverRetries,
                ip_base._httpTimeout, ip_base._hasConnErr) == (UDP_PORT, 2.3, 3, 10.0, {})
        assert ip_base._udp.getsockname() == (worker_host(1), UDP_PORT)
        assert ip_base._checkUpdateEvents("x") is None

    def test_options(self, ip_base):
        udp = ip_base._udp
        ip_base.refreshOptions(None)
        ip_base.refreshOptions({"timeout": 5, "interfaces": worker_host(1)})
        assert ip_base._httpTimeout == 5 and ip_base._udp is udp
        assert ip_base._addresses[0]["addr"] == worker_host(1)

    def test_failed_construction_leaves_nothing(self, setting, monkeypatch):
        loopback_bind(monkeypatch, worker_host(1))
        host_interfaces(monkeypatch, {})
        with pytest.raises(P.DriverException, match="failed to get interfaces"):
            K.Iq2IpBaseDriver()
        assert not K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(K.Iq2IpBaseDriver)
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind((worker_host(1), UDP_PORT))            # the port is free again
        probe.close()

    def test_blink_not_supported(self, ip_base):
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            ip_base.discoveryBlink("10.0.0.1")


class TestDiscovery:
    @pytest.fixture(autouse=True)
    def short_waits(self, ip_base):
        ip_base._udpTimeout = 0.2
        ip_base.setUdpTimeout()

    def test_one_master_by_address(self, ip_base):
        with Iq2Responder(2, mac="00:1A:2B:3C:4D:5E", broadcast=False) as r:
            bridge = ip_base.discover(worker_host(2))
            assert r.count(1) == 1 and r.received[0] == (QUERY, (worker_host(1), UDP_PORT))
        assert (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId, bridge.vendor,
                bridge.productName) == (worker_host(2), "00:1a:2b:3c:4d:5e", 576, 0, "IQ2",
                                        "iqInterface")
        assert (bridge.fwVersion, bridge.name, bridge.productCode) == (None, None, None)

    @pytest.mark.parametrize("size, found", [(29, False), (30, True), (64, True)])
    def test_reply_length(self, ip_base, clock, size, found):
        with Iq2Responder(2, size=size, broadcast=False) as r:
            result = ip_base.discover(worker_host(2))
            assert r.count(1 if found else 3) == (1 if found else 3)   # asked again without
        assert (result != []) is found

    def test_broadcast_finds_every_master(self, ip_base):
        with Iq2Responder(2, mac="00:00:00:00:00:02") as a, \
                Iq2Responder(3, mac="00:00:00:00:00:03") as b:
            found = ip_base.discover()
        assert sorted((m.address, m.mac) for m in found) == [
            (worker_host(2), "00:00:00:00:00:02"), (worker_host(3), "00:00:00:00:00:03")]
        assert a.received[0][0] == QUERY and b.received[0][0] == QUERY

    def test_hooks(self, ip_base):
        assert ip_base._processDiscoverRet(b"x" * 29, "a") == (b"x" * 29, False)
        assert ip_base._processDiscoverData(b"short", "a") is None
        assert ip_base._checkAndStopStreaming(None) is None


class TestMasterConstruction:
    def test_probe(self, ip_base, peer, engine):
        master = ip_base.getMaster(peer.address, MASTER_OPTIONS)
        registry = K.IoddBaseDriver.commonDrivers
        assert registry.getMasterDriver(peer.address) is master
        assert not registry.checkActiveMasterDriver(peer.address)
        assert not master.connected() and master.sock is None
        assert engine.commands() == [18, 18] and master.numPorts == 0
        assert master._masterInfo["Serial Number"] == "IQ2-0815"
        assert (master.port, master.minEventcheckTime, master.tcpTimeout, master._recvRetries,
                master._sendRetries) == (10001, 1.0, 0.5, 30, 10)
        assert isinstance(master.commands, K.Iq2MasterDriver.Iq2MasterCommands)

    def test_connected(self, master, ip_base, peer):
        registry = K.IoddBaseDriver.commonDrivers
        assert master.connected() and registry.getActiveMasterDriver(peer.address) is master
        assert master.numPorts == 1 and master._portModes == [KB.IoddMasterDriver.Mode.OPERATE]

    @pytest.mark.parametrize("open_master", [
        lambda base, address: base.getMaster(address, MASTER_OPTIONS),
        lambda base, address: base.connect(address, MASTER_OPTIONS)], ids=["getMaster", "connect"])
    def test_nothing_listening(self, ip_base, setting, open_master):
        with pytest.raises(P.CouldNotOpenMasterException, match="refused") as info:
            open_master(ip_base, worker_host(9))
        assert isinstance(info.value.__cause__, ConnectionRefusedError)
        assert info.value.message == str(info.value.__cause__)
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver(worker_host(9))

    def test_time_out_cannot_open(self, ip_base, peer, clock):
        peer.script(silent())
        with pytest.raises(P.CouldNotOpenMasterException, match="^timed out$"):
            ip_base.getMaster(peer.address, MASTER_OPTIONS)
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver(peer.address)

    def test_an_idle_master_gives_its_place(self, ip_base, peer, engine, clock):
        registry = K.IoddBaseDriver.commonDrivers
        first = ip_base.getMaster(peer.address, MASTER_OPTIONS)
        again = ip_base.getMaster(peer.address)
        assert again is not first and registry.getMasterDriver(peer.address) is again
        info = ip_base.getMasterInfo(peer.address, None)
        probe = registry.getMasterDriver(peer.address)
        assert probe is not again and info is probe._masterInfo
        assert info["Serial Number"] == "IQ2-0815"
        assert K.IoddBaseDriver._hasMasterIp(peer.address, "other")
        connected = ip_base.connect(peer.address, MASTER_OPTIONS)
        assert connected is not probe and connected.connected()
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver(peer.address) is connected
        with pytest.raises(P.DriverException, match=r'^IQ2-IP master already active for "'):
            ip_base.getMaster(peer.address)
        connected.disconnect()

    def test_failed_replacement_keeps_the_idle_master(self, ip_base, peer, clock):
        first = ip_base.getMaster(peer.address, MASTER_OPTIONS)
        peer.script(silent())
        with pytest.raises(P.CouldNotOpenMasterException):
            ip_base.connect(peer.address, MASTER_OPTIONS)
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver(peer.address) is first

    @pytest.mark.parametrize("period, result", [(0.3, 1.0), (2.0, 2.0), (0, 0), (None, 1.0)])
    def test_event_check_period(self, ip_base, peer, period, result):
        options = {"IQ2-IP": {} if period is None else {"eventCheckPeriod": period}}
        master = ip_base.getMaster(peer.address, options)
        assert master._eventCheckPeriod == result
        master.disableEventChecking()
        master.enableEventChecking()
        master.enableEventChecking()
        assert master._eventCheckPeriod == result

    def test_identity(self):
        m = K.Iq2IpMasterDriver
        assert (m.driverName(), m.getBaseDriverType(), m.getDriverType(),
                m.getMinEventCheckPeriod(), m.getDefaultEventCheckPeriod()) == (
            "IQ2-IP", K.Iq2IpBaseDriver, K.Iq2Ip, 1.0, 0.5)
        assert (K.Iq2Ip.getBaseDriverType(), K.Iq2Ip.getMasterDriverType()) == (
            K.Iq2IpBaseDriver, K.Iq2IpMasterDriver)

    def test_stream_buffer_hook(self, master):
        master.clearStreamBuffer()
        assert master._hasData() == (0, b"")
        master.getStreamBuffer().put(b"\x01\x02")
        assert master._hasData() == (2, b"\x01\x02")


class TestDevice:
    @pytest.fixture
    def device(self, master):
        dev = K.Iq2Ip(master, 0, "the iodd")
        yield dev
        if dev.connected():
            dev.disconnect()

    def test_needs_a_connected_master(self, ip_base, peer):
        idle = ip_base.getMaster(peer.address, MASTER_OPTIONS)
        with pytest.raises(P.MasterNotConnectedException, match="^Master not connected$"):
            K.Iq2Ip(idle, 0, None)

    def test_access_before_connect(self, device):
        with pytest.raises(P.NotConnectedException, match="^not connected$"):
            device.read(16)
        with pytest.raises(P.NotConnectedException):
            device.write(16, 0, b"x")

    def test_connect_read_write_disconnect(self, device, master, engine, monkeypatch):
        assert device.connect() is True and device.connected()
        assert K.IoddBaseDriver.commonDrivers.getPortDriver(master.address, 0) is device
        assert (device.vendorId, device.deviceId) == (300, 258)
        calls = []
        monkeypatch.setattr(master, "read", lambda *a: calls.append(a) or b"v", raising=False)
        assert device.read(16, 2, False, b"ignored") == b"v"
        assert calls == [(0, 16, 2, device.stat, "the iodd")]
        assert device.write(2, 0, b"\x05") == 0
        device.disconnect()
        assert not device.connected() and device._connectediodd is None
        with pytest.raises(P.DriverException):
            device.disconnect()

    def test_connect_raises_the_time_out_directly(self, device, engine, ip_base):
        engine.device[(0, 0)] = make_page1(cycle=0xBF)       # 132.8 ms: 232 cycles 30.8 s
        addresses = list(ip_base._addresses)
        device.connect()
        assert ip_base._httpTimeout == pytest.approx(132.8 * 232 / 1000)
        assert ip_base._addresses == addresses
        device._updateTimeout(1.0)
        assert ip_base._httpTimeout == pytest.approx(30.8096)

    def test_process_data_through_the_device(self, device, engine):
        device.connect()
        engine.pdIn = b"\x01\x02"
        assert device.readProcessData() == b"\x01\x02"
        with pytest.raises(P.NotSupportedError):
            device.setWriteProcessDataValid(True)

    def test_text_form(self, device, engine, master, ip_base):
        engine.device[(16, 0)] = b"Acme"
        device.connect()
        data = json.loads(repr(device))["IoddDriver"]
        assert list(data) == ["address", "port", "driverInfo", "masterInfo", "mode",
                              "connected", "deviceInfo"]
        assert (data["mode"], data["connected"], data["deviceInfo"]["vendorName"]) == (
            "OPERATE", True, "Acme")
        engine.requests.clear()
        device._devIdent = None
        with master._threadLock:
            assert json.loads(repr(device))["IoddDriver"]["deviceInfo"] == "undefined"
        assert engine.requests == []
        device.disconnect()
        master.disconnect()
        ip_base.close()
        assert json.loads(repr(device)) == {"IoddDriver": "invalid"}


class TestMembersCalledByName:
    """The members an exchange goes through (a device read: request, status poll,
    result; a master parameter read: the locked exchange) are still called by name
    when something replaces them: a Python subclass's override or an attribute of the
    master object itself."""

    DEVICE_READ = ["read", "_iolCmd", "_iq2comm", "_iq2sendRcv", "_iq2sendRcvNoLock",
                   "_getStatusOd", "_getStatusEx", "_getStatusPdIn"]

    @pytest.fixture
    def device(self, master, engine):
        engine.device[(16, 0)] = b"Acme"
        dev = K.Iq2Ip(master, 0, None)
        dev.connect()
        yield dev
        dev.disconnect()

    @pytest.mark.parametrize("how", ["subclass", "instance"])
    @pytest.mark.parametrize("member", DEVICE_READ)
    def test_device_read(self, device, master, member, how, monkeypatch):
        calls = replaced(master, member, how, monkeypatch)
        assert device.read(16) == b"Acme"
        assert calls
        if member == "read":
            assert calls == [(0, 16, 0, device.stat, None)]

    @pytest.mark.parametrize("how", ["subclass", "instance"])
    def test_locked_exchange(self, master, how, monkeypatch):
        calls = replaced(master, "_iq2sendRcvLock", how, monkeypatch)
        assert master._readParam(5, None) == b"IQ2-0815"
        assert [data for data, _ in calls] == [bytes.fromhex("03 43 12 05")]

    def test_replaced_member_answers_alone(self, device, master, engine, monkeypatch):
        engine.requests.clear()
        monkeypatch.setattr(master, "_iq2comm", lambda *args: b"\x00ZZ", raising=False)
        assert device.read(16) == b"ZZ"          # status 0: not busy; result: ok, "ZZ"
        assert engine.requests == []


@pytest.mark.short_timeout  # the waits of the receive: silence, late replies, one deadline
class TestTransport:
    def exchange(self, master):
        return master._readParam(5, master._getStat(0))

    def lines(self, setting):
        return [t for t in setting.logger.lines("debug") if "connection" in t]

    def test_whole_reply(self, master, setting):
        view = master._getStat(0)
        assert self.exchange(master) == b"IQ2-0815"
        assert view.receiveRepeats.max == 0
        assert setting.logger.lines("debugSendRecv")[-1].startswith(
            f"IQ2-IP {master.address}: recv b'")

    def test_reply_logged_only_where_a_logger_prints_or_overrides(self, master, frame_logger,
                                                                   capsys):
        capsys.readouterr()
        assert self.exchange(master) == b"IQ2-0815"
        lines = [t for t in capsys.readouterr().out.splitlines() if "IQ2-IP" in t]
        expected = [f"IQ2-IP {master.address}: recv {confirm(0x12, b'IQ2-0815')!r}"]
        assert [t[t.index("IQ2-IP"):] for t in lines] == (expected if frame_logger.prints else [])
        if frame_logger.counts:
            assert frame_logger.logger.calls == 1

    def test_zero_length_skips_an_attempt(self, master, peer):
        peer.script(("answer", b"\x00\x00" + confirm(0x12, b"AB"), 1))
        assert self.exchange(master) == b"AB"
        assert master._getStat(0).receiveRepeats.max == 2

    def test_only_zero_lengths(self, master, peer, setting):
        master.refreshOptions({"receiveRetries": 3})
        peer.script(silent(), ("answer", b"\x00\x00\x00", 1))
        with pytest.raises(TimeoutError):
            self.exchange(master)
        with pytest.raises(P.DriverException, match="^Invalid message size$"):
            self.exchange(master)
        assert master.hasConnectionError() is False      # the receive ended without a time-out
        assert self.lines(setting)[-1] == f"IQ2-IP {master.address}: connection back again"

    def test_length_one(self, master, peer):
        peer.script(("answer", b"\x01\x40", 1))
        with pytest.raises(P.DriverException, match="^Invalid message size$"):
            self.exchange(master)

    def test_split_body_is_completed(self, master, peer):
        reply = confirm(0x12, b"ABCDEF")
        peer.script(split(reply[:3], reply[3:], gap=0.1))
        assert self.exchange(master) == b"ABCDEF"

    def test_body_that_stays_short(self, master, peer, setting):
        peer.script(("answer", confirm(0x12, b"ABCDEF")[:4], 1))
        with pytest.raises(TimeoutError):
            self.exchange(master)
        assert master.hasConnectionError() is True

    def test_silent_then_back(self, master, peer, setting):
        peer.script(silent(), silent())
        for _ in range(2):
            with pytest.raises(TimeoutError, match="timed out"):
                self.exchange(master)
        assert master.hasConnectionError() is True
        assert self.lines(setting) == [f"IQ2-IP {master.address}: connection error"]
        assert self.exchange(master) == b"IQ2-0815"
        assert master.hasConnectionError() is False
        assert self.lines(setting)[-1] == f"IQ2-IP {master.address}: connection back again"

    def test_late_reply_never_answers_the_next_request(self, master, peer, engine):
        peer.script(late(confirm(0x12, b"LATE"), 0.7))
        with pytest.raises(TimeoutError):
            self.exchange(master)
        wait(0.4)                                  # the late reply is in meanwhile
        engine.script.append(confirm(0x22, b"\x01"))
        assert master._iolCmd(0x22) == b"\x01"

    @pytest.mark.parametrize("action", [
        ("answer", confirm(0x26, b"OLD") + confirm(0x12, b"AB"), 1),
        split(confirm(0x26, b"OLD"), confirm(0x12, b"AB"), gap=0.05),
        split(confirm(0x26, b"OLD")[:2], confirm(0x26, b"OLD")[2:] + confirm(0x12, b"AB")),
    ], ids=["one receive", "two receives", "split stale reply"])
    def test_reply_of_an_earlier_request_is_dropped(self, master, peer, action):
        peer.script(action)
        assert self.exchange(master) == b"AB"
        assert master.hasConnectionError() is False

    def test_late_reply_during_the_next_request(self, master, peer, engine):
        """The reply of a request given up comes while the next one waits: dropped."""
        peer.script(late(confirm(0x12, b"LATE"), 0.7))
        with pytest.raises(TimeoutError):
            self.exchange(master)
        engine.script.append(confirm(0x22, b"\x01"))
        assert master._iolCmd(0x22) == b"\x01"
        assert [r[2] for r in peer.requests] == [0x12, 0x22]

    TRICKLES = {
        "body": [(0, confirm(0x12, b"ABCDEFGH")[:3])]
                + [(0.15, bytes([b])) for b in confirm(0x12, b"ABCDEFGH")[3:]],
        "zero lengths": [(0.15, b"\x00")] * 12,
        "earlier replies": [(0.15, confirm(0x26, b"OLD"))] * 12,
    }

    @pytest.mark.parametrize("kind", TRICKLES)
    def test_one_deadline_for_the_receive(self, master, peer, kind):
        """Nothing restarts the time-out (0.5 s): bytes that trickle in, zero lengths,
        replies of earlier requests."""
        peer.script(pieces(*self.TRICKLES[kind]))
        start = time.perf_counter()
        with pytest.raises(TimeoutError, match="^timed out$"):
            self.exchange(master)
        assert time.perf_counter() - start < bound(0.5 + 0.5)  # the trickle goes on for 1.8 s
        assert master.hasConnectionError() is True

    def test_extra_bytes_are_dropped(self, master, peer):
        peer.script(("answer", confirm(0x12, b"AB") + b"\xee" * 5, 1))
        assert self.exchange(master) == b"AB"
        wait(0.05)
        assert self.exchange(master) == b"IQ2-0815"

    def test_failed_check_leaves_nothing_behind(self, master, peer):
        bad = bytearray(confirm(0x12, b"AB"))
        bad[1] ^= 1
        peer.script(("answer", bytes(bad) + confirm(0x12, b"XY"), 1))
        with pytest.raises(P.DriverException, match="checksum"):
            self.exchange(master)
        wait(0.05)
        assert self.exchange(master) == b"IQ2-0815"

    def test_closed_peer_is_a_connection_loss(self, master, peer, setting):
        peer.script(close())
        with pytest.raises(ConnectionResetError):
            self.exchange(master)
        assert master.hasConnectionError() is True
        assert self.lines(setting) == [f"IQ2-IP {master.address}: connection error"]
        assert self.exchange(master) == b"IQ2-0815"          # sent again on a new connection
        assert peer.connections == 2
        assert setting.logger.lines("warning")[-1].endswith("broken pipe - reconnect")
        assert master.hasConnectionError() is False
