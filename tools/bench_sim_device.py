"""In-process cost of ISDU access to a simulated device, in units of a trivial
Python method call measured in the same run.

    PYTHONPATH=build/dev/python python tools/bench_sim_device.py

Runs the simulated device over the test doubles of the simulated master and
of the IODD object (tests/helpers). "lean IODD" answers the two lookups of a
read from precomputed values, so its rows show the device's own cost; the
other rows include the IODD double (Python) as a device description costs.
"""

import sys
import timeit
import types
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))

from helpers.iodd import IoddModel, var  # noqa: E402
from helpers.sim_world import SimWorld  # noqa: E402


class Trivial:
    def call(self):
        return None


class LeanIodd(IoddModel):
    """The IODD double with the read lookups precomputed."""

    def __init__(self, *a, **kw):
        super().__init__(*a, **kw)
        self._ex = {i: (d, d, True, None) for i, d in self._variables.items()}
        self._getIndexVar = self._variables.get

    def _getVariableEx(self, index, subIdx, useCache=True):
        return self._ex[index] if not subIdx else super()._getVariableEx(index, subIdx)


def best(stmt, env, number, repeat=7):
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number


def main():
    patch = pytest.MonkeyPatch()
    world = SimWorld(patch)
    params = [var(0x40, "Setpoint", bitLen=16, default=100)]
    devices = {}
    for label, cls in (("IODD double", IoddModel), ("lean IODD", LeanIodd)):
        dev = world.device(cls(params), port=len(devices))
        world.master.configure(dev.port)
        dev.connect({"activatePorts": "off"})
        dev.core.data[0x40] = b"\x01\x02"
        devices[label] = dev

    unit = best("o.call()", {"o": Trivial()}, 2_000_000)
    print(f"trivial Python method call: {unit * 1e9:.1f} ns")
    print(f"{'operation':40} {'us':>8} {'calls':>8}")
    for label, dev in devices.items():
        env = {"dev": dev, "core": dev.core}
        for name, stmt in (("SimCore.read", "core.read(0x40)"),
                           ("Sim.read (checks + core)", "dev.read(0x40)"),
                           ("SimCore.write", "core.write(0x40, 0, b'\\x00\\x05')")):
            t = best(stmt, env, 20_000)
            print(f"{name + ', ' + label:40} {t * 1e6:8.2f} {t / unit:8.0f}")
    world.close()
    patch.undo()


if __name__ == "__main__":
    main()
