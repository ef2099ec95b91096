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


def from_cpp(obj, how, n=200_000, repeat=15):
    """Time per call of n calls made by a C++ body (_tk_spike_a.Hooks.repeat)."""
    return min(timeit.repeat(lambda: obj.repeat(n, how), number=1, repeat=repeat)) / n


def by_name():
    """What a hook call by name costs a C++ body beyond the call of the body itself: the
    interpreter's method cache finds the member (tk::call_method), the toolkit binds the
    arguments. Instances with many attributes and of a Python subclass beside the plain one."""
    class Sub(_tk_spike_a.Hooks):
        pass

    crowded = _tk_spike_a.Hooks()
    for i in range(40):
        setattr(crowded, f"attr{i}", i)
    rows = [("toolkit instance", _tk_spike_a.Hooks()), ("40 instance attributes", crowded),
            ("Python subclass", Sub())]
    print(f"\n{'hook called from C++':24} {'body':>6} {'by name':>8} {'6 args':>7} {'6 keywords':>11}  (ns)")
    for label, obj in rows:
        body, name, kw, pos = (from_cpp(obj, how) * 1e9 for how in range(4))
        print(f"{label:24} {body:6.1f} {name:8.1f} {pos:7.1f} {kw:11.1f}")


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
    by_name()


if __name__ == "__main__":
    main()
