"""The base drivers of the IP families without the higher layer's API object: each refuses
in its constructor with the library's own error, before it opens a socket, a pool or a
listener, and registers nothing; once the API object is set, the same class constructs."""

import os

import pytest

from helpers.masters import MasterSetting
from helpers.net import loopback_bind, worker_host
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

NO_API = "No API object registered: set Pellisk.CommonDriverManager.iodd (see README)"

FAMILIES = ["TmgIpBaseDriver", "IfmIpBaseDriver", "RestIpBaseDriver", "TurckIpBaseDriver",
            "Iq2IpBaseDriver", "ZelvoIpBaseDriver"]


def descriptors():
    """The descriptors open now (one an earlier test left, closed meanwhile, is not ours)."""
    return set(os.listdir("/proc/self/fd"))


@pytest.mark.parametrize("name", FAMILIES)
def test_constructor_refuses_without_api_object(monkeypatch, name):
    cls = getattr(K, name)
    setting = MasterSetting(monkeypatch, families=(cls.driverName(),))
    host = worker_host()
    loopback_bind(monkeypatch, host)
    options = {"interfaces": host}
    monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
    before = descriptors()
    with pytest.raises(P.DriverException) as refused:
        cls(options=dict(options))
    assert type(refused.value) is P.DriverException and str(refused.value) == NO_API
    assert not descriptors() - before                    # no socket, pool or listener left
    assert not KB.IoddBaseDriver.commonDrivers.checkBaseDriverActive(cls)

    monkeypatch.setattr(P.CommonDriverManager, "iodd", setting.api)
    base = cls(options=dict(options))
    try:
        assert base.isValid() and KB.IoddBaseDriver.commonDrivers.getBaseDriver(cls) is base
    finally:
        base.close()
    assert not descriptors() - before
