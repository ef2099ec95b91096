"""Process-data streaming of 10 000 samples from a scripted master at the
shortest sample time (0.4 ms), into a CSV file, the stream table and a
callback.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_stream.py

Three runs, side by side:
- capacity: draining 10 000 waiting samples, 1 000 at a time: samples per
  second, CPU time per sample, and the cost of the last 1 000 against the
  first 1 000 (1.0 means linear: no step gets dearer as the table grows);
- paced hardware stream: a master delivering one sample every 0.4 ms, drained
  by the stream timer until the stop has 10 000 rows: samples per second
  against the 2 500 the cycle gives, how long after the last sample the stop
  returns (the drain period and the stop's poll), CPU time per sample, memory
  growth (peak RSS, mostly the table's rows);
- timed reading at 0.4 ms: the stream timer reads the port itself once per
  run; its rate is bounded by the timer thread's wake-up latency.
"""

import gc
import os
import resource
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

from velmora.base import Pellisk as P  # noqa: E402
from velmora.base import _KorrinBase as K  # noqa: E402

from helpers.iodd import Iodd  # noqa: E402
from helpers.masters import FakeBaseDriver, MasterSetting  # noqa: E402
from helpers.streaming import StreamingMaster  # noqa: E402

N = 10_000
CYCLE = 0.0004          # seconds
SAMPLE = b"\x01\x2c\x01"
IODD = Iodd(pdIn=[("Level", "UIntegerT"), ("Valid", "BooleanT"), ("Status", "UIntegerT")])


class Patch:
    """Settings made for good (a benchmark runs once)."""

    def setattr(self, obj, name, value, raising=True):
        setattr(obj, name, value)

    def delattr(self, obj, name, raising=True):
        if hasattr(obj, name) or raising:
            delattr(obj, name)


class PacedMaster(StreamingMaster):
    """Once pacing, delivers one sample per cycle, N in all; else the fed samples."""

    pacing = False

    def start_pacing(self):
        self.t0, self.taken, self.pacing = time.monotonic(), 0, True

    def _due(self):
        return min(N, int((time.monotonic() - self.t0) / CYCLE))

    def _hasData(self):
        if not self.pacing:
            return super()._hasData()
        return self.taken < self._due(), None

    def parseStreamProcessDataCmd(self, data, finish):
        if not self.pacing:
            return super().parseStreamProcessDataCmd(data, finish)
        if self.taken >= self._due():
            return None
        self.taken += 1
        return SAMPLE


def rss():
    """Resident set size in bytes (the peak, which only grows: enough for growth)."""
    kb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    return kb * (1 if sys.platform == "darwin" else 1024)


def outputs(folder, name):
    got = []
    return dict(filename=os.path.join(folder, name + ".csv"), iodd=IODD,
                callback=lambda index, times, values: got.append(len(index))), got


def capacity(master, folder):
    kwargs, _ = outputs(folder, "capacity")
    master.streamProcessDataStart(0, sampleTimeMs=0.4, timedSampling=False, **kwargs)
    master._pdTimer.cancel()                 # steps are taken here, not by the timer
    chunks = []
    with master._commThreadLock:
        for _ in range(N // 1000):
            master.feed(*[SAMPLE] * 1000)
            c0, t0 = time.process_time(), time.perf_counter()
            assert master.readStreamProcessData() == 1000
            chunks.append((time.perf_counter() - t0, time.process_time() - c0))
    table = master.streamProcessDataStop()
    assert len(table) == N
    wall = sum(c[0] for c in chunks)
    cpu = sum(c[1] for c in chunks)
    return N / wall, cpu / N, chunks[-1][0] / chunks[0][0]


def paced(master, folder):
    kwargs, got = outputs(folder, "paced")
    gc.collect()
    mem0 = rss()
    master.streamProcessDataStart(0, sampleTimeMs=0.4, timedSampling=False, **kwargs)
    master.start_pacing()
    c0, t0 = time.process_time(), time.perf_counter()
    table = master.streamProcessDataStop(maxNumber=N)
    wall, cpu = time.perf_counter() - t0, time.process_time() - c0
    master.pacing = False
    assert len(table) == N and sum(got) == N
    lag = wall - N * CYCLE         # after the last sample was due
    return N / wall, cpu / N, (rss() - mem0) / N, lag, master.streamProcessDataGetNumErrors()


def timed(master, folder):
    kwargs, got = outputs(folder, "timed")
    master.script(0, [SAMPLE])
    master.streamProcessDataStart(0, sampleTimeMs=0.4, timedSampling=True, **kwargs)
    c0, t0 = time.process_time(), time.perf_counter()
    table = master.streamProcessDataStop(maxNumber=N)
    wall, cpu = time.perf_counter() - t0, time.process_time() - c0
    assert len(table) == N
    return N / wall, cpu / N, master.streamProcessDataGetNumErrors()


def main():
    MasterSetting(Patch())
    P.CommonDriverManager.iodd._logger = types.SimpleNamespace(
        _logLevel=3, **{name: (lambda *a: None) for name in
                        ("error", "warning", "info", "debug", "debugPeriodic", "debugSendRecv")})
    base = FakeBaseDriver()
    try:
        master = PacedMaster(base, "10.0.0.5")
        master.connect(activatePorts=False)
        master.calls = types.SimpleNamespace(append=lambda item: None)   # no call log
        with tempfile.TemporaryDirectory() as folder:
            rate, cpu, growth = capacity(master, folder)
            print(f"capacity:      {rate:10.0f} samples/s  {cpu * 1e6:6.1f} us CPU/sample  "
                  f"last/first 1000: {growth:.2f}  ({rate * CYCLE:.1f}x the 0.4 ms cycle)")
            rate, cpu, mem, lag, errors = paced(master, folder)
            print(f"hardware 0.4ms:{rate:10.0f} samples/s  {cpu * 1e6:6.1f} us CPU/sample  "
                  f"memory {mem:.0f} B/sample  done {lag * 1000:.0f} ms after the last "
                  f"sample  errors {errors}  (cycle gives {1 / CYCLE:.0f}/s)")
            rate, cpu, errors = timed(master, folder)
            print(f"timed 0.4ms:   {rate:10.0f} samples/s  {cpu * 1e6:6.1f} us CPU/sample  "
                  f"errors {errors}  (cycle needs {1 / CYCLE:.0f}/s)")
    finally:
        base.close()
    K.IoddBaseDriver._numStreamingActive = 0


if __name__ == "__main__":
    main()
