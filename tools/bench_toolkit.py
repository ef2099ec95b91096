"""Compares calls of toolkit-built functions with pure-Python functions of the same signature.

Run after ./test.sh (which builds the toolkit test modules):
    python tools/bench_toolkit.py
or against the tools/dev.sh build tree:
    PYTHONPATH=build/dev/python VELMORA_TESTMODS=build/dev/testmods python tools/bench_toolkit.py
A ratio below 1.0 means the C++ body is faster than the Python one.
"""

import os
import sys
import timeit
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, os.environ.get("VELMORA_TESTMODS", str(ROOT / "build" / "wheel" / "testmods")))

import _tk_spike_a  # noqa: E402
from velmora.base import Pellisk  # noqa: E402


class PySpike:
    def combine(self, a, b=1):
        return a + b


def add(a, b):
    return a + b


def undefIfNone(obj):
    return "undefined" if obj is None else obj


def best(stmt, env, number=1_000_000, repeat=7):
    return min(timeit.repeat(stmt, globals=env, number=number, repeat=repeat)) / number


def main():
    cases = [
        ("method, positional", "o.combine(1, 2)"),
        ("method, default used", "o.combine(1)"),
        ("method, keywords", "o.combine(a=1, b=2)"),
        ("module function", "f(1, 1)"),
        ("constant text returned", "u(None)"),
    ]
    cpp_env = {"o": _tk_spike_a.Spike(0), "f": _tk_spike_a.add, "u": Pellisk.undefIfNone}
    py_env = {"o": PySpike(), "f": add, "u": undefIfNone}
    print(f"{'call':24} {'C++ ns':>8} {'Python ns':>10} {'ratio':>6}")
    worst = 0.0
    for label, stmt in cases:
        cpp, py = best(stmt, cpp_env), best(stmt, py_env)
        ratio = cpp / py
        worst = max(worst, ratio)
        print(f"{label:24} {cpp * 1e9:8.1f} {py * 1e9:10.1f} {ratio:6.2f}")
    print(f"worst ratio C++/Python: {worst:.2f}")


if __name__ == "__main__":
    main()
