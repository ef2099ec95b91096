"""Turck master driver: connecting, identity, the keep-alive timer and its turns with the
event timer, object access on a good and a bad wire, the command set, the text form."""

import json
import pathlib
import signal
import threading
import time

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.child import run_child
from helpers.timeouts import bound
from helpers.turck import FAMILY, MASTER_OPTIONS, reply_frame

M = K.TurckIpMasterDriver
IDENTITY = [b"\x03\x00\x06", b"\x16\x00\x42", b"\x01\x00\x42", b"\x1e\x00\x42", b"\x25\x00\x42",
            b"\x02\x00\x1c", b"\x01\x00\x2d"]


def registry():
    return KB.IoddBaseDriver.commonDrivers


class TestConnect:
    def test_frames_in_order(self, base, fake, clock):
        master = base.getMaster(fake.host, MASTER_OPTIONS, connect=True)
        try:
            gom = [r.gom for r in fake.requests]
            assert gom == [b""] + IDENTITY + [b"\x39\x10\x44"]
            assert fake.requests[0].code == 0x25
            assert master.numPorts == 4 and master._masterCycleTimes == [0, 0, 0, 0]
            assert master.pdInLen == [None] * 4 and master._status == [0] * 8
            assert master._portsActivated == [True] * 4
            assert registry().checkActiveMasterDriver(fake.host)
            assert master._commThreadLock is not base._threadLock and master.port == 58554
            assert master._isduLock not in (master._commThreadLock, master._threadLock)
        finally:
            master.disconnect(force=True)

    def test_no_mac_read_when_known(self, base, fake, clock):
        bridge = KB.IoddMasterBridge(base, fake.host, "02:11:22:33:44:55", 317, 0, "n", "Turck",
                                     "p", "p", "1", "s")
        master = base.getMaster(bridge, MASTER_OPTIONS, connect=True)
        try:
            assert fake.requests[0].gom == IDENTITY[0]
            assert master.getCachedMasterInfo()["MAC Address"] == "02:11:22:33:44:55"
        finally:
            master.disconnect(force=True)

    def test_identity_record(self, master, fake):
        fake.requests.clear()
        info = master.getMasterInfo()
        assert info == {
            "Address": fake.host, "MAC Address": "00:07:46:aa:bb:cc", "Vendor ID": None,
            "Device ID": None, "Serial Number": None, "Vendor Name": "Turck",
            "Product Name": "TBEN-S2-4IOL", "Product Code": 6814024, "Firmware Version": "1.2.3.4",
            "Stack Version": 0x0102, "Hardware-Revision": 3, "Bootloader-Revision": "3.2.5.0",
            "Application Tag": "turck-1"}
        assert list(info) == list(master._masterInfo) and len(info) == 13
        assert [r.gom for r in fake.requests] == IDENTITY     # MAC read once only
        stat = master._getStat(-1).sendReceiveDuration
        assert stat.count >= 7

    def test_identity_kept_when_a_read_fails(self, master, fake):
        before = master._masterInfo
        fake.product = "NEW"
        fake.fault("crc")
        with pytest.raises(P.CommException):
            master.getMasterInfo()
        assert master._masterInfo is before

    def test_net_config_and_mac(self, master, fake):
        fake.mac = "02:11:22:33:44:55"
        assert master._readMasterMac() == "02:11:22:33:44:55"
        assert master._readNetCfg() == {"address": "192.168.1.10", "mask": "255.255.255.0",
                                        "gateway": "192.168.1.1"}

    @pytest.mark.parametrize("value, retries", [(0, 1), (-5, 1), ("7", 7), (None, 15)])
    def test_read_retries(self, base, fake, clock, value, retries):
        options = {FAMILY: dict(MASTER_OPTIONS[FAMILY], readRetries=value)}
        master = base.getMaster(fake.host, options)
        assert master._readRetries == retries and master.tcpTimeout == 0.3

    def test_connect_twice(self, master):
        with pytest.raises(P.DriverException, match="already connected"):
            master.connect()

    def test_disconnect_and_connect_again(self, master, fake):
        timer = master._refreshConnTimer
        master.disconnect()
        assert master.sock is None and master._refreshConnTimer is None and timer.cancelled
        assert not registry().checkActiveMasterDriver(fake.host)
        fake.requests.clear()
        master.connect({"activatePorts": "off"})
        assert master.numPorts == 4 and master._masterCycleTimes == [0] * 4
        assert b"\x39\x10\x44" not in [r.gom for r in fake.requests]


class TestKeepAlive:
    def test_timer(self, master):
        timer = master._refreshConnTimer
        assert timer.name == "connection timer" and timer.interval == 15
        assert timer.function == master._checkRefreshConnection

    @pytest.mark.parametrize("idle, sent", [(34.9, False), (35.0, True), (36, True)])
    def test_refresh_after_35_idle_seconds(self, master, fake, clock, setting, idle, sent):
        master.lastConnTime = clock.now - idle
        fake.requests.clear()
        master._checkRefreshConnection()
        assert [r.gom for r in fake.requests] == ([b"\x10\x00\x0f"] if sent else [])
        lines = [t for _, t in setting.logger.records if "connection refresh (" in t]
        assert lines == ([f"Turck-IP: {fake.host}: sending connection refresh ({idle:.1f} s)"]
                         if sent else [])

    def test_every_access_postpones_it(self, master, fake, clock):
        master.lastConnTime = clock.now - 100
        before = clock.now
        master._readGom(b"\x01\x00\x42")
        assert master.lastConnTime == before      # taken before the exchange
        fake.requests.clear()
        master._checkRefreshConnection()
        assert fake.requests == []

    def test_no_socket_only_moves_the_time(self, base, fake, clock):
        master = base.getMaster(fake.host, MASTER_OPTIONS)
        master.lastConnTime = 0
        fake.requests.clear()
        master._checkRefreshConnection()
        assert fake.requests == [] and master.lastConnTime == clock.now

    def test_event_timer_takes_turns(self, base, fake, clock, setting):
        options = {FAMILY: dict(MASTER_OPTIONS[FAMILY], eventCheckPeriod=0.5)}
        base.debugEventTimer = 1     # the event timer is made, not started
        master = base.getMaster(fake.host, options, connect=True)
        try:
            assert master._eventTimer is not None and master._refreshConnTimer is None
            with master._threadLock:
                master._stopEventTimer()
            assert master._refreshConnTimer is not None
            with master._threadLock:
                master._setupEventTimer()
            assert master._refreshConnTimer is None
        finally:
            master.disconnect(force=True)
        assert master._refreshConnTimer is None and master._eventTimer is None

    def test_a_refused_disconnect_keeps_it(self, master, setting):
        """A disconnect refused for an open device changes nothing: the keep-alive runs on."""
        timer = master._refreshConnTimer
        device = K.TurckIp(master, 1, None)
        assert device.connect()
        setting.logger.records.clear()
        with pytest.raises(P.HalvexException, match="Use force to disconnect anyway"):
            master.disconnect()
        assert master._refreshConnTimer is timer and not timer.cancelled
        assert not [t for _, t in setting.logger.records if "refresh timer" in t]
        device.disconnect()
        master.disconnect()
        assert master._refreshConnTimer is None and timer.cancelled

    def test_one_timer_at_a_time(self, master):
        first = master._refreshConnTimer
        master._startConnRefresh()
        assert first.cancelled and master._refreshConnTimer is not first
        master._stopEventCallback(disconnect=True)
        assert master._refreshConnTimer is not None


@pytest.mark.short_timeout
class TestWire:
    """Object access over the fake master's faults."""

    def test_read_frame_and_statistics(self, master, fake):
        stat = master._getStat(-1)
        count = stat.sendReceiveDuration.count
        fake.requests.clear()
        assert master._readGom(b"\x01\x00\x42", stat) == bytes([4, 3, 2, 1])
        assert fake.requests[0] == (0x47, b"\x01\x00\x42", 0, b"")
        assert stat.sendReceiveDuration.count == count + 1
        assert master._readGomInt(b"\x16\x00\x42") == 6814024
        assert master._readGomString(b"\x03\x00\x06") == "TBEN-S2-4IOL"
        assert master._readGomRevision(b"\x02\x00\x1c") == "3.2.5.0"

    def test_silent_peer(self, master, fake, setting):
        for _ in range(2):
            fake.fault("silent")
            with pytest.raises(TimeoutError):
                master._readGom(b"\x01\x00\x42")
        assert base_flag(master) is True
        lines = [t for _, t in setting.logger.records if t.endswith("connection error")]
        assert lines == [f"Turck-IP {fake.host}: connection error"]
        assert master._readGom(b"\x01\x00\x42") == bytes([4, 3, 2, 1])
        assert base_flag(master) is False

    def test_split_reply_is_joined(self, master, fake):
        fake.fault("split", at=3)
        assert master._readGom(b"\x01\x00\x42") == bytes([4, 3, 2, 1])
        fake.fault("split", at=9)
        assert master._readGom(b"\x03\x00\x06") == b"TBEN-S2-4IOL\x00\x00"

    def test_late_reply_never_answers_the_next_request(self, master, fake):
        fake.fault("late", delay=0.5)
        with pytest.raises(TimeoutError):
            master._readGom(b"\x03\x00\x06")
        fake.peer.wait_connections(1)
        threading.Event().wait(0.4)
        assert master._readGom(b"\x01\x00\x42") == bytes([4, 3, 2, 1])

    def test_late_reply_of_another_request_is_dropped(self, master, fake):
        fake.fault("late", delay=0.45)
        with pytest.raises(TimeoutError):
            master._readGom(b"\x03\x00\x06")
        master._writeGom(b"\x01\x00\x2d", b"tag\x00")     # its reply comes after the late one
        assert fake.tag == "tag"
        assert master._readGom(b"\x01\x00\x42") == bytes([4, 3, 2, 1])

    def test_one_time_out_for_a_whole_reply(self, master, fake):
        """A reply whose first bytes come just before the time-out and the rest never
        ends at the time-out of the exchange, not a second time-out later."""
        fake.fault("late", at=3, delay=0.25)
        start = time.perf_counter()
        with pytest.raises(P.CommException, match="^Data length underrrun: "):
            master._readGom(b"\x01\x00\x42")
        assert time.perf_counter() - start < bound(0.3 + 0.12)

    def test_disconnect_while_a_reply_is_completed(self, base, fake, clock):
        """A disconnect wakes an exchange waiting for the rest of a reply at once, with
        the connection's error; the socket is closed once the exchange has let go."""
        master = base.getMaster(fake.host, {FAMILY: {"tcpTimeout": 3.0, "eventCheckPeriod": 0}},
                                connect=True)
        fake.fault("split", at=3, gap=2)
        outcome = {}

        def reader():
            try:
                master._readGom(b"\x01\x00\x42")
            except Exception as e:  # noqa: BLE001 - judged below
                outcome["error"] = e
            outcome["ended"] = time.perf_counter()
        thread = threading.Thread(target=reader, daemon=True)
        thread.start()
        threading.Event().wait(0.3)
        started = time.perf_counter()
        master.disconnect(force=True)
        thread.join(3)
        assert isinstance(outcome.get("error"), (ConnectionAbortedError,
                                                 P.NotConnectedException)), outcome
        assert outcome["ended"] - started < bound(0.5)

    def test_signal_while_a_reply_is_completed(self, master, fake):
        """A signal during the wait for the rest of a reply runs Python's handlers."""
        class Interrupted(Exception):
            pass

        def handler(signum, frame):
            raise Interrupted
        previous = signal.signal(signal.SIGUSR1, handler)
        fake.fault("split", at=3, gap=0.25)
        main = threading.get_ident()
        timer = threading.Timer(0.15, signal.pthread_kill, (main, signal.SIGUSR1))
        try:
            timer.start()
            with pytest.raises(Interrupted):
                master._readGom(b"\x01\x00\x42")
        finally:
            timer.join()
            signal.signal(signal.SIGUSR1, previous)

    @pytest.mark.parametrize("kind, message", [
        ("crc", "^Invalid checksum: "), ("extra", "^Invalid data length: "),
        ("other", "^Invalid data: "), ("short", "^Data length underrrun: ")])
    def test_bad_replies(self, master, fake, kind, message):
        fake.fault(kind)
        stat = master._getStat(-1)
        count = stat.sendReceiveDuration.count
        with pytest.raises(P.CommException, match=message):
            master._readGom(b"\x01\x00\x42", stat)
        assert stat.sendReceiveDuration.count == count + 1
        assert master._readGom(b"\x01\x00\x42") == bytes([4, 3, 2, 1])

    @pytest.mark.parametrize("kind, how, message", [
        ("length", {"length": 0, "split": 7}, "^Invalid checksum: "),  # judged from 7 bytes
        ("split", {"at": 3, "gap": 0.4}, "^Data length underrrun: "),  # the rest too late
    ])
    def test_rest_of_a_broken_reply_never_reaches_the_next(self, master, fake, kind, how,
                                                            message):
        """The rest of a reply that was no whole frame, coming only after the next request
        was sent, is dropped by the next exchange ahead of its reply."""
        fake.fault(kind, **how)
        with pytest.raises(P.CommException, match=message):
            master._readGom(b"\x01\x00\x42")
        assert master._readGom(b"\x03\x00\x06") == b"TBEN-S2-4IOL\x00\x00"
        assert master._readGom(b"\x01\x00\x42") == bytes([4, 3, 2, 1])

    def test_closed_connection_is_made_anew(self, master, fake, setting):
        fake.fault("close")
        assert master._readGom(b"\x01\x00\x42") == bytes([4, 3, 2, 1])
        assert fake.peer.connections == 2

    def test_index_access_reply_type(self, master, fake):
        fake.fault("other")    # 0x49 to an index access
        with pytest.raises(P.CommException, match="^Invalid data: "):
            master._readIdx(0x25)

    def test_time_of_a_failed_exchange(self, master, fake, clock):
        fake.fault("crc")
        clock.advance(10)
        before = clock.now
        with pytest.raises(P.CommException):
            master._readGom(b"\x01\x00\x42")
        assert master.lastConnTime == before


def base_flag(master):
    return master.baseDrv._hasConnErr.get(master.address)


class TestCommands:
    def test_command_names(self, master):
        assert set(master.commands.getNames()) == {"configNames", "discoveryBlink",
                                                   "getDiagnostics", "getStatistics"}
        assert master.commands.has("getStatistics") and master.commands._master is master

    def test_statistics(self, master, fake):
        data = bytearray(69)
        data[0], data[24], data[64], data[68] = 1, 0xFF, 4, 5
        fake.statistics[1] = bytes(data)
        record = master.commands.getStatistics(1)
        assert list(record)[:2] == ["Number of sent frames", "Number of reaceived valid frames"]
        assert record["Number of sent frames"] == 1 and len(record) == 13
        assert sum(v for k, v in record.items() if k.startswith(("Number", "Seconds"))) == 1
        assert record["Status DataLink"] == "operate (0x04)"
        assert record["Status DataStorage"] == "fault (0x05)"
        assert fake.requests[-1] == (0x47, b"\x0d\x00\x3c", 1, b"")
        everything = master.commands.getStatistics()
        assert len(everything) == 4 and everything[1] == record

    def test_statistics_of_a_short_payload(self, master, fake):
        fake.statistics[0] = bytes(68)
        with pytest.raises(IndexError):
            master.commands.getStatistics(0)

    @pytest.mark.parametrize("code, preop", [(3, True), (4, False)])
    def test_preoperate_state(self, master, fake, code, preop):
        fake.statistics[2] = bytes(64) + bytes([code]) + bytes(4)
        assert master._readStatisticsStatusPreop(2) is preop
        assert master._readStatisticsStatusDataLink(2) == code

    def test_unknown_status_codes(self):
        assert M.TurckMasterCommands._statusValue({0: "idle"}, 9) == "unknown (0x09)"

    @pytest.mark.parametrize("payload, flags", [(b"\x48\x61", [True] * 5), (b"\x00\x00", [False] * 5)])
    def test_diagnostics(self, master, fake, payload, flags):
        fake.diagnostics[3] = payload
        record = master.commands.getDiagnostics(3)
        assert list(record) == ["No device", "Invalid PD in", "Error DS", "Wrong cycle time",
                                "Wrong device"]
        assert list(record.values()) == flags
        iodd = type("Iodd", (), {"port": ("x", 3)})()
        assert master.isWrongDevice(iodd) is flags[4]

    @pytest.mark.parametrize("name, written", [
        ("Halle 7", b"Halle 7\x00"), ({"NAME": "äb"}, "äb".encode() + b"\x00"),
        ({"name": "x"}, b"x\x00")])
    def test_name_written(self, master, fake, name, written):
        assert master.commands.configNames(name) is None
        assert fake.requests[-1] == (0x48, b"\x01\x00\x2d", 0, written)

    @pytest.mark.parametrize("name", [None, "", {}])
    def test_name_read(self, master, name):
        assert master.commands.configNames(name) == {"Name": "turck-1"}

    def test_name_found_by_a_key_that_empties_the_dictionary(self):
        # The value found stays the walk's own while the caller's dictionary changes.
        code = """
            import json, os, sys
            sys.path.insert(0, os.environ["TESTS"])
            import pytest
            from velmora.base import _Korrin as K
            from helpers.masters import MasterSetting
            from helpers.net import loopback_bind
            from helpers.turck import BASE_OPTIONS, FAMILY, MASTER_OPTIONS, TurckMaster
            from helpers.turck import worker_address
            with pytest.MonkeyPatch.context() as mp, TurckMaster() as fake:
                loopback_bind(mp, worker_address())
                MasterSetting(mp, families=(FAMILY,))
                base = K.TurckIpBaseDriver(None, dict(BASE_OPTIONS))
                options = {FAMILY: {**MASTER_OPTIONS[FAMILY], "tcpTimeout": 5.0}}
                master = base.getMaster(fake.host, options, connect=True)
                class Key(str):
                    def lower(self):
                        name.clear()
                        return "name"
                name = {Key("Name"): "".join(["Hal", "le"])}
                master.commands.configNames(name)
                print(json.dumps(fake.requests[-1][3].decode("latin-1")))
                master.disconnect(force=True)
                base.close()
        """
        env = {"PYTHONMALLOC": "debug", "TESTS": str(pathlib.Path(__file__).parents[2])}
        assert run_child(code, env=env) == "Halle\x00"

    def test_name_missing_in_a_dictionary(self, master, fake):
        fake.requests.clear()
        with pytest.raises(KeyError):
            master.commands.configNames({"label": "x"})
        assert fake.requests == []


class TestText:
    def test_json(self, master, fake):
        text = json.loads(repr(master))["IoddMasterDriver"]
        assert list(text) == ["address", "driverInfo", "masterInfo", "portInfo", "connected"]
        assert text["portInfo"] == ["OPERATE"] * 4 and text["connected"] is True
        assert text["masterInfo"]["Product Name"] == "TBEN-S2-4IOL"
        assert repr(master).startswith('{\n    "IoddMasterDriver": {')

    def test_held_lock_reads_nothing(self, master, fake):
        master._masterInfo = None
        fake.requests.clear()
        with master._threadLock:
            text = json.loads(repr(master))
        assert text["IoddMasterDriver"]["masterInfo"] == "undefined" and fake.requests == []

    def test_invalid(self, master):
        master.baseDrv.close()
        assert json.loads(repr(master)) == {"IoddMasterDriver": "invalid"}


class TestClassQueries:
    def test_types_and_name(self):
        assert M.driverName() == "Turck-IP"
        assert M.getBaseDriverType() is K.TurckIpBaseDriver and M.getDriverType() is K.TurckIp

    def test_data_storage_refused(self, master, fake):
        fake.requests.clear()
        for call in (lambda: master.getDataStorage(0), lambda: master.dataStorageCommand(0, 1),
                     lambda: master.setDataStorage(0, 1, 2, 3, [], b"", b""),
                     lambda: master.getStatusPdInvalid(0)):
            with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
                call()
        assert fake.requests == []

    def test_reply_frame_helper_matches_the_codec(self):
        assert K.TurckIpBaseDriver._decodeTcp(0x47, reply_frame(0x47, b"x")) == b"x"
