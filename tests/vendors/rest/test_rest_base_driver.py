"""The REST-IP base driver: construction and options, the HTTP pool, identification of
masters and the creation of master drivers."""

import contextlib
import threading
import time

import pytest
import urllib3

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers import timeouts
from helpers.net import free_port
from helpers.rest import (OPTIONS, FakeRestMaster, close_master, fake_master,  # noqa: F401
                          rest_base, rest_setting)

B = K.RestIpBaseDriver


def pool_settings(manager):
    """(size, time-out of a whole exchange, blocking) of the connection pool."""
    kw = manager.connection_pool_kw
    return kw["maxsize"], kw["timeout"].total, kw["block"]


class TestConstruction:
    def test_state(self, rest_setting, rest_base):
        b = rest_base
        assert b.isValid() and b._lastEvent == {} and b._statusEvents == {}
        assert (b._httpTimeout, b._maxConnections, b._discoverRetries, b._eventReadLastest) == \
            (10.0, 10, 3, 0)
        assert b.getDriverInfo() == {"name": "REST-IP", "version": "1.7.0", "build": "0002",
                                     "date": "2025/03/23"}
        assert isinstance(b._http, urllib3.PoolManager)
        assert b._http.connection_pool_kw["maxsize"] == 10
        assert rest_setting.registry.checkBaseDriverActive(B)
        assert b.driverName() == B.driverName() == "REST-IP"

    def test_options_before_the_pool(self, rest_setting):
        b = B(options={"interfaces": "127.0.0.1", "timeout": 3.0, "maxConnections": "4",
                       "eventReadLatest": "2"})
        try:
            assert b._maxConnections == 4 and b._eventReadLastest == 2
            assert pool_settings(b._http) == (4, 3.0, True)
        finally:
            b.close()

    def test_second_instance_and_close(self, rest_setting, rest_base):
        with pytest.raises(P.DriverException, match="^REST-IP already active.$"):
            B(options={"interfaces": "127.0.0.1"})
        rest_base.close()
        assert not rest_base.isValid()
        assert not rest_setting.registry.checkBaseDriverActive(B)
        again = B(options={"interfaces": "127.0.0.1"})
        again.close()

    def test_without_network(self, rest_setting, monkeypatch):
        monkeypatch.setattr(KB.EthBaseDriver, "exist", lambda *a: ([], False, None, None))
        with pytest.raises(P.DriverException, match="^REST-IP: failed to get interfaces"):
            B()
        assert not rest_setting.registry.checkBaseDriverActive(B)


class TestOptions:
    def test_absent_keys_change_nothing(self, rest_base):
        pool = rest_base._http
        rest_base.refreshOptions({})
        assert (rest_base._httpTimeout, rest_base._maxConnections, rest_base._eventReadLastest) == \
            (10.0, 10, 0)
        assert rest_base._http is pool

    def test_discover_timeout_is_class_wide(self, rest_base):
        rest_base.refreshOptions({"discoverTimeout": 2.0})
        assert B._discoverTimeout == 2.0 and "_discoverTimeout" not in vars(rest_base)

    @pytest.mark.parametrize("options, timeout, size", [
        ({"timeout": 3.0}, 3.0, 10),
        ({"maxConnections": 2}, 10.0, 2),
    ])
    def test_pool_renewed(self, rest_base, monkeypatch, options, timeout, size):
        old = rest_base._http
        cleared = []
        monkeypatch.setattr(old, "clear", lambda: cleared.append(True))
        rest_base.refreshOptions(options)
        assert rest_base._http is not old and cleared == [True]
        assert pool_settings(rest_base._http) == (size, timeout, True)

    def test_bad_integer(self, rest_base):
        with pytest.raises(ValueError):
            rest_base.refreshOptions({"timeout": 4.0, "maxConnections": "many"})
        assert rest_base._httpTimeout == 4.0  # handled before it


class TestGetMaster:
    def test_identification_records_the_address_once(self, rest_base, fake_master):
        stat = None
        for _ in range(2):
            info = rest_base.getMasterInfo(fake_master.address, stat)
        assert info["Product Name"] == "Acme REST Master"
        assert KB.IoddBaseDriver._masterIps["REST-IP"] == [fake_master.address]

    def test_failed_identification_records_nothing(self, rest_base, fake_master):
        fake_master.script("/iolink/v1/gateway/identification", {"vendorName": "x"})
        with pytest.raises(P.DriverException, match="^Not a REST API master$"):
            rest_base.getMasterInfo(fake_master.address, None)
        assert fake_master.address not in KB.IoddBaseDriver._masterIps.get("REST-IP", [])

    def test_bridge_target(self, rest_base, fake_master):
        bridge = rest_base._genMasterBridge(fake_master.address, "00:02:01:12:34:56", 888, 1, "n",
                                            "v", "p", "c", "1.0", "s")
        master = rest_base.getMaster(bridge, OPTIONS)
        assert master.address == fake_master.address and not master.connected()

    @pytest.mark.parametrize("target", ["timeout", "refused", ""])
    def test_unreachable_masters(self, rest_base, monkeypatch, target):
        monkeypatch.setattr(B, "_discoverTimeout", 0.2)
        with FakeRestMaster() as m:
            m.script("/iolink/v1/gateway/identification", {}, delay=1.0)
            address = {"timeout": m.address, "refused": f"127.0.0.1:{free_port()}",
                       "": ""}[target]
            with pytest.raises(P.CouldNotOpenMasterException) as info:
                rest_base.getMaster(address, OPTIONS, connect=True)
        assert isinstance(info.value.__cause__, (urllib3.exceptions.TimeoutError,
                                                  urllib3.exceptions.LocationValueError))
        assert str(info.value) == str(info.value.__cause__)

    def test_other_failures_pass(self, rest_base, fake_master):
        fake_master.script("/iolink/v1/gateway/identification", {"vendorName": "x"})
        with pytest.raises(P.DriverException) as info:
            rest_base.getMaster(fake_master.address, OPTIONS)
        assert type(info.value) is P.DriverException

    @pytest.mark.parametrize("connect", [False, True])
    def test_an_unconnected_master_gives_its_place(self, rest_setting, rest_base, fake_master,
                                                   connect):
        """The master opened in its place is made for this call: its options, and the
        command set of the gateway that answers now."""
        idle = rest_base.getMaster(fake_master.address, OPTIONS)
        fake_master.mac = "00:19:31:aa:bb:cc"
        options = {"general": {"activatePorts": "off", "eventCheckPeriod": 2.0}}
        master = rest_base.getMaster(fake_master.address, options, connect)
        try:
            assert master is not idle and master.connected() is connect
            assert master.eventCheckPeriod == 2.0
            assert type(master.commands) is K.RestMasterDriver.BalluffRestMasterCommands
            assert rest_setting.registry.getMasterDriver(fake_master.address) is master
        finally:
            close_master(master)

    @pytest.mark.parametrize("connect", [False, True])
    def test_a_failed_open_gives_the_place_back(self, rest_setting, rest_base, fake_master,
                                                connect):
        idle = rest_base.getMaster(fake_master.address, OPTIONS)
        fake_master.script("/iolink/v1/gateway/identification", {"vendorName": "x"})
        with pytest.raises(P.DriverException, match="^Not a REST API master$"):
            rest_base.getMaster(fake_master.address, OPTIONS, connect)
        assert rest_setting.registry.getMasterDriver(fake_master.address) is idle

    def test_blink_not_offered(self, rest_base):
        with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
            rest_base.discoveryBlink("10.0.0.1")


class TestOnePoolPerMaster:
    """More masters than urllib3's default count of pools (10): each open master keeps its
    pool, and a close cuts a read in flight whichever pool its connection is in."""

    MASTERS = 12

    @pytest.fixture
    def masters(self, rest_base):
        with contextlib.ExitStack() as stack:
            fakes = [stack.enter_context(FakeRestMaster()) for _ in range(self.MASTERS)]
            opened = [(fake, rest_base.getMaster(fake.address, OPTIONS, connect=True))
                      for fake in fakes]
            yield opened
            if rest_base.isValid():
                rest_base.close()

    @staticmethod
    def read_all(masters):
        for fake, master in masters:
            assert master.read(0, 16) == fake.ports[0].device.params[(16, 0)]

    def test_reads_in_turn_keep_one_connection_each(self, masters):
        for fake, _ in masters:
            fake.peers.clear()
        for _ in range(5):
            self.read_all(masters)
        assert [len(set(fake.peers)) for fake, _ in masters] == [1] * self.MASTERS

    def silent_read(self, masters):
        """A read of the first master in flight, the master silent, while the others
        are read after it; the thread and what it met."""
        self.read_all(masters)
        fake, master = masters[0]
        fake.fall_silent()
        asked = len(fake.requests)
        met = []

        def read():
            try:
                met.append(master.read(0, 16))
            except Exception as e:  # noqa: BLE001 - judged by the test
                met.append(e)

        reader = threading.Thread(target=read)
        reader.start()
        end = time.perf_counter() + timeouts.bound(5)
        while len(fake.requests) == asked and time.perf_counter() < end:
            time.sleep(0.005)
        assert len(fake.requests) > asked, "the read did not go out"
        self.read_all(masters[1:])
        return reader, met

    def closed_within(self, rest_base, reader, met, bound=0.5):
        started = time.perf_counter()
        rest_base.close()
        took = time.perf_counter() - started
        reader.join(5)
        assert not reader.is_alive()
        assert took <= timeouts.bound(bound), f"the close took {took:.2f} s"
        assert isinstance(met[0], ConnectionAbortedError), repr(met[0])

    def test_a_close_cuts_a_silent_read(self, rest_base, masters):
        reader, met = self.silent_read(masters)
        self.closed_within(rest_base, reader, met)

    def test_a_close_cuts_a_read_on_a_pool_an_options_change_replaced(self, rest_base,
                                                                       masters):
        reader, met = self.silent_read(masters)
        old = rest_base._http
        rest_base.refreshOptions({"timeout": 10.0})
        assert rest_base._http is not old
        self.closed_within(rest_base, reader, met)
