"""Turck process data and digital I/O through the two images and the per-port objects,
multi-data access and software streaming."""

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.streaming import TimerClock

F = KB.MultiDataFunc
CAP = K.IoddMasterDriver.MultiDataCapabilities
OUT = b"\x38\x10\x44"
IN = b"\x37\x10\x44"


def image_writes(fake):
    return [r.data for r in fake.requests if r.gom == OUT and r.code == 0x48]


def image_reads(fake, gom):
    return [r for r in fake.requests if r.gom == gom and r.code == 0x47]


@pytest.fixture
def lengths(master):
    master.pdInLen[:] = [2, 2, 2, 2]
    return master


class TestInputs:
    def test_digital_bits(self, master, fake):
        fake.inputs[0] = 0b0010_0000
        assert master.readDigitalInput(2, None) == 1 and master.readSioInput(2, None) == 0
        fake.inputs[0] = 0b1000_0100
        assert master.readDigitalInput([3, 1], None) == [0, 1]
        assert master.readSioInput([3, 1], None) == [1, 0]
        assert master.readSioInput(None, None) == [0, 1, 0, 0]

    def test_repeated_ports_keep_defaults(self, master, fake, lengths):
        fake.inputs[0] = 0xFF
        pdin, sin, din = master.readAllPDin([1, 1], None, [1, 1])
        assert (sin, din) == ([1, 0], [1, 0]) and pdin[1] == bytearray()

    def test_process_data_of_several_ports_in_one_read(self, master, fake, lengths):
        fake.inputs[4 + 32: 4 + 35] = b"\x0a\x0b\x0c"
        fake.inputs[4 + 96: 4 + 98] = b"\x01\x02"
        fake.requests.clear()
        data = master.readProcessData([3, 1], None)       # in ascending port order
        assert data == [bytearray(b"\x0a\x0b"), bytearray(b"\x01\x02")]
        assert len(image_reads(fake, IN)) == 1 and len(fake.requests) == 1

    def test_unknown_length_reads_page_1(self, master, fake):
        fake.inputs[4:36] = bytes(range(32))
        assert master.readAllPDin([0, 1], None, [0])[0][0] == bytearray(b"\x00\x01")
        assert master.pdInLen[0] == 2
        fake.devices[1].vid = 0
        assert len(master.readAllPDin([0, 1], None, [1])[0][1]) == 32

    def test_single_port_objects(self, master, fake):
        fake.portData[2] = b"\x99\x01\x02"
        fake.requests.clear()
        assert master.readProcessData(2, None) == bytearray(b"\x01\x02")
        assert master.readProcessData([2], None) == [bytearray(b"\x01\x02")]
        assert fake.requests[0] == (0x47, b"\x07\x00\x3c", 2, b"")
        stat = master._getStat(2).sendReceiveDuration
        assert stat.count >= 2

    def test_inactive_port_is_not_asked(self, master, fake):
        master._portModes[0] = K.IoddMasterDriver.Mode.INACTIVE
        fake.requests.clear()
        assert master.readProcessData(0, None) == bytearray() and fake.requests == []

    def test_output_read_back_per_port(self, master, fake):
        fake.outputs[2 + 32: 2 + 36] = b"\x02\x01\x00\x03"
        assert master.getWriteProcessData([1, 2], None) == [bytearray(b"\x01\x02"),
                                                            bytearray(b"\x00\x00")]


class TestOutputs:
    def test_process_data_of_one_port(self, master, fake, clock):
        fake.outputs[0] = 0b0101
        fake.outputs[2:34] = b"\x11" * 32
        fake.requests.clear()
        assert master.writeProcessData(1, b"\x01\x02\x03", None) == 0
        written = image_writes(fake)[0]
        assert written[:2] == b"\x05\x00" and written[2:34] == b"\x11" * 32
        assert written[34:66] == b"\x02\x01\x00\x03" + bytes(28)
        assert len(written) == 2 + 32 * 4 and len(image_reads(fake, OUT)) == 1
        assert master._outputCache == written and 0.01 in clock.sleeps
        master.writeProcessData(0, b"", None)
        assert image_writes(fake)[1][2:34] == bytes(32) and len(image_reads(fake, OUT)) == 1

    def test_digital_outputs(self, master, fake):
        fake.outputs[0] = 0b0000_0001
        master.writeDigitalOutput(1, True, None)
        assert image_writes(fake)[-1][0] == 0b0000_1001
        master.writeSioOutput([0, 1], [1], None)
        assert image_writes(fake)[-1][0] == 0b0000_1101
        assert master.getWriteDigitalOutput(None, None) == [0, 1, 0, 0]
        assert master.getWriteSioOutput(1, None) == 1

    def test_result_from_the_reply(self, master, fake):
        assert master.writeDigitalOutput(0, 1, None) == 0
        fake.outputReply = b"\x01"
        assert master.writeDigitalOutput(0, 1, None) == 1

    def test_read_back_refreshes_the_cache(self, master, fake):
        master.writeDigitalOutput(0, True, None)
        fake.outputs[0] = 0b1000_0000        # another client
        assert master.getWriteDigitalOutput(3, None) == 1
        master.writeDigitalOutput(0, True, None)
        assert image_writes(fake)[-1][0] == 0b1000_0010

    def test_too_long_value_is_refused(self, master, fake):
        fake.requests.clear()
        with pytest.raises(P.DriverException,
                           match=r"^Process data out too long for port 2: 33 bytes \(max\. 32\)$"):
            master.writeProcessData(2, bytes(33), None)
        assert fake.requests == [] and master._outputCache is None

    def test_digital_output_beyond_port_3(self, base, fake, clock):
        fake.block = bytearray(6 + 16 * 8)
        fake.outputs = bytearray(2 + 32 * 8)
        master = base.getMaster(fake.host, {"Turck-IP": {"eventCheckPeriod": 0,
                                                         "activatePorts": "off"}}, connect=True)
        try:
            master.writeDigitalOutput(1, True, None)
            cache = master._outputCache
            fake.requests.clear()
            with pytest.raises(OverflowError):
                master.writeDigitalOutput(4, True, None)
            assert image_writes(fake) == [] and master._outputCache is cache
            master.writeDigitalOutput(4, False, None)
            assert image_writes(fake)[-1][0] == 0b1000
        finally:
            master.disconnect(force=True)

    def test_transfer(self, master, fake, lengths):
        fake.portData[0] = b"\x00\x05\x06"
        assert master.transferProcessData(0, b"\x01", None) == bytearray(b"\x05\x06")
        assert image_writes(fake)[-1][2:4] == b"\x00\x01"


class TestMultiData:
    def test_capabilities(self):
        assert K.TurckIpMasterDriver.multiDataCapabilities() == (
            CAP.READ_PROCESSDATA, CAP.READ_DIGITAL_INPUT, CAP.WRITE_PROCESSDATA,
            CAP.WRITE_DIGITAL_OUTPUT, CAP.MULTI_PORT)

    def test_prepare(self, master, fake):
        data, coll = master.prepareMultiData(F.READ_PROCESS_DATA, None, [0, 2])
        assert data == [] and coll == ({0, 2}, set(), set())
        assert master.pdInLen[0] == 2 and master.pdInLen[1] is None
        assert master.prepareMultiData(F.READ_DIGITAL_INPUT, coll, 1)[1] is coll
        assert coll[2] == {1}
        for func in (F.READ, F.WRITE):
            with pytest.raises(P.DriverException,
                               match="^Function not supported for multi data by this master$"):
                master.prepareMultiData(func, coll, 0)

    def test_read(self, master, fake, lengths):
        for p in range(4):
            fake.inputs[4 + 32 * p: 6 + 32 * p] = bytes([p, p])
        fake.inputs[0] = 0b1000_1000
        _, coll = master.prepareMultiData(F.READ_PROCESS_DATA, None, [0, 2])
        master.prepareMultiData(F.READ_PROCESS_DATA, coll, [1])
        master.prepareMultiData(F.READ_DIGITAL_INPUT, coll, None)
        items = [(F.READ_PROCESS_DATA, [], [0, 2]), (F.READ_PROCESS_DATA, [], [1]),
                 (F.READ_DIGITAL_INPUT, [], None)]
        fake.requests.clear()
        result = master.readMultiData(items, coll)
        assert result == {"processData": [[b"\x00\x00", b"\x02\x02"], [b"\x01\x01"]],
                          "digitalInput": [0, 1, 0, 1]}
        assert len(fake.requests) == 1
        assert master.readMultiData(items[:1], coll) == {"processData": [b"\x00\x00",
                                                                         b"\x02\x02"]}
        assert master.readMultiData([(F.READ_PROCESS_DATA, [], 3)], coll) == {"processData": [b""]}

    def test_device_items(self, master, fake, lengths):
        class Device:
            port = ("m", 1)

            def _readProcessData(self, data):
                return ("decoded", data)
        fake.inputs[4 + 32: 6 + 32] = b"\x07\x08"
        _, coll = master.prepareMultiData(F.READ_PROCESS_DATA | F.DEVICE, None, Device())
        assert master.readMultiData([(F.READ_PROCESS_DATA | F.DEVICE, [], Device())], coll) == {
            "processData": ("decoded", [b"\x07\x08"])}
        raw = F.READ_PROCESS_DATA | F.DEVICE | F.RAW
        assert master.readMultiData([(raw, [], Device())], coll) == {"processData": [b"\x07\x08"]}

    def test_other_items_are_refused(self, master):
        _, coll = master.prepareMultiData(F.READ_PROCESS_DATA, None, 0)
        with pytest.raises(P.NotImplementedYet):
            master.readMultiData([(F.READ_PROCESS_DATA, [], 0), (F.READ, [], 0)], coll)
        with pytest.raises(P.NotImplementedYet):
            master.writeMultiData([(F.READ, [], 0)], coll, {}, 0)

    def test_write_one_image(self, master, fake):
        _, coll = master.prepareMultiData(F.WRITE_PROCESS_DATA, None, [3])
        master.prepareMultiData(F.WRITE_PROCESS_DATA, coll, [1])
        master.prepareMultiData(F.READ_PROCESS_DATA, coll, [0])
        master.prepareMultiData(F.WRITE_DIGITAL_OUTPUT, coll, [2])
        items = [(F.WRITE_PROCESS_DATA, [], [3]), (F.WRITE_PROCESS_DATA, [], [1]),
                 (F.WRITE_DIGITAL_OUTPUT, [], [2])]
        fake.outputs[2:4] = b"\x55\x55"
        fake.requests.clear()
        result = master.writeMultiData(items, coll, {"processData": [b"\x03", b"\x01"],
                                                     "digitalOutput": True}, 0)
        assert result == {"processData": [0, 0], "digitalOutput": 0}
        written = image_writes(fake)
        assert len(written) == 1
        image = written[0]
        assert image[0] == 0b0010_0000
        assert image[2:4] == b"\x55\x55"                 # port 0 (a read item) untouched
        assert image[34:36] == b"\x00\x01" and image[98:100] == b"\x00\x03"

    def test_write_device_item(self, master, fake):
        class Device:
            port = ("m", 2)
            selected = None

            def getProcessDataSelection(self):
                return self.selected

            def selectProcessData(self):
                self.selected = "all"

            def _parseProcessDataOut(self, value):
                return bytes([value])
        dev = Device()
        values = [9]
        func = F.WRITE_PROCESS_DATA | F.DEVICE
        _, coll = master.prepareMultiData(func, None, dev)
        master.writeMultiData([(func, [], dev)], coll, {"processData": values}, 0)
        assert values == [b"\x09"] and dev.selected == "all"
        assert image_writes(fake)[-1][66:68] == b"\x00\x09"


class TestStreaming:
    @pytest.mark.parametrize("system, minimum", [("Linux", 1), ("Darwin", 1), ("Windows", 50)])
    def test_spec(self, master, monkeypatch, system, minimum):
        monkeypatch.setattr(K.platform, "system", lambda: system)
        assert master.getStreamingSpec() == (2147483647, 1, -1, minimum)

    @pytest.mark.parametrize("ms, timed, result", [(100, None, (-1, 100.0)),
                                                   (12.34, None, (-1, 12.3)),
                                                   (60000, True, (-1, 60000.0))])
    def test_software_sampling(self, master, ms, timed, result):
        code, sample = master.streamProcessDataStartCmd(0, ms, timed)
        assert (code, sample) == (result[0], pytest.approx(result[1]))

    @pytest.mark.parametrize("ms, timed, message", [
        (60000.1, True, "^Too high sample time"), (0.5, True, "^Too low sample time"),
        (10, False, "^Hardware streaming not available: "),
        (0.5, None, "^Hardware streaming not available: ")])
    def test_refused(self, master, ms, timed, message):
        with pytest.raises(P.DriverException, match=message):
            master.streamProcessDataStartCmd(0, ms, timed)

    def test_windows_minimum(self, master, monkeypatch):
        monkeypatch.setattr(K.platform, "system", lambda: "Windows")
        with pytest.raises(P.DriverException, match="^Too low sample time"):
            master.streamProcessDataStartCmd(0, 49.99, True)
        with pytest.raises(P.NotSupportedError, match="^Hardware streaming not available: "):
            master.streamProcessDataStartCmd(0, 10, None)

    def test_stream_at_12_3_ms(self, master, fake, setting, tmp_path, monkeypatch):
        clock = TimerClock().install(monkeypatch)
        fake.portData[1] = b"\x00\x0a\x0b"
        fake.requests.clear()
        master.streamProcessDataStart(1, str(tmp_path / "pd.csv"), 12.34)
        clock.sleep(0.05)
        master.streamProcessDataStop()
        assert ("warning", "Stream process data sample time set to 12.3 ms (requested: 12.34 ms)"
                ) in setting.logger.records
        reads = [r for r in fake.requests if r.gom == b"\x07\x00\x3c" and r.port == 1]
        assert len(reads) >= 3 and "0A 0B" in (tmp_path / "pd.csv").read_text()

    def test_hooks_refuse(self, master):
        for call in (lambda: master.parseStreamProcessDataCmd(b"", True),
                     master.streamProcessDataStopCmd):
            with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
                call()
