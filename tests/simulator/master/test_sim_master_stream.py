"""The simulated master core: generated process-data stream, port status, data-storage records."""

import queue

import pytest

from helpers.simulation import SimLab
from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

DS = K.IoddMasterDriver.DataStorageCfg


@pytest.fixture
def lab(monkeypatch):
    lab = SimLab(monkeypatch, options={"eventCheckPeriod": 0}, clock=True)
    lab.master.connect()
    yield lab
    lab.close()


@pytest.fixture
def core(lab):
    return lab.master.core


def generators(lab):
    return [t for t in lab.clock.timers if t.name.startswith("SimPdStream")]


class TestStreamStart:
    def test_spec(self, core):
        spec = core.getStreamingSpec()
        assert spec == (1, 10, 2550, 0.5) and type(spec[0]) is int

    @pytest.mark.parametrize("ms, answer, interval", [
        (100, (0, 100), 0.1), (100.7, (0, 100), 0.1), (10, (0, 10), 0.01),
        (2550, (0, 2550), 2.55)])
    def test_hardware_stream(self, lab, core, ms, answer, interval):
        assert core.streamProcessDataStartCmd(0, ms) == answer
        (timer,) = generators(lab)
        assert timer.name == "SimPdStream ('sim', 0)" and timer.interval == interval
        assert timer.started and core._pdPort == 0 and core._pdStreamTimer is timer
        assert timer.logger is lab.logger

    @pytest.mark.parametrize("ms, answer", [(5, (-1, 5.0)), (3000, (-1, 3000.0))])
    def test_timed_reading_starts_nothing(self, lab, core, ms, answer):
        assert core.streamProcessDataStartCmd(0, ms) == answer
        assert generators(lab) == [] and core._pdStreamTimer is None

    @pytest.mark.parametrize("ms, timed, text", [
        (5, False, r"^Too low sample time \(min. is 10 ms, hw=True\): sim$"),
        (3000, False, r"^Too high sample time \(max. is 2550 ms, hw=True\): sim$"),
        (0.3, None, r"^Too low sample time \(min. is 10 ms, hw=True\): sim$"),
    ])
    def test_limits(self, core, ms, timed, text):
        with pytest.raises(P.DriverException, match=text):
            core.streamProcessDataStartCmd(0, ms, timed)

    def test_refusals(self, core):
        assert core.streamProcessDataStartCmd(0, 0) == (1, 0)
        assert core.streamProcessDataStartCmd(0, -5) == (1, 0)
        core.streamProcessDataStartCmd(0, 100)
        assert core.streamProcessDataStartCmd(3, 100) == (2, 0)

    def test_without_api_object_no_generator_is_made(self, lab, core, monkeypatch):
        with monkeypatch.context() as m:
            m.setattr(P.CommonDriverManager, "iodd", None)
            with pytest.raises(AttributeError, match="_logger"):
                core.streamProcessDataStartCmd(1, 20)
        assert core._pdPort == 1 and core._pdStreamData.empty()
        assert core._pdStreamTimer is None and generators(lab) == []
        assert core.streamProcessDataStartCmd(2, 20) == (0, 20)    # not refused later
        assert core._pdPort == 2 and generators(lab)[0].logger is lab.logger


class TestStreamData:
    def test_samples_then_end_marker(self, lab, core):
        dev = lab.device(0)
        dev.setReadProcessData([b"\x01" * 4, b"\x02" * 4, b"\x03" * 4])
        core.streamProcessDataStartCmd(0, 100)
        lab.clock.sleep(0.35)
        core.streamProcessDataStopCmd()
        assert core._pdStreamTimer is None and core._pdPort is None
        assert not generators(lab)[0].is_alive()
        samples = [core.parseStreamProcessDataCmd(None, True) for _ in range(5)]
        assert samples == [bytearray(b"\x01" * 4), bytearray(b"\x02" * 4),
                           bytearray(b"\x03" * 4), None, None]

    def test_empty_port_streams_its_default(self, lab, core):
        core.streamProcessDataStartCmd(2, 10)
        lab.clock.sleep(0.02)
        assert core.parseStreamProcessDataCmd(None, False) == bytearray(1)

    def test_empty_queue_without_finish(self, core):
        core.streamProcessDataStartCmd(0, 100)
        with pytest.raises(queue.Empty):
            core.parseStreamProcessDataCmd(None, False)

    def test_failing_read_ends_the_stream_cleanly(self, lab, core):
        lab.device(0)
        core.streamProcessDataStartCmd(0, 100)
        lab.clock.sleep(0.1)
        lab.master.core._valid = False          # the master was removed meanwhile
        lab.clock.sleep(0.3)
        (timer,) = generators(lab)
        assert timer.runs == 2 and not timer.is_alive() and timer.died is None
        assert [core.parseStreamProcessDataCmd(None, True) for _ in range(3)] == [
            bytearray(4), None, None]
        assert lab.logger.lines("error") == [
            "sim: simulated process data stream ended: Simulation master instance is invalid"]
        core._valid = True
        core.streamProcessDataStopCmd()
        assert core._pdStreamTimer is None

    def test_stop_without_stream_checks_validity_only(self, core):
        core.streamProcessDataStopCmd()
        core._valid = False
        with pytest.raises(P.DriverException, match="^Simulation master instance is invalid$"):
            core.streamProcessDataStopCmd()


@pytest.mark.parametrize("timed", [True, False])
def test_one_timeline_for_table_file_and_callback(lab, tmp_path, timed):
    # Hardware: a sample every 100 ms, drained two at a time (the stream
    # timer's period is 200 ms); timed: one read every 100 ms.
    path = tmp_path / "level.csv"
    times = []
    master = lab.master
    master.streamProcessDataStart(1, str(path), 100, timedSampling=timed, format="%H:%M:%S.%f",
                                  callback=lambda index, time, values: times.extend(time))
    for _ in range(6):
        lab.clock.sleep(0.1)
    stamps = [row[0] for row in master.streamProcessDataStop().rows]
    after = [round((s - master._pdInitialTime).total_seconds() * 1000, 3) for s in stamps]
    assert after == pytest.approx([100, 200, 300, 400, 500, 600], abs=0.01)
    assert times == stamps
    lines = path.read_text(encoding="utf-8").splitlines()[1:]
    assert [line.split("\t")[0] for line in lines] == [s.strftime("%H:%M:%S.%f") for s in stamps]


class TestStatus:
    def test_event_available(self, lab):
        master = lab.new_master("two", numPorts=2)
        assert master.core.getStatusEventAvailable() == [False, False]
        master.core.evPdOutStatus[1][0] = True
        assert master.core.getStatusEventAvailable(1) is True
        with pytest.raises(IndexError):
            master.core.getStatusEventAvailable(2)

    def test_process_data_invalid(self, lab, core):
        assert core.getStatusPdInvalid(0) is True and core.getStatusPdInvalid(9) is True
        dev = lab.device(1)
        dev.connect()
        dev.setReadProcessData(b"\x00" * 4, invalid=False)
        assert core.getStatusPdInvalid(1) is True    # nothing read yet
        core.readProcessData(1, None)
        assert core.getStatusPdInvalid(1) is False

    def test_events_are_read_by_the_master_driver(self, core):
        with pytest.raises(P.NotSupportedBySimDeviceException,
                           match="^Function not supported by simulation device$"):
            core.readEvent()


class TestDataStorageRecords:
    def test_empty_record(self, core):
        first, second = core.getDataStorage(0), core.getDataStorage(0)
        assert first == (0, 0, 0, [], {}, 0)
        assert first[3] is not second[3] and first[4] is not second[4]

    def test_stored_record(self, core):
        index, data = [(0x40, 0)], {0x40: {0: b"\x01\xf4"}}
        core.setDataStorage(1, 5, 6, 77, index, data, 0)
        record = core.getDataStorage(1)
        assert record == (5, 6, 77, index, data, 0) and record[3] is index and record[4] is data

    @pytest.mark.parametrize("cfg, stored, enabled, invalid", [
        (DS.DISABLED, False, False, False), (DS.ENABLED, False, True, False),
        (DS.UPLOAD, False, True, True), (DS.UPLOAD_DOWNLOAD, False, True, True),
        (DS.DOWNLOAD, True, True, False),
    ])
    def test_configuration_questions(self, lab, core, cfg, stored, enabled, invalid):
        lab.master.setPortConfig(0, dsCfg=cfg)
        if stored:
            core.setDataStorage(0, 1, 2, 3, [], {}, 0)
        assert core._getDsConfig(0.9) is cfg
        assert core._isDsEnabled(0) is enabled
        assert core._isDsInvalid(cfg, 0) is invalid

    def test_invalid_core(self, core):
        core._valid = False
        for access in (lambda: core.getDataStorage(0),
                       lambda: core.setDataStorage(0, 1, 2, 3, [], {}, 0)):
            with pytest.raises(P.DriverException, match="instance is invalid"):
                access()
