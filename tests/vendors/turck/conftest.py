"""Fixtures of the Turck family's tests: a fresh process state, the base driver bound to
this worker's loopback address, a fake Turck master there and a master driver on it."""

import pytest

from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.masters import MasterSetting
from helpers.net import loopback_bind
from helpers.timeouts import GENEROUS, short
from helpers.turck import FAMILY, MASTER_OPTIONS, TurckMaster, base_options, worker_address


@pytest.fixture
def setting(monkeypatch):
    loopback_bind(monkeypatch, worker_address())   # the UDP socket binds to this worker's address
    return MasterSetting(monkeypatch, families=(FAMILY,))


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def base(setting):
    """The base driver; its discovery waits the short UDP time-out in a test marked
    short_timeout only."""
    base = K.TurckIpBaseDriver(None, base_options())
    yield base
    base.close()


@pytest.fixture
def fake():
    with TurckMaster() as fake:
        yield fake


@pytest.fixture
def master(base, fake, clock, setting):
    """A connected master driver on the fake master, logs and requests cleared. Its exchanges
    get a generous time-out (a loaded machine may hold the fake's thread past 0.3 s); a test
    of what the time-out does is marked ``short_timeout`` and gets the family's short one."""
    options = {FAMILY: {**MASTER_OPTIONS[FAMILY], "tcpTimeout": GENEROUS}}
    master = base.getMaster(fake.host, options, connect=True)
    if short():
        master.tcpTimeout = MASTER_OPTIONS[FAMILY]["tcpTimeout"]
        master.sock.settimeout(master.tcpTimeout)
    yield master
    if master.connected():
        master.disconnect(force=True)
    setting.logger.records.clear()
