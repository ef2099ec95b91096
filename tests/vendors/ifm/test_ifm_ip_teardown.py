"""A close and a disconnect of an ifm-IP master with a device on each of its 8 ports and a
stream: a master that answers nothing is sent nothing more once one of the teardown's last
requests got no answer, so the teardown costs one time-out (a close: one grace), not one per
port; a master that answers every request late, but within the time, gets every last request
and is left with no subscription of the driver. On the real clock: the stream's timer and the
listener run on threads of their own."""

import logging
import time

import pytest

from velmora.base import _Korrin as K

from helpers.ifm import FakeIfmMaster, IfmPort
from helpers.ifm_ip import IfmHttpMaster, IfmIpRig, needs_port_80
from helpers.timeouts import GENEROUS, bound

pytestmark = needs_port_80

PORTS = 8
# The family's HTTP time-out (option "timeout"), one a loaded machine does not use up while
# the master is opened: a disconnect that asks a silent master once waits it out once, one
# that asks it for each port eight times.
TIMEOUT = GENEROUS
LAG = 0.25      # a busy master: every answer this long after its request


class Owner:
    """The higher layer's object of an open device."""

    _device = None

    def __init__(self, address, port):
        self._address, self._port = address, port

    def disconnect(self):
        pass


@pytest.fixture
def opened(monkeypatch):
    """A base driver, its master with a device open on each port and a stream on port 1."""
    fake = FakeIfmMaster(ports=[IfmPort(mode=3, status=2, level=2, pdin="0000")
                                for _ in range(PORTS)], timers=(1, 2))
    with IfmHttpMaster(fake) as http:
        rig = IfmIpRig(monkeypatch, timeout=TIMEOUT)
        try:
            master = rig.base.getMaster(http.address, None, True)
            devices = []
            for port in range(PORTS):
                dev = K.IfmIp(master, port, None)
                assert dev.connect(None, Owner(master.address, port)) is True
                devices.append(dev)
            master.streamProcessDataStart(1, None, 200, callback=lambda block: None)
            time.sleep(0.3)
            yield rig, http, master, devices
        finally:
            if rig.base._active:
                rig.base.close()


def teardown(rig, master, kind):
    start = time.monotonic()
    try:
        if kind == "close":
            rig.base.close()
        else:
            master.disconnect(force=True)
        error = None
    except Exception as e:  # noqa: BLE001 - judged by the test
        error = e
    return time.monotonic() - start, error


def unsent(rig):
    return [text for text in rig.logger.lines("debug") if "not sent" in text]


@pytest.mark.parametrize("kind, within", [("close", 1.0), ("disconnect", TIMEOUT + 1.0)])
def test_a_silent_master_is_asked_once(opened, kind, within):
    rig, http, master, devices = opened
    http.fall_silent()
    asked = len(http.requests)
    took, error = teardown(rig, master, kind)
    assert took <= bound(within), f"the {kind} took {took:.2f} s"
    assert error is not None  # the first last request got no answer
    assert not master.connected() and not any(dev.connected() for dev in devices)
    # the requests under way (the stream's, the timers') and the first last request; every
    # later one left unsent, each logged
    assert len(http.requests) - asked <= 3
    assert len(unsent(rig)) >= PORTS - 1


@pytest.mark.parametrize("kind", ["close", "disconnect"])
def test_a_busy_master_gets_every_last_request(opened, kind):
    rig, http, master, devices = opened
    http.lag = LAG
    took, error = teardown(rig, master, kind)
    assert error is None, repr(error)
    assert not master.connected() and not any(dev.connected() for dev in devices)
    assert http.fake.subscriptions == {}
    assert not unsent(rig)
