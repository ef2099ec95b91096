"""The connections REST-IP keeps open to its masters: none to a master that discovery or a
master driver made without connecting only asked, none to a master whose open failed, none to
a master once it is disconnected, and its one connection to a master still open, whatever
discovery asks beside it."""

import contextlib

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.rest import OPTIONS, FakeRestMaster, close_master, rest_base, rest_setting  # noqa: F401

MASTERS = 30
BY_ADDRESS = {"addrCheck": False}  # the fakes' addresses carry their ports


@pytest.fixture
def fakes():
    """fakes(n): n masters, each on a loopback address of its own."""
    with contextlib.ExitStack() as stack:
        yield lambda n: [stack.enter_context(FakeRestMaster(host=f"127.0.0.{10 + k}"))
                         for k in range(n)]


def test_discovery_keeps_no_connection(rest_base, fakes):
    fleet = fakes(MASTERS)
    found = rest_base.discover([m.address for m in fleet], BY_ADDRESS)
    assert sorted(b.address for b in found) == sorted(m.address for m in fleet)
    assert [m.open_connections(0) for m in fleet] == [0] * MASTERS


def test_an_open_master_keeps_its_connection(rest_base, fakes):
    kept, gone = fakes(2)
    masters = [rest_base.getMaster(m.address, OPTIONS, connect=True) for m in (kept, gone)]
    try:
        assert (kept.open_connections(1), gone.open_connections(1)) == (1, 1)
        masters[1].disconnect()
        assert (gone.open_connections(0), kept.open_connections(1)) == (0, 1)
        # Discovery beside the open master: its probe ends, the master's connection stays.
        connection = kept.peers[-1]
        assert len(rest_base.discover([kept.address, gone.address], BY_ADDRESS)) == 2
        assert (gone.open_connections(0), kept.open_connections(1)) == (0, 1)
        masters[0].getMasterInfo()
        assert kept.peers[-1] == connection
        masters[0].disconnect()
        assert kept.open_connections(0) == 0
    finally:
        for master in masters:
            close_master(master)


_identify = K.RestIpMasterDriver.getMasterInfo


def identify_then_refuse(master):
    _identify(master)
    raise P.DriverException("refused")


@pytest.mark.parametrize("connect, refused", [(False, False), (False, True), (True, True)],
                         ids=["probe", "failed probe", "failed connect"])
def test_a_probe_keeps_no_connection(rest_base, fakes, monkeypatch, connect, refused):
    fake, = fakes(1)
    if refused:
        monkeypatch.setattr(K.RestIpMasterDriver, "getMasterInfo", identify_then_refuse)
        with pytest.raises(P.DriverException, match="^refused$"):
            rest_base.getMaster(fake.address, OPTIONS, connect=connect)
    else:
        assert not rest_base.getMaster(fake.address, OPTIONS).connected()
    assert fake.requests
    assert fake.open_connections(0) == 0
