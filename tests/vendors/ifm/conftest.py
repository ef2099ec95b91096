"""Fixtures of the ifm tests: loop rigs of the master logic made on demand; for ifm-IP a
fake clock whose waits still let listener threads stop, one test's family "ifm-IP"
(event timers made, never started), and the fake ifm master behind HTTP on this
worker's loopback address."""

import pytest

from helpers.ifm import Loop, LoopMaster
from helpers.ifm_ip import IfmHttpMaster, IfmIpRig, QuickClock


@pytest.fixture
def loops(monkeypatch):
    """loops(fake, master=LoopMaster): a detected Loop rig, closed after the test."""
    made = []

    def make(fake, master=LoopMaster):
        rig = Loop(monkeypatch, fake, master=master)
        rig.detect()
        made.append(rig)
        return rig
    yield make
    for rig in made:
        rig.close()


@pytest.fixture
def clock(monkeypatch):
    return QuickClock().install(monkeypatch)


@pytest.fixture
def rig(monkeypatch, clock):
    rig = IfmIpRig(monkeypatch, debugEventTimer=1)
    yield rig
    rig.close()


@pytest.fixture
def http():
    with IfmHttpMaster() as m:
        yield m
