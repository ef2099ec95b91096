"""Process-data streaming on a TMG-USB master: the limits, the start request and its fall-back
to timed sampling, stream frames, the stop, and a stream into a callback while the master is
also read."""

import threading
import time

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.streaming import TimerClock
from helpers.timeouts import bound
from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort, frame
from helpers.tmg_usb import TmgUsbLab

SAMPLES = [b"\x00\x01", b"\x00\x02", b"\x00\x03"]


@pytest.fixture
def lab(monkeypatch):
    lab = TmgUsbLab(monkeypatch, clock=TimerClock())
    yield lab
    lab.close()


@pytest.fixture
def model():
    return TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(
        params={(16, 0): b"ACME"}, pdIn=b"\x00\x00", status=0x09)) for _ in range(4)])


def start(master, *args, **kw):
    with master._threadLock:
        return master.streamProcessDataStartCmd(*args, **kw)


def wait_for_bytes(master, count, seconds=5.0):
    end = time.perf_counter() + bound(seconds)
    while len(master.nextdata) + master.handle.in_waiting < count:
        assert time.perf_counter() < end, "stream frames did not arrive"


class TestLimits:
    @pytest.mark.parametrize("system, timed", [("Linux", 0.5), ("Windows", 50.0)])
    def test_usb(self, master, monkeypatch, system, timed):
        monkeypatch.setattr(K.platform, "system", lambda: system)
        assert master.getStreamingSpec() == (10, 1, 255, timed)


class TestStart:
    def test_hardware_streaming(self, master, model):
        assert start(master, 0, 100) == (0, 100)
        assert model.requests == [bytes.fromhex("0900021E00640000 00")]
        assert master._pdStreamEnd is False

    @pytest.mark.parametrize("sample, timed, result", [(5, None, 5.0), (300, None, 300.0),
                                                       (12, True, 12.0)])
    def test_timed_sampling_sends_nothing(self, master, model, sample, timed, result):
        code, applied = start(master, 0, sample, timedSampling=timed)
        assert code == -1 and applied == pytest.approx(result)
        assert model.requests == []

    def test_hardware_wanted_above_the_limit(self, master):
        with pytest.raises(P.DriverException,
                           match=r"^Too high sample time \(max. is 255 ms, hw=True\)"):
            start(master, 0, 300, timedSampling=False)

    def test_timed_wanted(self, master, model):
        assert start(master, 0, 100, timedSampling=True) == (-1, 100.0)
        assert model.requests == []

    def test_confirmation_without_sample_time(self, master, model):
        model.fault(reply=frame(0x1E, 0, b"\x00"))
        assert start(master, 0, 50) == (0, 50)

    def test_master_applies_its_own_sample_time(self, master, model):
        model.fault(reply=frame(0x1E, 0, b"\x00\x20"))
        assert start(master, 0, 50) == (0, 32)

    @pytest.mark.parametrize("timedSampling, result", [(None, (-1, 100.0)), (False, (5, 100))])
    def test_refused_start(self, master, model, lab, timedSampling, result):
        model.streamStatus = 5
        assert start(master, 0, 100, timedSampling=timedSampling) == result
        if timedSampling is None:
            assert lab.logger.lines("info")[-1] == (
                f"{master.address}: PD streaming failed, switch to timed sampling")


class TestFrames:
    def test_sample(self, master):
        master._pdPort = 1
        assert master.parseStreamProcessDataCmd(frame(0x20, 1, b"\x00\x03\x11\x22\x00"),
                                                False) == b"\x11\x22"
        assert master._status[1] == 0

    def test_other_frame_while_streaming(self, master):
        with pytest.raises(P.DriverException,
                           match="^Failed reading stream data: 06 00 02 1F 00 00$"):
            master.parseStreamProcessDataCmd(frame(0x1F, 0, b"\x00"), False)

    def test_stop_confirmation_ends_the_stream(self, master):
        assert master.parseStreamProcessDataCmd(frame(0x1F, 0), True) is None
        assert master._pdStreamEnd is True

    def test_stop_request(self, master, model):
        master._pdPort = 3
        master.streamProcessDataStopCmd()
        end = time.perf_counter() + bound(5)
        while not model.requests and time.perf_counter() < end:
            pass
        assert model.requests == [bytes.fromhex("0500021F03")]

    def test_busy_master_gives_no_sample(self, master):
        master._pdPort = 0
        with master._threadLock:
            assert master.parseStreamProcessDataCmd(None, False) is None


def test_stream_into_a_callback_while_reading(master, model, lab):
    model.streamSamples = {0: SAMPLES}
    got = []
    master.streamProcessDataStart(0, sampleTimeMs=100, callback=got.append)
    wait_for_bytes(master, 3 * 10)
    assert master.read(0, 16) == b"ACME"          # stream frames met here wait in the queue
    lab.clock.sleep(0.2)
    table = master.streamProcessDataStop()
    values = [row for d in got for row in d["value"]]
    assert values[:3] == SAMPLES
    assert len(table) >= 3
    assert model.requests[-1] == bytes.fromhex("0500021F00")
    assert master._pdStreamEnd is True and master._eventCheckDisabled == 0


def test_timed_sampling_waits_for_an_exchange(master, model, lab):
    """The stream timer's reads of a timed stream go through the master's exchange lock: one
    held by another thread's exchange holds them back, so neither takes the other's reply."""
    got = []
    master.streamProcessDataStart(0, sampleTimeMs=100, timedSampling=True, callback=got.append)
    model.requests.clear()
    held, sent_meanwhile = threading.Event(), []

    def exchange():
        with master._threadLock:
            held.set()
            threading.Event().wait(0.4)
            sent_meanwhile.extend(model.requests)

    other = threading.Thread(target=exchange, daemon=True)
    other.start()
    held.wait(5)
    lab.clock.sleep(0.3)                  # the stream timer runs here
    other.join(5)
    assert sent_meanwhile == []
    master.streamProcessDataStop()
    assert model.requests and got
