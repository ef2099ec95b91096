"""A fake clock for the waits and time reads of the drivers.

    clock = FakeClock().install(monkeypatch)   # time.sleep, time.monotonic, time.time
    ...                                        # code under test waits
    clock.sleeps                               # [0.7, 0.333, ...], nothing slept for real

Sleeping advances the clock by the time slept; ``advance`` moves it on as a
slow peer would. Waits of the drivers through ``IoddBaseDriver.sleep`` reach
``time.sleep`` while no GUI plot is active, so they are recorded too.
"""

import time


class FakeClock:
    def __init__(self, start=1_700_000_000.0):
        self.now = start
        self.sleeps = []

    def sleep(self, secs):
        self.sleeps.append(secs)
        self.now += secs

    def advance(self, secs):
        self.now += secs

    def monotonic(self):
        return self.now

    def time(self):
        return self.now

    def install(self, monkeypatch):
        monkeypatch.setattr(time, "sleep", self.sleep)
        monkeypatch.setattr(time, "monotonic", self.monotonic)
        monkeypatch.setattr(time, "time", self.time)
        return self
