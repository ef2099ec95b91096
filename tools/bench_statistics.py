"""Cost of recording one statistic sample, against the same record written in pure Python.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_statistics.py
A ratio below 1.0 means the C++ record is faster than the Python one.
"""

import collections
import timeit

from velmora.base import Pellisk


class PyStat:
    def __init__(self, scale=1, strformat="%s", histSize=10):
        self.count = 0
        self.min = 1000000.0
        self.max = -1000000.0
        self._sum = 0
        self.scale = scale
        self.format = strformat
        self.hist = collections.deque(maxlen=histSize) if histSize else None

    def add(self, value):
        self.count += 1
        self._sum += value
        if self.count == 1:
            self.min = self.max = value
        else:
            if value < self.min:
                self.min = value
            if value > self.max:
                self.max = value
        if self.hist is not None:
            self.hist.append(value)


class PyStatMs(PyStat):
    def __init__(self, histSize=10):
        super().__init__(1000, "%.3f ms", histSize)


class PyDevView:
    def __init__(self):
        self.receiveDuration = PyStatMs()
        # As the statistics views list their statistics (which makes the
        # interpreter build the instance dictionary).
        self._statNames = [n for n in dir(self) if not n.startswith("_")
                           and isinstance(getattr(self, n), (dict, PyStat))]


class BaseDriver:
    @staticmethod
    def driverName():
        return "VAV-OD"


def best(stmt, env, number=1_000_000, repeat=7):
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number


def warmed(record, sample):
    for _ in range(100):
        record.add(sample)
    return record


def main():
    view = Pellisk.Statistics([BaseDriver]).getDevStatistics(BaseDriver(), 1, "192.168.0.10")
    cases = [
        ("StatMs.add(float)", "s.add(0.0123)",
         warmed(Pellisk.StatMs(), 0.0123), warmed(PyStatMs(), 0.0123)),
        ("Stat.add(int)", "s.add(3)", warmed(Pellisk.Stat(), 3), warmed(PyStat(), 3)),
        ("device view add", "s.receiveDuration.add(0.0123)", view, PyDevView()),
    ]
    print(f"{'record one sample':24} {'C++ ns':>8} {'Python ns':>10} {'ratio':>6}")
    worst = 0.0
    for label, stmt, cpp_obj, py_obj in cases:
        cpp, py = best(stmt, {"s": cpp_obj}), best(stmt, {"s": py_obj})
        ratio = cpp / py
        worst = max(worst, ratio)
        print(f"{label:24} {cpp * 1e9:8.1f} {py * 1e9:10.1f} {ratio:6.2f}")
    print(f"worst ratio C++/Python: {worst:.2f}")


if __name__ == "__main__":
    main()
