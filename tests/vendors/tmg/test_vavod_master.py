"""The VAV-OD master driver and its device driver: connection life cycle with the connect
handshake and its refresh, commands, data storage, events, streaming, text forms."""

import json
import threading
import time

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.common_master import make_page1
from helpers.overrides import replaced
from helpers.streaming import TimerClock
from helpers.timeouts import bound
from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, event_frame, frame
from helpers.tmg_udp import VavLab

T = K.TmgIpMasterDriver
CONNECT = bytes.fromhex("1A00029900FF") + b"ZE-Viri-Zedavu-Riro\x00"
DISCONNECT = bytes.fromhex("0500029A00")
STREAM_STOP = bytes.fromhex("0500021E00")
ENTRIES = ([(24, 0)], {24: {0: b"tag" * 50}})
CYCLE_10MS = 0x49


def network():
    return TmgModel(ports=[
        TmgPort(Mode.OPERATE, device=TmgDevice(params={(0, 0): make_page1(cycle=CYCLE_10MS),
                                                       (16, 0): b"ACME"})),
        TmgPort(), TmgPort(Mode.OPERATE, device=TmgDevice(
            params={(0, 0): make_page1(cycle=0x0A)}))], network=True)


@pytest.fixture
def clock():
    return FakeClock()


@pytest.fixture
def lab(monkeypatch, clock):
    lab = VavLab(monkeypatch, clock=clock)
    yield lab
    lab.close()


@pytest.fixture
def udp(lab):
    return lab.master(network())


@pytest.fixture
def master(lab, udp):
    drv = lab.connect(udp)
    udp.model.requests.clear()
    return drv


def codes(udp):
    return [r[3] for r in udp.model.requests]


class TestConstruction:
    def test_check_only(self, lab, udp):
        drv = lab.base.getMaster(udp.host, {"VAV-OD": {"useBasicDriver": True}})
        lab.masters.append(drv)
        assert udp.model.requests == [CONNECT, bytes.fromhex("0500026700"), DISCONNECT]
        assert not drv.connected() and drv.numPorts == 0
        assert K.IoddBaseDriver.commonDrivers.getMasterDriver(udp.host) is drv
        assert drv.webVersion == 2.0 and isinstance(drv.commands, T.TmgIpMasterCommands)
        assert list(drv.commands.getNames()) == ["discoveryBlink", "factoryReset", "setRTC"]

    def test_full_connect(self, lab, udp):
        drv = lab.connect(udp)
        assert codes(udp)[:4] == [0x67, 0x99, 0x67, 0x0A]
        assert DISCONNECT not in udp.model.requests
        assert drv.connected() and drv.numPorts == 3
        assert drv._portModes[0] is Mode.OPERATE
        assert drv.stat.masterConnectDuration.count == 1
        assert drv._eventTimer is not None
        assert drv._commThreadLock is lab.base._threadLock

    def test_second_driver_for_the_address(self, lab, udp, master):
        with pytest.raises(P.DriverException, match=f'^VAV-OD master already active for "{udp.host}"'):
            T(lab.base, udp.host, {}, False)

    @pytest.mark.parametrize("reply", [frame(0x99, 0, b"\x01"), frame(0x99, 0), frame(0x98, 0)],
                             ids=["refused", "short", "other-code"])
    def test_connect_not_accepted(self, lab, udp, reply):
        udp.model.fault()                      # the master info of getMaster
        udp.model.fault(reply=reply)
        with pytest.raises(P.DriverException, match="^Failed to connect$"):
            lab.base.getMaster(udp.host, {"VAV-OD": {}}, True)
        assert not K.IoddBaseDriver.commonDrivers.checkMasterDriver(udp.host)

    def test_connect_twice(self, master, udp):
        with pytest.raises(P.DriverException, match=f"^Master {udp.host} already connected.$"):
            master.connect()
        assert udp.model.requests == []

    def test_disconnect(self, master, udp):
        master.disconnect()
        assert udp.model.requests == [DISCONNECT]
        assert not master.connected()
        with pytest.raises(P.DriverException, match="already disconnected.$"):
            master.disconnect()
        master.disconnect(removeDriverOrigin=True)
        assert udp.model.requests == [DISCONNECT]

    @pytest.mark.short_timeout
    def test_disconnect_of_a_silent_master(self, master, udp, lab):
        for _ in range(4):
            udp.model.fault(drop=True)
        master.disconnect()
        assert not master.connected()
        assert any(line.startswith("VAV-OD: failed to disconnect (error ")
                   for line in lab.logger.lines("debug"))

    def test_a_refused_disconnect_leaves_the_exchanges_alone(self, master, udp):
        dev = K.TmgIp(master, 0, None)
        dev.connect()
        with pytest.raises(P.HalvexException, match="Use force to disconnect anyway."):
            master.disconnect()
        assert master.connected() and dev.read(16) == b"ACME"
        dev.disconnect()

    def test_reconnect_keeps_the_port_count(self, master, udp):
        master.disconnect()
        master.connect({"activatePorts": "off"})
        assert 0x0A not in codes(udp) and master.numPorts == 3


class TestRefresh:
    def test_at_sixty_seconds(self, master, udp, clock, lab):
        clock.advance(59.9)
        master.read(0, 16)
        assert codes(udp) == [0x02]
        clock.advance(0.1)
        master.read(0, 16)
        assert codes(udp) == [0x02, 0x99, 0x02]
        assert clock.now - 0.01 < lab.base.lastConnTime[udp.host] <= clock.now
        assert lab.logger.lines("debug")[-1].startswith(f"VAV-OD: {udp.host}: sending connection refresh")

    def test_refused_refresh_tries_again(self, master, udp, clock):
        clock.advance(61)
        udp.model.fault(reply=frame(0x99, 0, b"\x01"))
        master.read(0, 16)
        master.read(0, 16)
        assert codes(udp) == [0x99, 0x02, 0x99, 0x02]

    def test_due_inside_a_data_storage_write(self, master, udp, clock):
        udp.model.dsChunk = 100
        clock.advance(61)
        master.setDataStorage(0, 1, 2, 3, *ENTRIES, None)
        assert 0x99 in codes(udp) and udp.model.ports[0].dsWritten


class TestCommands:
    def test_factory_reset_with_the_mac_of_discovery(self, lab, udp):
        bridge = lab.base.discover(udp.host)
        drv = lab.base.connect(bridge, {"VAV-OD": {"activatePorts": "off"}})
        lab.masters.append(drv)
        udp.model.requests.clear()
        drv.commands.factoryReset("gavok")
        assert udp.model.requests[-1] == (bytes.fromhex("3200029D") + K.TmgIpBaseDriver._discovery
                                          + bytes.fromhex("000A1B2C3D4E") + b"\x00")
        assert all("gavok" not in line for line in lab.logger.lines())

    @pytest.mark.parametrize("code", ["", "GAVOK", b"gavok"])
    def test_wrong_code(self, master, udp, code):
        with pytest.raises(P.DriverException, match="^Invalid factory reset password$"):
            master.commands.factoryReset(code)
        assert udp.model.requests == []

    def test_code_is_a_setting_of_the_class(self, master, udp, monkeypatch):
        monkeypatch.setattr(T.TmgIpMasterCommands, "_factoryResetCode", "other")
        master._masterInfo["MAC Address"] = "00:11:22:33:44:55"
        master.commands.factoryReset("other")
        assert udp.model.requests[-1][43:50] == bytes.fromhex("00112233445500")

    def test_no_mac_known(self, master, udp):
        with pytest.raises(KeyError):
            master.commands.factoryReset("gavok")
        assert udp.model.requests == []

    @pytest.mark.parametrize("web, value", [(2.0, "65920080"), (1.9, "80009265")])
    def test_clock_is_local_wall_time(self, master, udp, clock, web, value):
        clock.now = time.mktime((2024, 1, 1, 0, 0, 0, 0, 0, -1))
        master.webVersion = web
        master.commands.setRTC()
        assert udp.model.requests[-1] == bytes.fromhex("090002B500" + value)

    def test_blink_of_the_command_set(self, master, udp):
        master.commands.discoveryBlink()
        assert udp.model.requests == [bytes.fromhex("0500029800")]


class TestDataStorage:
    def test_round_trip_in_the_older_layout(self, master, udp):
        udp.model.dsChunk = 40
        master.setDataStorage(2, 0x0102, 0x030405, 9, *ENTRIES, None)
        image = K.TmgMasterDriver._genDataStorageData(0x0102, 0x030405, 9, *ENTRIES, None)
        assert udp.model.ports[2].dsWritten == image
        udp.model.ports[2].dsImage, udp.model.dsOrder = image, [4, 1, 0, 3, 2]
        assert master.getDataStorage(2) == (0x0102, 0x030405, 9, *ENTRIES, None)
        assert lab_free(master)

    def test_upload_without_last_chunk_is_given_up(self, master, udp):
        udp.model.ports[2].dsImage, udp.model.dsChunk = b"ABCDEF", 2
        udp.model.dsOrder = [0, 1] * 64        # 128 chunks, never the last one (index 2)
        with pytest.raises(P.DriverException) as e:
            master.getDataStorage(2)
        assert str(e.value) == f"Data storage too large for {master.address}: more than 128 chunks"
        assert lab_free(master)
        assert master.getMasterInfo()["Firmware Version"] == "3.1.2"

    def test_rest_of_a_refused_upload_answers_no_later_request(self, master, udp):
        # The chunks after the refusal come while the next requests are under way.
        udp.model.ports[2].dsImage, udp.model.dsChunk, udp.model.dsGap = bytes(5000), 1000, 0.1
        with pytest.raises(P.InvalidDataException, match="more than 2048 bytes"):
            master.getDataStorage(2)
        assert lab_free(master)
        for _ in range(2):
            assert master.getMasterInfo()["Firmware Version"] == "3.1.2"

    def test_failed_chunk(self, master, udp):
        udp.model.dsChunk = 1000
        udp.model.fault()
        udp.model.fault(masterError=3)
        with pytest.raises(P.DriverException, match="^Failed to send DS chunk nr 0 for "):
            master.setDataStorage(2, 1, 2, 3, *ENTRIES, None)
        assert lab_free(master)

    def test_transfer_holds_the_family(self, master, udp, monkeypatch):
        seen = []
        real = T._setDataStorageChunk

        def chunk(self, *args, **kw):
            seen.append((self.baseDrv._eventCheckDisabled, self.baseDrv._threadLock.locked()))
            return real(self, *args, **kw)

        monkeypatch.setattr(T, "_setDataStorageChunk", chunk)
        master.setDataStorage(2, 1, 2, 3, *ENTRIES, None)
        assert seen and set(seen) == {(1, True)}

    def test_encoder_refusal_before_anything(self, master, udp):
        with pytest.raises(ValueError):
            master.setDataStorage(2, 1, 2, 3, [], ENTRIES[1], None)
        assert udp.model.requests == [] and lab_free(master)


def lab_free(master):
    return master.baseDrv._eventCheckDisabled == 0 and not master.baseDrv._threadLock.locked()


class TestEvents:
    def test_pin_2_event(self, master, udp):
        udp.model.fault(before=[event_frame(4, 0x8C40)])
        master.read(0, 16)
        assert master.getStatusEventAvailable() == [False, False, False]
        port, event, dio = master.readEvent()
        assert (port, dio, event[0]) == (1, True, 0x8C40)

    def test_suspensions_nest(self, master):
        master.disableEventChecking()
        master.disableEventChecking()
        master.enableEventChecking()
        assert master.baseDrv._eventCheckDisabled == 1
        master.enableEventChecking()

    @pytest.mark.short_timeout
    def test_bridge_lookup(self, master, udp):
        master._retries = 3
        udp.model.fault(drop=True)
        udp.model.fault(drop=True)
        bridge = master.getIoddMasterBridge()
        assert bridge.address == udp.host
        master._retries = 0
        with pytest.raises(P.DriverException, match="Please increase connectRetries parameter "
                                                    r"\(actual: 0\)"):
            master.getIoddMasterBridge()


class TestStreaming:
    @pytest.fixture
    def clock(self):
        return TimerClock()

    def test_limits_and_start(self, master, udp):
        assert master.getStreamingSpec()[:3] == (5, 10, 255)
        with master._threadLock:
            assert master.streamProcessDataStartCmd(0, 125) == (0, 120)
        assert udp.model.requests[-1] == bytes.fromhex("0900021E000C000000")

    def test_stream_into_a_callback(self, master, udp, clock):
        udp.model.streamSamples = {0: [b"\x00\x01", b"\x00\x02"]}
        got = []
        master.streamProcessDataStart(0, sampleTimeMs=100, callback=got.append)
        end = time.perf_counter() + bound(5)
        while not waiting(master) and time.perf_counter() < end:
            pass
        clock.sleep(0.2)
        master.streamProcessDataStop()
        values = [row for d in got for row in d["value"]]
        assert values[:2] == [b"\x00\x01", b"\x00\x02"]
        assert bytes.fromhex("0500021E00") in udp.model.requests
        assert lab_free(master)

    def test_disconnect_while_streaming(self, master, udp, clock):
        """The disconnect stops the stream: the stop goes out though the master's exchanges
        already end, and its late confirmation answers nothing after the next connect."""
        udp.model.streamSamples = {0: [b"\x00\x01", b"\x00\x02"]}
        master.streamProcessDataStart(0, sampleTimeMs=100, callback=[].append)
        clock.sleep(0.2)
        master.disconnect()
        assert bytes.fromhex("0500021E00") in udp.model.requests
        assert lab_free(master)
        master.connect()
        assert master.read(2, 0)[:2] == bytes(make_page1(cycle=0x0A))[:2]

    @pytest.mark.parametrize("slow", [
        lambda model: setattr(model, "delay", 0.15),            # after one of a sending's waits
        lambda model: [model.fault(**kinds) for kinds in ({"drop": True}, {}) * 2],
    ], ids=["every answer late", "each first sending lost"])
    def test_a_slow_master_gets_every_last_request_of_a_close(self, master, udp, lab, clock,
                                                              slow):
        """A close with a stream on the device's port, on a master that answers late, within
        each request's own retries: the stream's stop and the disconnect frame both go out
        and are answered, the close raises nothing and leaves no request unsent."""
        dev = K.TmgIp(master, 0, None)
        dev.connect()
        udp.model.streamSamples = {0: [b"\x00\x01"]}
        master.streamProcessDataStart(0, sampleTimeMs=100, callback=[].append)
        clock.sleep(0.2)
        first = len(udp.model.requests)
        slow(udp.model)
        lab.base.close()
        sent = udp.model.requests[first:]
        assert sent.count(STREAM_STOP) >= 1 and sent.count(DISCONNECT) >= 1, sent
        debug = lab.logger.lines("debug")
        assert not [line for line in debug if "not sent" in line or "failed to disconnect" in line]
        assert not master.connected() and not dev.connected()

    @pytest.mark.parametrize("command, sent", [
        (lambda m: m.streamProcessDataStartCmd(0, 125), "0900021E000C000000"),
        (lambda m: m.streamProcessDataStopCmd(), "0500021E00"),
    ], ids=["start", "stop"])
    def test_commands_wait_for_the_socket(self, master, udp, command, sent):
        """Another thread's exchange holds the socket: the command's request waits for it,
        so neither takes the other's reply."""
        master._pdPort = 0
        outcome = []

        def run():
            with master._threadLock:
                outcome.append(command(master))

        with master.baseDrv._threadLock:
            thread = threading.Thread(target=run, daemon=True)
            thread.start()
            threading.Event().wait(0.3)
            assert bytes.fromhex(sent) not in udp.model.requests
        thread.join(5)
        assert not thread.is_alive() and outcome
        assert udp.model.requests[-1] == bytes.fromhex(sent)
        assert lab_free(master)


def waiting(master):
    import select
    return bool(select.select([master.baseDrv._udp], [], [], 0)[0])


class TestDevice:
    @pytest.mark.short_timeout  # the time-out the device raises for its slow cycle
    def test_connect_read_write(self, master, udp, lab):
        interfaces = list(lab.base._addresses)
        dev = K.TmgIp(master, 0, None)
        assert dev.connect() is True
        # The time-out raised for the slow cycle leaves the caller's other options.
        assert lab.base._addresses == interfaces and lab.base.debugEventTimer == 1
        assert (dev.vendorId, dev.deviceId) == (300, 258)
        assert dev.read(16) == b"ACME"
        dev.write(17, 0, b"x")
        assert udp.model.ports[0].device.params[(17, 0)] == b"x"
        assert lab.base._udpTimeout == pytest.approx(2.32)
        other = K.TmgIp(master, 2, None)
        other.connect()
        assert lab.base._udpTimeout == pytest.approx(2.32)
        dev.disconnect(), other.disconnect()
        assert not dev.connected()

    @pytest.mark.parametrize("where", ["subclass", "instance"])
    def test_a_replaced_master_read_is_called(self, master, udp, lab, monkeypatch, where):
        dev = K.TmgIp(master, 0, None)
        dev.connect()
        calls = replaced(master, "read", where, monkeypatch)
        try:
            assert dev.read(16) == b"ACME"
        finally:
            dev.disconnect()
        assert [args[:3] for args in calls] == [(0, 16, 0)]

    @pytest.mark.parametrize("where", ["subclass", "instance"])
    def test_a_replaced_refresh_check_is_called(self, master, udp, lab, monkeypatch, where):
        calls = replaced(master, "_checkRefreshConnection", where, monkeypatch)
        assert master.read(0, 16, 0) == b"ACME"
        assert calls == [()]

    def test_not_connected(self, master, udp, lab):
        dev = K.TmgIp(master, 0, None)
        with pytest.raises(P.NotConnectedException):
            dev.read(16)
        assert udp.model.requests == []
        assert dev.setWriteProcessDataValid(False) == 7      # forwarded all the same
        assert udp.model.ports[0].pdValid is False
        master.disconnect()
        with pytest.raises(P.MasterNotConnectedException):
            K.TmgIp(master, 0, None)

    def test_connect_twice(self, master):
        dev = K.TmgIp(master, 0, None)
        dev.connect()
        with pytest.raises(P.DriverException, match="has already active port 0."):
            dev.connect()
        assert dev.connected()
        dev.disconnect()

    def test_text_form(self, master, lab):
        lab.setting.api._getIndexVar = lambda index: None
        dev = K.TmgIp(master, 0, None)
        record = json.loads(repr(dev))["IoddDriver"]
        assert (record["address"], record["port"], record["mode"]) == (master.address, 0,
                                                                       "OPERATE")
        assert record["deviceInfo"] == {}    # no variables to read
        with master._threadLock:
            json.loads(repr(dev))
        assert K.TmgIp.getMasterDriverType() is T
        lab.base.close()
        assert json.loads(repr(dev)) == {"IoddDriver": "invalid"}


class TestTextForm:
    def test_json(self, master):
        record = json.loads(repr(master))["IoddMasterDriver"]
        assert record["portInfo"] == ["OPERATE", "INACTIVE", "OPERATE"]
        assert record["driverInfo"]["name"] == "VAV-OD" and record["connected"] is True

    def test_invalid_after_close(self, master, lab):
        lab.base.close()
        assert json.loads(repr(master)) == {"IoddMasterDriver": "invalid"}

    def test_types(self):
        assert (T.driverName(), T.getBaseDriverType(), T.getDriverType()) == (
            "VAV-OD", K.TmgIpBaseDriver, K.TmgIp)
