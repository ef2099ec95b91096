"""Round trip of a simulated ISDU read, and streaming from a simulated port.

Run after ./test.sh:
    python tools/bench_sim.py
or against the tools/dev.sh build tree:
    PYTHONPATH=build/dev/python python tools/bench_sim.py

1. An ISDU read of the demo level sensor on a simulated master, through the
   public operations of the device driver (Sim.read) and of the master driver
   (SimMasterDriver.read), in nanoseconds and in units of a trivial Python
   method call measured in the same run. Goal: at most 1250 such calls.
2. A process-data stream of the simulated port at the simulated master's
   shortest hardware sample time (10 ms) and, for comparison, timed reading at
   2 ms and at its shortest sample time, 0.5 ms: samples received against
   samples due while the stream ran.
"""

import os
import sys
import time
import timeit
import types
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "examples"))

import velmora.base._Korrin  # noqa: E402,F401  loads the modules in their order
from demo_device import DemoDevice  # noqa: E402
from velmora.base import Pellisk, _KorrinBase, _Mavvet  # noqa: E402

GOAL_CALLS = 1250
STREAM_SECONDS = float(os.environ.get("BENCH_STREAM_SECONDS", "2"))


class Trivial:
    def method(self):
        pass


def best(stmt, env, number, repeat=7):
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number


def setup():
    Pellisk.CommonDriverManager.iodd = types.SimpleNamespace(_logger=Pellisk.Logger(1))
    if _KorrinBase.IoddBaseDriver.globalStat is None:
        _KorrinBase.IoddBaseDriver.globalStat = Pellisk.Statistics([_Mavvet.Sim])
    base = _Mavvet.SimBaseDriver(options={"eventCheckPeriod": 0})
    master = base.getMaster("sim", connect=True)
    iodd = DemoDevice()
    dev = master.createSimDevice(1, iodd)
    iodd._simdrv = dev
    dev.connect(None, iodd)
    return base, master, dev


def isdu(master, dev):
    call = best("t.method()", {"t": Trivial()}, 2_000_000)
    print(f"trivial Python method call: {call * 1e9:8.1f} ns")
    print(f"{'ISDU read through':28} {'us':>8} {'calls':>8}  goal <= {GOAL_CALLS}")
    worst = 0.0
    for label, stmt in (("device driver  dev.read", "dev.read(0x40)"),
                        ("master driver  master.read", "master.read(1, 0x40)")):
        took = best(stmt, {"dev": dev, "master": master}, 20_000)
        calls = took / call
        worst = max(worst, calls)
        print(f"{label:28} {took * 1e6:8.2f} {calls:8.0f}")
    print(f"worst: {worst:.0f} trivial calls ({'met' if worst <= GOAL_CALLS else 'MISSED'})")


def stream(dev, sampleTimeMs, timed):
    dev.setReadProcessData([[n % 256, 100, 20, n % 2] for n in range(1000)])
    dev.streamProcessDataStart(None, sampleTimeMs, timed)
    start = time.monotonic()
    time.sleep(STREAM_SECONDS)
    due = (time.monotonic() - start) * 1000 / sampleTimeMs
    table = dev.streamProcessDataStop()
    received = len(table.rows)
    kind = "timed reading" if timed else "hardware stream"
    print(f"{kind:16} {sampleTimeMs:5} ms: {received:5} samples of {due:7.1f} due "
          f"({100 * received / due:5.1f} %), {dev.streamProcessDataGetNumErrors()} errors")


def main():
    base, master, dev = setup()
    try:
        isdu(master, dev)
        stream(dev, 10, False)
        stream(dev, 2, True)
        stream(dev, 0.5, True)
    finally:
        base.close()


if __name__ == "__main__":
    main()
