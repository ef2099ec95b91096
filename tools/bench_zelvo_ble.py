"""Zelvo Bluetooth LE masters: the cost of calling a hybrid operation from a plain thread,
side by side in one run.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_zelvo_ble.py

The master is the fake bleak peer of the tests (tests/helpers/zelvo_ble.py), answering every
command inside its GATT write, so a read costs the driver's work alone. Rounds alternate
between ZelvoBle.read called from this (plain) thread, which hands the coroutine to the
shared loop and waits, and the same read awaited by a coroutine on the loop; the medians of
the per-call times are compared. Reported: their difference, the hybrid call's overhead
(target < 100 us), and beside it, in the same rounds, the bare hand-over of a coroutine that
does nothing to the same loop (asyncio.run_coroutine_threadsafe(...).result(), less the await
of that coroutine on the loop) and the hybrid call of a method whose coroutine does nothing:
both must stay below the bare hand-over.
"""

import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")  # no spinning BLAS threads beside the timings

import asyncio
import pathlib
import statistics
import sys
import time

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))

from velmora.base import _Korrin as K  # noqa: E402
from velmora.base import _KorrinBase as KB  # noqa: E402

from helpers.zelvo_ble import ble_start  # noqa: E402


def from_thread(device, n):
    start = time.perf_counter()
    for _ in range(n):
        device.read(16)
    return (time.perf_counter() - start) / n


async def nothing():
    return None


def handoff(loop, n):
    start = time.perf_counter()
    for _ in range(n):
        asyncio.run_coroutine_threadsafe(nothing(), loop).result()
    return (time.perf_counter() - start) / n


class Empty:
    @KB.hybrid_method
    async def nothing(self):
        return None


def hybrid_empty(n):
    empty = Empty()
    start = time.perf_counter()
    for _ in range(n):
        empty.nothing()
    return (time.perf_counter() - start) / n


async def awaited(n):
    start = time.perf_counter()
    for _ in range(n):
        await nothing()
    return (time.perf_counter() - start) / n


async def on_loop(device, n):
    start = time.perf_counter()
    for _ in range(n):
        await device.read(16)
    return (time.perf_counter() - start) / n


def main(n=300, rounds=30):
    monkeypatch = pytest.MonkeyPatch()
    env = ble_start(monkeypatch)
    try:
        env.peer.timing = "inside"
        env.model.params[(16, 0)] = b"ACME Sensors"
        device = K.ZelvoBle(env.master, 0, None)
        device.connect()
        loop = KB.IoddBaseDriver._loop
        thread, looped, plain, direct, empty = [], [], [], [], []
        for _ in range(rounds):
            thread.append(from_thread(device, n))
            looped.append(asyncio.run_coroutine_threadsafe(on_loop(device, n), loop).result())
            plain.append(handoff(loop, n))
            direct.append(asyncio.run_coroutine_threadsafe(awaited(n), loop).result())
            empty.append(hybrid_empty(n))
        device.disconnect()
    finally:
        env.close()
        monkeypatch.undo()
    a, b = statistics.median(thread), statistics.median(looped)
    c, d = statistics.median(plain), statistics.median(direct)
    e = statistics.median(empty)
    bare = c - d
    print(f"ZelvoBle.read from a thread {a * 1e6:7.1f} us, awaited on the loop {b * 1e6:7.1f} us, "
          f"hybrid call overhead {(a - b) * 1e6:6.1f} us (target < 100 us)")
    print(f"  the bare hand-over of a coroutine to the loop: {bare * 1e6:6.1f} us; "
          f"hybrid call overhead / bare hand-over {(a - b) / bare:.2f} (target < 1)")
    print(f"  hybrid call of an empty coroutine {(e - d) * 1e6:6.1f} us, "
          f"run_coroutine_threadsafe(...).result() of one {bare * 1e6:6.1f} us: "
          f"ratio {(e - d) / bare:.2f} (target < 1)")


if __name__ == "__main__":
    main()
