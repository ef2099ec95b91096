"""Iq2MasterDriver: ISDU access, the identification read-out, multi-data refusals,
process data and SIO values, data storage, streaming and events."""

import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.iq2 import Iq2Api, confirm, make_page1
from helpers.streaming import TimerClock

M = K.Iq2MasterDriver
Mode = KB.IoddMasterDriver.Mode
DsCmd = KB.IoddMasterDriver.DataStorageCmd
EventType, EventMode, EventSource = KB.Korrin.EventType, KB.Korrin.EventMode, KB.Korrin.EventSource


def sent(engine):
    return [(c, d) for _, c, d in engine.requests]


class Iodd:
    def _getErrorText(self, code):
        return f"text of 0x{code:04X}"


class TestIsdu:
    def test_read(self, master, engine, clock):
        engine.device[(16, 0)] = b"ABC"
        engine.isduPolls = 2
        assert master.read(0, 16) == b"ABC"
        assert sent(engine) == [(38, b"\x00\x10\x00"), (34, b""), (34, b""), (34, b""), (39, b"")]
        assert [s for s in clock.sleeps if s != 0.01] == [0.001, 0.001]

    def test_write(self, master, engine):
        assert master.write(0, 2, 0, b"\x05", None) == 0
        assert sent(engine) == [(36, b"\x00\x02\x00\x05"), (34, b""), (34, b""), (37, b"")]
        assert engine.device[(2, 0)] == b"\x05"

    @pytest.mark.parametrize("index, sub, data", [(65535, 255, b"\xff\xff\xff"), (0, 0, b"\0\0\0")])
    def test_address_bytes(self, master, engine, index, sub, data):
        engine.device[(index, sub)] = b""
        assert master.read(0, index, sub) == b""        # a result of the one byte 00
        assert engine.requests[0][2] == data

    @pytest.mark.parametrize("index, sub", [(65536, 0), (-1, 0), (0, 256), (0, -1)])
    def test_address_out_of_range(self, master, engine, index, sub):
        with pytest.raises(ValueError):
            master.read(0, index, sub)
        with pytest.raises(ValueError):
            master.write(0, index, sub, b"\x01", None)
        assert engine.requests == []

    @pytest.mark.parametrize("result, code", [(b"\x80\x11", 0x8011), (b"\x80\x11\x22", 0x8011),
                                              (b"\x80", 0x80)])
    @pytest.mark.parametrize("iodd, text", [(None, "IO-Link error code 0x{:04X}"),
                                            (Iodd(), "text of 0x{:04X}")])
    def test_device_errors(self, master, engine, result, code, iodd, text):
        engine.script.extend([confirm(38), confirm(34, b"\x05"), confirm(39, result)])
        with pytest.raises(P.IOLinkException) as info:
            master.read(0, 24, iodd=iodd)
        assert info.value.code == code and str(info.value) == text.format(code)

    def test_empty_result(self, master, engine):
        engine.script.extend([confirm(38), confirm(34, b"\x05"), confirm(39)])
        with pytest.raises(P.DriverException, match="^IQI telegram response too short$"):
            master.read(0, 24)

    def test_failure_on_a_poll_ends_the_access(self, master, engine):
        engine.errors[34] = 0x1601
        with pytest.raises(P.DriverException, match="0x1601"):
            master.read(0, 16)
        assert engine.commands() == [38, 34]

    def test_statistics_view(self, master, engine):
        own = master._getStat(0)
        count = own.receiveDuration.count
        master.read(0, 0)
        assert own.receiveDuration.count == count + 4     # request, two polls, result
        other = master._getStat(-1)
        count = other.receiveDuration.count
        master.read(0, 0, stat=other)
        assert other.receiveDuration.count == count + 4

    def test_held_from_request_to_result(self, master, engine):
        """Two threads: each access gets its own result (one access is one unit)."""
        engine.device.update({(16, 0): b"first", (17, 0): b"second"})
        engine.isduPolls = 3
        results, errors = {}, []

        def reader(index):
            try:
                for _ in range(10):
                    results.setdefault(index, set()).add(master.read(0, index))
            except Exception as e:          # noqa: BLE001 - reported below
                errors.append(e)
        threads = [threading.Thread(target=reader, args=(i,)) for i in (16, 17)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(20)
        assert errors == [] and results == {16: {b"first"}, 17: {b"second"}}
        order = engine.commands()
        starts = [i for i, c in enumerate(order) if c in (38, 39)]
        assert all(order[a] == 38 and order[b] == 39 for a, b in zip(starts[::2], starts[1::2]))

    def test_caller_holds_the_lock(self, master, engine):
        with master._threadLock:
            assert master.read(0, 0, noLock=True) == make_page1()

    @pytest.mark.parametrize("iodd, text", [(None, "IO-Link error code 0x1100"),
                                            (Iodd(), "text of 0x1100")])
    def test_master_that_stays_busy(self, master, engine, clock, iodd, text):
        engine.isduPolls = 10 ** 6
        master._isduTimeout = 0.05
        with pytest.raises(P.IOLinkException) as info:
            master.write(0, 2, 0, b"\x05", None, iodd)
        assert info.value.code == 0x1100 and str(info.value) == text
        polls = engine.commands().count(34)
        assert polls > 1 and 37 not in engine.commands()
        assert [s for s in clock.sleeps if s != 0.01] == [0.001] * (polls - 1)
        assert not master._threadLock.locked()


class TestDeviceInfo:
    @pytest.fixture
    def ident(self, master, engine):
        engine.device.update({(16 + i, 0): f"value {16 + i}".encode() for i in range(9)})
        return engine

    def test_one_record(self, master, ident, setting):
        info = master.getDeviceInfo()
        assert info["vendorName"] == "value 16" and len(info) == 9
        assert master.getDeviceInfo(0) == info
        assert master.getDeviceInfo([0]) == [info]
        assert setting.logger.lines("rw")[:2] == ["reading index 16", "reading index 17"]

    @pytest.mark.parametrize("state", [0, 1, 2, 6, 7])
    def test_port_not_in_io_link(self, master, ident, state):
        ident.state = state
        assert master.getDeviceInfo() == {}
        assert ident.commands() == [34]

    @pytest.mark.parametrize("failing, keys", [
        ({16}, []),
        ({18}, ["vendorName", "vendorText"]),
        ({17}, ["vendorName", "vendorText", "productName", "productId", "productText",
                "serialNumber", "hardwareRevision", "firmwareRevision", "applicationSpecificTag"]),
    ])
    def test_failing_reads(self, master, ident, setting, failing, keys):
        for index in failing:
            ident.deviceErrors[(index, 0)] = 0x8011
        info = master.getDeviceInfo()
        assert list(info) == keys
        if 17 in failing:
            assert info["vendorText"] is None
        line = setting.logger.lines("debug")[-1]
        assert line.startswith(f"{master.address}, port 0: read device info index {min(failing)}: ")
        if failing == {18}:
            assert 19 not in [d[1] for _, c, d in ident.requests if c == 38]

    def test_texts(self, master, ident):
        ident.device[(21, 0)] = b"1\x002\x00\x00"
        ident.device[(22, 0)] = b"\xff\xfe"
        info = master.getDeviceInfo()
        assert info["serialNumber"] == "12" and info["hardwareRevision"] is None

    def test_all_empty(self, master, ident):
        for index in range(16, 25):
            ident.device[(index, 0)] = b""
        assert master.getDeviceInfo() == {}

    def test_index_choice(self, master, ident, monkeypatch):
        api = Iq2Api(unknown={17})
        monkeypatch.setattr(P.CommonDriverManager, "iodd", api)
        assert master.getDeviceInfo(identIndexes=21) == {"serialNumber": "value 21"}
        info = master.getDeviceInfo(identIndexes=[16, 17, 30])
        assert info == {"vendorName": "value 16"}
        assert 17 not in [int.from_bytes(d[:2], "big") for _, c, d in ident.requests if c == 38]

    def test_own_logger(self, master, ident, setting):
        logger = type(setting.logger)()
        master.getDeviceInfo(logger=logger)
        assert len(logger.lines("rw")) == 9 and setting.logger.lines("rw") == []

    def test_errors_carry_the_api_object_text(self, master, ident, setting):
        ident.deviceErrors[(19, 0)] = 0x8030
        master.getDeviceInfo()
        assert setting.logger.lines("debug")[-1].endswith("device error 0x8030")


class TestMultiData:
    @pytest.mark.parametrize("call", [lambda m: m.readMultiData(None, None),
                                      lambda m: m.prepareMultiData(1, None, 2, 3)])
    def test_not_supported(self, master, call):
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            call(master)

    def test_write_stays_abstract(self, master):
        with pytest.raises(P.NotImplementedAbstract):
            master.writeMultiData(None, None, None, None)


class TestProcessData:
    def test_read(self, master, engine):
        engine.pdIn = b"\x0a\x0b"
        assert master.readProcessData(0, None) == b"\x0a\x0b"
        engine.pdIn = b""
        assert master.readProcessData(0, None) == b""
        assert sent(engine) == [(34, b""), (34, b"")]

    def test_write_waits_for_the_confirmation(self, master, engine):
        engine.pdOutPolls = 3
        assert master.writeProcessData(0, b"\x01\x02", None) == 0
        assert sent(engine) == [(35, b"\x01\x02")] + [(34, b"")] * 4
        assert engine.pdOut == b"\x01\x02"

    def test_write_gives_up_after_200_polls(self, master, engine, clock):
        engine.pdOutPolls = 10 ** 6
        assert master.writeProcessData(0, b"\x01", None) == 0
        assert engine.commands() == [35] + [34] * 200

    def test_transfer_reads_first(self, master, engine):
        engine.pdIn = b"\x07"
        assert master.transferProcessData(0, b"\x09", None) == b"\x07"
        assert engine.commands()[:2] == [34, 35]

    @pytest.mark.parametrize("value, data", [(1, b"\x01"), (True, b"\x01"), (255, b"\xff"),
                                             (b"\x01\x02", b"\x01\x02")])
    def test_sio_output(self, master, engine, value, data):
        assert master.writeSioOutput(0, value, None) == 0
        assert engine.pdOut == data

    @pytest.mark.parametrize("value", [256, -1])
    def test_sio_output_out_of_range(self, master, engine, value):
        with pytest.raises(OverflowError):
            master.writeSioOutput(0, value, None)
        assert engine.requests == []

    def test_sio_input(self, master, engine):
        engine.pdIn = b"\x0a\x0b"
        assert master.readSioInput(0, None) == 10
        engine.pdIn = b""
        with pytest.raises(P.DriverException, match="too short"):
            master.readSioInput(0, None)

    @pytest.mark.parametrize("call", [
        lambda m: m.getWriteProcessData(0, None), lambda m: m.readDigitalInput(0, None),
        lambda m: m.writeDigitalOutput(0, 1, None), lambda m: m.getWriteDigitalOutput(0, None),
        lambda m: m.getWriteSioOutput(0, None), lambda m: m.getDataStorage(0),
        lambda m: m.setDataStorage(0, 1, 2, 3, [], {}, 0), lambda m: m.parseStreamProcessDataCmd(b"", True),
        lambda m: m.streamProcessDataStopCmd()])
    def test_refused_without_traffic(self, master, engine, call):
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            call(master)
        assert engine.requests == []


class TestDataStorage:
    def test_upload_is_a_system_command(self, master, engine):
        assert master.dataStorageCommand(0, DsCmd.UPLOAD) is None
        assert sent(engine) == [(36, b"\x00\x02\x00\x05"), (34, b""), (34, b""), (37, b"")]

    @pytest.mark.parametrize("cmd", [DsCmd.DOWNLOAD, DsCmd.CLEAR])
    def test_other_commands(self, master, engine, cmd):
        with pytest.raises(P.NotSupportedError,
                           match="^Data Storage command not supported by Iq2 masters$"):
            master.dataStorageCommand(0, cmd)
        assert engine.requests == []

    def test_refused_upload(self, master, engine):
        engine.deviceErrors[(2, 0)] = 0x8036
        with pytest.raises(P.IOLinkException) as info:
            master.dataStorageCommand(0, DsCmd.UPLOAD, Iodd())
        assert info.value.code == 0x8036 and str(info.value) == "IO-Link error code 0x8036"


class TestStreaming:
    @pytest.mark.parametrize("system, spec", [("Linux", (2147483647, 1, -1, 1)),
                                              ("Windows", (2147483647, 1, -1, 50))])
    def test_spec(self, master, monkeypatch, system, spec):
        monkeypatch.setattr("platform.system", lambda: system)
        assert master.getStreamingSpec() == spec

    @pytest.mark.parametrize("args, result", [((), (-1, 100.0)), ((1,), (-1, 1.0)),
                                              ((33.33,), (-1, 333 * 0.1)),
                                              ((5000, True), (-1, 5000.0))])
    def test_software_sampling(self, master, engine, args, result):
        assert master.streamProcessDataStartCmd(0, *args) == result
        assert engine.requests == []

    @pytest.mark.parametrize("system, args, text", [
        ("Linux", (0.5,), "Hardware streaming not available: "),
        ("Windows", (20,), "Hardware streaming not available: "),
        ("Linux", (100, False), "Hardware streaming not available: "),
        ("Linux", (60001,), "Too high sample time (max. is ")])
    def test_refusals_of_the_check(self, master, monkeypatch, system, args, text):
        monkeypatch.setattr("platform.system", lambda: system)
        with pytest.raises(P.DriverException) as info:
            master.streamProcessDataStartCmd(0, *args)
        assert str(info.value).startswith(text)

    def test_stream_samples_by_timer(self, setting, ip_base, peer, engine, monkeypatch):
        clock = TimerClock().install(monkeypatch)
        master = ip_base.connect(peer.address, {"IQ2-IP": {"eventCheckPeriod": 0}})
        samples = []
        engine.pdIn = b"\x01\x02"
        master.streamProcessDataStart(0, sampleTimeMs=100, callback=lambda *a: samples.append(a))
        clock.advance(0.35)
        master.streamProcessDataStop()
        assert len(samples) >= 3
        master.disconnect()


class TestEvents:
    def test_nothing_pending(self, master, engine):
        assert master.readEvent() == (None, None, False)
        assert engine.commands() == [34]

    def test_lost_device(self, master, engine, ip_base, clock):
        engine.events.append((0x1800, 0xFC))
        port, event, dio = master.readEvent(0)
        assert (port, dio) == (0, False) and engine.commands() == [34, 40]
        assert event == (0x1800, EventType.ERROR, EventMode.APPEARED, EventSource.MASTER, 1,
                         clock.now, None)
        assert master.getLostDeviceInfo(0) is True
        assert ip_base.events.get(master.address) is None       # not buffered

    def test_device_event_leaves_the_port_state(self, master, engine):
        engine.events.extend([(0x5000, 0x94), bytes([9, 0x50, 0x01, 0xD4, 7, 7])])
        first = master.readEvent()[1]
        second = master.readEvent()[1]
        assert first[:5] == (0x5000, EventType.NOTIFICATION, EventMode.DISAPPEARED,
                             EventSource.DEVICE, 1)
        assert second[0] == 0x5001 and second[4] == 2
        assert master.getLostDeviceInfo(0) is False and master._getWrongDeviceInfo(0) is None

    def test_wrong_device(self, master, engine):
        engine.events.extend([(0x1802, 0xE8), (0x1802, 0xA8)])
        master.readEvent()
        assert master._getWrongDeviceInfo(0) is True
        master.readEvent()
        assert master._getWrongDeviceInfo(0) is False

    def test_parse(self):
        counters = {}
        event, instance, isMaster, port = M._parseRawEvent(b"\x00\x18\x00\xfc", 2, "x", counters)
        assert (instance, isMaster, port, counters) == (4, True, 2, {2: 1})
        M._parseRawEvent(b"\x00\x18\x00\xfc", 3, "x", counters)
        assert counters == {2: 1, 3: 1}
        with pytest.raises(P.DriverException, match="^IQI telegram response too short$"):
            M._parseRawEvent(b"\x00\x18\x00", 2, "x", counters)
        assert counters == {2: 1, 3: 1}

    def test_failures_pass_and_count_nothing(self, master, engine, ip_base):
        engine.events.append((0x1800, 0xFC))
        engine.errors[40] = 0x1701
        with pytest.raises(P.DriverException, match="0x1701"):
            master.readEvent()
        assert ip_base.eventCounters.get(master.address, {}) == {}

    def test_timer_delivers_events(self, setting, ip_base, peer, engine, clock):
        master = ip_base.connect(peer.address, {"IQ2-IP": {"eventCheckPeriod": 0.3}})
        try:
            assert master.eventCheckPeriod == 1.0 and master._eventTimer is not None
            engine.events.extend([(0x1800, 0xFC), (0x5000, 0x94)])
            master._eventTimerCallback()            # one pass, as the timer runs it
            assert [e[0][0] for e in master.getEventCollection(0)] == [0x1800, 0x5000]
            assert master.getLostDeviceInfo(0) is True
            assert engine.commands().count(40) == 2     # each event: status, then command 40
        finally:
            master.disconnect()
