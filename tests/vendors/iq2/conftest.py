"""Fixtures of the IQ2 tests: one test's process state (registry, statistics, the API
object of helpers.iq2), the fake clock, the IP base driver bound to this worker's
loopback address, the engine behind TCP port 10001 and a master connected to it; the
USB base driver, the engine behind a pseudo-terminal in the port listing and a USB
master connected to it."""

import types

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.iq2 import MASTER_OPTIONS, Iq2Api, Iq2Engine, Iq2PtyMaster, Iq2TcpMaster, worker_host
from helpers.masters import MasterSetting
from helpers.net import loopback_bind
from helpers.overrides import FRAME_LOGGERS, open_debug_levels
from helpers.timeouts import exchange
from helpers.usb import PortListing

FAMILIES = ("IQ2-IP", "IQ2-USB")


@pytest.fixture
def setting(monkeypatch):
    setting = MasterSetting(monkeypatch, families=FAMILIES)
    setting.api = Iq2Api()
    setting.logger = setting.api._logger
    monkeypatch.setattr(P.CommonDriverManager, "iodd", setting.api)
    return setting


@pytest.fixture(params=[c[1:] for c in FRAME_LOGGERS], ids=[c[0] for c in FRAME_LOGGERS])
def frame_logger(request, setting, monkeypatch):
    """The API object's logger, one of FRAME_LOGGERS."""
    make, opened, prints, counts = request.param
    logger = make()
    monkeypatch.setattr(setting.api, "_logger", logger)
    open_debug_levels(monkeypatch, opened)
    return types.SimpleNamespace(logger=logger, prints=prints, counts=counts)


@pytest.fixture
def clock(monkeypatch):
    return FakeClock().install(monkeypatch)


@pytest.fixture
def ip_base(setting, monkeypatch):
    loopback_bind(monkeypatch, worker_host(1))
    base = K.Iq2IpBaseDriver(options={"interfaces": worker_host(1), "netmask": "/8"})
    yield base
    base.close()


@pytest.fixture
def engine():
    return Iq2Engine()


@pytest.fixture
def peer(engine):
    with Iq2TcpMaster(engine) as peer:
        yield peer


@pytest.fixture
def master(ip_base, peer, engine, clock):
    """A master connected to the engine's TCP peer; its socket's time-out is the short one in
    a test marked short_timeout only (helpers.timeouts)."""
    short = MASTER_OPTIONS["IQ2-IP"]["tcpTimeout"]
    options = {"IQ2-IP": {**MASTER_OPTIONS["IQ2-IP"], "tcpTimeout": exchange(short)}}
    master = ip_base.connect(peer.address, options)
    engine.requests.clear()
    peer.requests.clear()
    clock.sleeps.clear()
    yield master
    if master.connected():
        master.disconnect(force=True)


@pytest.fixture
def listing(monkeypatch):
    return PortListing().install(monkeypatch)


@pytest.fixture
def usb_base(setting, clock):
    base = K.Iq2UsbSerialBaseDriver()
    yield base
    base.close()


@pytest.fixture
def pty(listing):
    master = Iq2PtyMaster()
    listing.plug(master.info())
    yield master
    master.close()


@pytest.fixture
def usb_master(usb_base, pty):
    master = usb_base.connect(pty.device, {"eventCheckPeriod": 0})
    pty.engine.requests.clear()
    yield master
    if master.connected():
        master.disconnect(force=True)
