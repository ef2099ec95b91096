"""Turck base driver: one per process, options, closing, master drivers by address,
the failures of construction, and the master-event state hook."""

import socket

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.turck import BASE_OPTIONS, FAMILY, LOCAL_UDP_PORT, MASTER_OPTIONS, worker_address

T = K.TurckIpBaseDriver


def registry():
    return KB.IoddBaseDriver.commonDrivers


class TestLifecycle:
    def test_one_per_process(self, base):
        with pytest.raises(P.DriverException, match=r"^Turck-IP already active\.$"):
            T(None, dict(BASE_OPTIONS))
        assert registry().getBaseDriver(T) is base
        base.close()
        again = T(None, dict(BASE_OPTIONS))
        assert registry().getBaseDriver(T) is again
        again.close()

    def test_defaults(self, setting):
        base = T(None, {"interfaces": "127.0.0.1"})
        try:
            assert (base._udpTimeout, base._httpTimeout, base._discoverRetries, base._maxConnections,
                    base._udpport) == (2.3, 10.0, 3, 10, 58553)
            assert base._http.connection_pool_kw["maxsize"] == 10
            assert base._udp.getsockname() == (worker_address(), LOCAL_UDP_PORT)
            assert base._udp.gettimeout() == 2.3
            assert base.getDriverInfo() == {"name": "Turck-IP", "version": "1.7.0",
                                            "build": "0002", "date": "2025/03/23"}
            assert base.isValid() and base._lastEventCheckTime == {} and base._hasConnErr == {}
        finally:
            base.close()

    def test_close(self, base):
        udp = base._udp
        base.close()
        assert base._udp is None and udp.fileno() == -1 and not base.isValid()
        assert not registry().checkBaseDriverActive(T)
        base.close()

    def test_class_queries(self):
        assert T.driverName() == "Turck-IP" and T.getMasterDriverType() is K.TurckIpMasterDriver


class TestOptions:
    def test_pool_size_taken_at_construction(self, setting):
        base = T(None, dict(BASE_OPTIONS, maxConnections=4))
        try:
            assert base._http.connection_pool_kw["maxsize"] == 4
            base.refreshOptions(dict(BASE_OPTIONS, **{"maxConnections": 20}))
            assert base._maxConnections == 20 and base._http.connection_pool_kw["maxsize"] == 4
        finally:
            base.close()

    @pytest.mark.parametrize("value, rounds", [(0, 1), (-5, 1), (1, 1), ("7", 7), (2.9, 2)])
    def test_discover_retries(self, base, value, rounds):
        base.refreshOptions(dict(BASE_OPTIONS, **{"discoverRetries": value}))
        assert base._discoverRetries == rounds

    def test_udp_timeout_applies_at_once(self, base):
        base.refreshOptions(dict(BASE_OPTIONS, **{"udpTimeout": 5.0, "httpTimeout": 3}))
        assert base._udp.gettimeout() == 5.0 and base._httpTimeout == 3

    def test_other_keys_change_nothing(self, base):
        before = (base._udpTimeout, base._httpTimeout, base._discoverRetries, base._maxConnections)
        base.refreshOptions(dict(BASE_OPTIONS, **{"udpTimeout": before[0], "timeout": 99}))
        assert (base._udpTimeout, base._httpTimeout, base._discoverRetries,
                base._maxConnections) == before

    def test_bad_number_raises_after_the_keys_before_it(self, base):
        with pytest.raises(ValueError):
            base.refreshOptions(dict(BASE_OPTIONS, **{"httpTimeout": 7, "maxConnections": "x"}))
        assert base._httpTimeout == 7


class TestFailedConstruction:
    @pytest.mark.parametrize("options", [dict(BASE_OPTIONS, maxConnections="x"), {}])
    def test_socket_closed_and_nothing_registered(self, setting, monkeypatch, options):
        monkeypatch.setattr(KB.EthBaseDriver, "exist", staticmethod(lambda *a: ([], False, None, "")))
        opened = []
        real = socket.socket

        class Recording(real):
            def __init__(self, *a, **kw):
                super().__init__(*a, **kw)
                opened.append(self)
        monkeypatch.setattr(socket, "socket", Recording)
        with pytest.raises((ValueError, P.DriverException)):
            T(None, options)
        assert opened and all(s.fileno() == -1 for s in opened)
        assert not registry().checkBaseDriverActive(T)
        monkeypatch.undo()


class Stop(BaseException):
    """Stands for KeyboardInterrupt and SystemExit: never dropped by a clean-up."""


class TestCleanUpKeepsInterrupts:
    def test_base_driver(self, setting, monkeypatch):
        class Udp:
            def close(self):
                raise Stop

        def failing_pool(self, size):
            self._udp.close()            # the real socket, closed; the clean-up meets Udp
            self._udp = Udp()
            raise RuntimeError("pool")
        monkeypatch.setattr(T, "initHttp", failing_pool)
        with pytest.raises(Stop):
            T(None, dict(BASE_OPTIONS))

    def test_master_driver(self, base, fake, clock):
        def timer(self):
            raise RuntimeError("timer")

        def refuse(self, *args, **kw):
            raise Stop
        with pytest.MonkeyPatch.context() as patch:
            patch.setattr(K.TurckIpMasterDriver, "_startConnRefresh", timer)
            patch.setattr(K.TurckIpMasterDriver, "disconnect", refuse)
            with pytest.raises(Stop):
                base.getMaster(fake.host, MASTER_OPTIONS, connect=True)
        registry().getActiveMasterDriver(fake.host).disconnect(force=True)


# A connect whose subject is not the time-out: a loaded machine may hold the fake's thread
# past the short one (as the master fixture's connect).
GENEROUS = {FAMILY: {**MASTER_OPTIONS[FAMILY], "tcpTimeout": 5.0}}


class TestMasters:
    def test_nothing_listening(self, base):
        with pytest.raises(P.CouldNotOpenMasterException, match="refused") as info:
            base.getMaster(worker_address(), MASTER_OPTIONS)
        assert isinstance(info.value.__cause__, OSError)
        assert not registry().checkMasterDriver(worker_address())

    def test_identity_kept_by_an_unconnected_driver(self, base, fake, clock):
        drv = base.getMaster(fake.host, MASTER_OPTIONS)
        assert registry().getMasterDriver(fake.host) is drv
        assert not drv.connected() and drv.numPorts == 0 and drv.sock is None
        assert drv._masterInfo["Product Name"] == "TBEN-S2-4IOL"
        assert not registry().checkActiveMasterDriver(fake.host)
        assert fake.peer.connections == 1
        # found again: asked again by a driver in its place, also through getMasterInfo
        for n, (again, result) in enumerate([
                (lambda: base.getMaster(fake.host), lambda m: m),
                (lambda: base.getMasterInfo(fake.host, None), lambda m: m._masterInfo),
                (lambda: base.getMasterInfo(fake.host, None, True), lambda m: m._masterInfo)], 2):
            found = again()
            latest = registry().getMasterDriver(fake.host)
            assert latest is not drv and not latest.connected()
            assert found is result(latest)
            assert latest._masterInfo["Product Name"] == "TBEN-S2-4IOL"
            assert fake.peer.wait_connections(n) == n
            drv = latest
        assert registry().getDriverAddresses(T) == [fake.host]

    def test_connect_replaces_an_unconnected_driver(self, base, fake, clock):
        found = base.getMaster(fake.host, MASTER_OPTIONS)
        drv = base.getMaster(fake.host, {FAMILY: {"tcpTimeout": 0.4, "eventCheckPeriod": 0}},
                             connect=True)
        try:
            assert drv is not found and drv.connected() and drv.tcpTimeout == 0.4
            assert registry().getMasterDriver(fake.host) is drv
            with pytest.raises(P.DriverException,
                               match=f'^Turck-IP master already active for "{fake.host}"$'):
                base.getMaster(fake.host, MASTER_OPTIONS, connect=True)
        finally:
            drv.disconnect(force=True)

    def test_failed_replacement_keeps_the_driver_found(self, base, fake, clock):
        found = base.getMaster(fake.host, MASTER_OPTIONS)
        fake.block = bytearray(6)   # no ports: the connect fails
        with pytest.raises(P.MasterMalfunctionException):
            base.getMaster(fake.host, GENEROUS, connect=True)
        assert registry().getMasterDriver(fake.host) is found

    def test_no_ports(self, base, fake, clock, setting):
        fake.block = bytearray(6)
        with pytest.raises(P.MasterMalfunctionException, match=r'"TBEN-S2-4IOL" \(' + fake.host):
            base.getMaster(fake.host, GENEROUS, connect=True)
        assert ("debug", f"{fake.host}: 0 ports detected") in setting.logger.records
        assert not registry().checkMasterDriver(fake.host)
        assert not registry().checkActiveMasterDriver(fake.host)
        assert fake.peer.wait_connections(1) == 1

    def test_blink_sends_nothing(self, base, fake, clock):
        drv = base.getMaster(fake.host, MASTER_OPTIONS)
        fake.requests.clear()
        bridge = KB.IoddMasterBridge(base, fake.host, fake.mac, 317, 0, "n", "Turck", "p", "p", "1",
                                     "s")
        for target in (fake.host, bridge, None):
            assert base.discoveryBlink(target) is None
        drv.commands.discoveryBlink()
        assert fake.requests == []


class TestEventState:
    @pytest.mark.parametrize("code, lost", [(0xFF22, True), (0xFF21, False), (0xFF23, None)])
    def test_lost_device_rule(self, base, code, lost):
        base._processMasterEventsState(0, code, 0, "10.0.0.9", 2)
        assert base._lostDevice["10.0.0.9"].get(2) is lost
        assert base._wrongDevice["10.0.0.9"] == {}
