"""ifm-IP base driver: construction, options, the HTTP pool, master creation, identity,
discovery, and the HTTP exchange that carries every ifm request of the family."""

import collections
import json
import threading
import time

import pytest
import urllib3

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.clock import FakeClock
from helpers.ifm import DEVICE_INFO, FakeIfmMaster
from helpers.ifm_ip import OWN, IfmHttpMaster, IfmIpRig, needs_port_80, wait_for, worker_host
from helpers.net import FakeGetmac, FakePing
from helpers.timeouts import bound

B = K.IfmIpBaseDriver


@pytest.fixture
def rig(monkeypatch):
    monkeypatch.setattr(B, "_discoverTimeout", B._discoverTimeout)   # restored after the test
    rig = IfmIpRig(monkeypatch)
    rig.logger.records.clear()
    yield rig
    rig.close()


def request(http, n=-1):
    return json.loads(http.requests[n].body)


class FakePool:
    """The pool: records requests, raises or answers (status, body)."""

    def __init__(self, *answers):
        self.answers = list(answers)
        self.calls = []

    def request(self, method, url, **kw):
        self.calls.append((method, url, kw))
        answer = self.answers.pop(0) if self.answers else (200, b"{}")
        if isinstance(answer, BaseException):
            raise answer
        return urllib3.response.HTTPResponse(body=answer[1], status=answer[0],
                                             preload_content=True)

    def clear(self):
        pass


class TestConstruction:
    def test_defaults(self, rig):
        rig.base.close()
        base = B(options={"interfaces": "127.0.0.1"})
        assert base._eventListenPort == 8080
        assert (base._httpTimeout, base._maxConnections, base._eventListenerMaxConnections) == (
            10.0, 10, 20)
        assert (base._cbAdr, base._smobEnabled, base._smobUseTimer0, base._timersEnabled) == (
            "/halvex", True, True, (1, 2))
        assert (base._cid, base._discoverRetries, base._maxNumParallelDiscoveries) == (
            7317, 3, 32)
        assert base._http.connection_pool_kw["maxsize"] == 10
        assert base.getDriverInfo() == {"name": "ifm-IP", "version": "1.6.13", "build": "0005",
                                        "date": "2024/11/21"}
        for table in ("_eventListenerThreads", "_eventListenerPorts", "_smobListenerPorts",
                      "_timerListenerAdrs", "_smobListenerDtMs", "_timerListenerDtMs",
                      "_dataStreamBuffer", "_masterThreadLocks", "_hasConnErr",
                      "_lastEventCheckTime", "_eventCheckDisabled", "_pdStreamBuffer"):
            assert getattr(base, table) == {}, table
        assert base._active and K.IoddBaseDriver.commonDrivers.checkBaseDriverActive(B)
        assert B.getMasterDriverType() is K.IfmIpMasterDriver and B.driverName() == "ifm-IP"
        base.close()

    def test_one_instance(self, rig):
        with pytest.raises(P.DriverException, match=r"^ifm-IP already active\.$"):
            B(options={"interfaces": "127.0.0.1"})
        assert rig.base._active
        rig.base.close()
        again = B(options={"interfaces": "127.0.0.1"})
        assert again._active
        again.close()

    def test_resolution_orders(self):
        names = [c.__name__ for c in B.__mro__]
        assert names[:names.index("object")] == [
            "IfmIpBaseDriver", "HttpBaseDriver", "EthBaseDriver", "TcpListenerBaseDriver",
            "IoddBaseDriver", "IfmBaseDriver", "IfmIpCommDriver", "IfmCommDriver",
            "IpCommDriver", "CommDriver"]
        assert K.IfmIpCommDriver.__bases__ == (K.IfmCommDriver, KB.IpCommDriver)
        comm = K.IfmIpCommDriver()
        assert comm._pdStreamBuffer == {} and comm._eventBufferSize == 10


class TestOptions:
    @pytest.mark.parametrize("key, value, field, stored", [
        ("timersEnabled", [1], "_timersEnabled", (1,)),
        ("smobEnabled", 0, "_smobEnabled", False),
        ("eventListenerPort", "8090", "_eventListenPort", 8090),
        ("maxConnections", "4", "_maxConnections", 4),
        ("eventListenerMaxConnections", 3.0, "_eventListenerMaxConnections", 3),
        ("maxNumParallelDiscoveries", 8, "_maxNumParallelDiscoveries", 8),
        ("debugEventTimer", 1, "debugEventTimer", 1),
    ])
    def test_conversions(self, rig, key, value, field, stored):
        rig.base.refreshOptions({key: value})
        assert getattr(rig.base, field) == stored
        assert type(getattr(rig.base, field)) is type(stored)

    def test_absent_keys_leave_values(self, rig):
        base = rig.base
        base.refreshOptions({"smobEnabled": False, "interfaces": "127.0.0.2",
                             "debugEventTimer": 1})
        addresses = list(base._addresses)
        base.refreshOptions({"timeout": 4.0})
        assert base._smobEnabled is False and base._addresses == addresses
        assert base.debugEventTimer == 1
        base.refreshOptions({"interfaces": "127.0.0.3"})
        assert base.debugEventTimer == 1 and base._addresses != addresses
        base.refreshOptions(None)
        assert base._httpTimeout == 4.0

    def test_bad_value_stops_at_its_key(self, rig):
        pool = rig.base._http
        with pytest.raises(ValueError):
            rig.base.refreshOptions({"timeout": 3.0, "eventListenerPort": 9000,
                                     "maxConnections": "many", "smobEnabled": False})
        assert rig.base._eventListenPort == 9000 and rig.base._smobEnabled is True
        assert rig.base._http is pool and rig.base._httpTimeout == 10.0
        with pytest.raises(TypeError):
            rig.base.refreshOptions({"timersEnabled": 5})

    @pytest.mark.parametrize("options, timeout", [
        ({"httpTimeout": 2.5}, 2.5), ({"httpTimeout": 2.5, "timeout": 7.0}, 7.0)])
    def test_deprecated_key(self, rig, options, timeout):
        rig.base.refreshOptions(options)
        assert rig.logger.lines("deprecated") == ["'httpTimeout': use 'timeout' instead."]
        assert rig.base._httpTimeout == timeout
        assert rig.base._http.connection_pool_kw["timeout"].total == timeout

    def test_pool_rebuilt_only_for_a_time_out(self, rig):
        pool = rig.base._http
        rig.base.refreshOptions({"maxConnections": 2})
        assert rig.base._http is pool and pool.connection_pool_kw["maxsize"] == 10
        rig.base.refreshOptions({"timeout": 3.0})
        assert rig.base._http is not pool
        assert (rig.base._http.connection_pool_kw["maxsize"],
                rig.base._http.connection_pool_kw["timeout"].total) == (2, 3.0)

    def test_discover_timeout_is_class_wide(self, rig, monkeypatch):
        rig.base.refreshOptions({"discoverTimeout": 2.0})
        assert B._discoverTimeout == 2.0
        rig.base._http = pool = FakePool((200, json.dumps(
            {"code": 200, "data": FakeIfmMaster().tree()}).encode()))
        rig.base._getTree("127.0.20.1", rig.base._sendRcv, None)
        assert pool.calls[0][2]["timeout"].total == 2.0


@needs_port_80
class TestPoolInFlight:
    def test_rebuild_mid_request(self, rig, http):
        http.delays.append(0.3)
        result = []
        worker = threading.Thread(target=lambda: result.append(rig.base._getTlgValue(
            http.address, "/deviceinfo/vendor/getdata", None)))
        worker.start()
        assert wait_for(lambda: http._inflight == 1)
        old = rig.base._http
        rig.base.refreshOptions({"timeout": 3.0})
        worker.join(5)
        assert result == [DEVICE_INFO["vendor"]] and rig.base._http is not old
        assert rig.base._getTlgValue(http.address, "/deviceinfo/vendor/getdata", None)

    def test_a_close_cuts_a_request_on_the_pool_a_rebuild_replaced(self, rig, http):
        http.fall_silent()
        asked = len(http.requests)
        met = []

        def read():
            try:
                met.append(rig.base._getTlgValue(http.address, "/deviceinfo/vendor/getdata",
                                                 None))
            except Exception as e:  # noqa: BLE001 - judged below
                met.append(e)

        worker = threading.Thread(target=read)
        worker.start()
        assert wait_for(lambda: len(http.requests) > asked)
        rig.base.refreshOptions({"timeout": 3.0})
        started = time.perf_counter()
        rig.base.close()
        took = time.perf_counter() - started
        worker.join(5)
        assert not worker.is_alive() and took <= bound(0.5), f"the close took {took:.2f} s"
        assert isinstance(met[0], ConnectionAbortedError), repr(met[0])


class TestMasters:
    @needs_port_80
    def test_identity(self, rig, http):
        stat = rig.base._getStat(http.address, -1)
        info = rig.base.getMasterInfo(http.address, stat)
        assert info["Address"] == http.address and info["Vendor Name"] == DEVICE_INFO["vendor"]
        assert K.IoddBaseDriver._masterIps["ifm-IP"] == [http.address]
        http.fake.forget()
        rig.base.getMasterInfo(http.address, stat)
        assert "gettree" not in http.fake.adrs()
        assert K.IoddBaseDriver._masterIps["ifm-IP"] == [http.address]

    @needs_port_80
    def test_blink_through_a_bridge(self, rig, http):
        bridge = KB.IoddMasterBridge(rig.base, http.address, "00:02:01:00:00:01", 310, 0,
                                     None, "ifm", "AL1350", "AL1350", "1", "S")
        assert rig.base.discoveryBlink(bridge) is None
        assert request(http) == {"code": "request", "cid": OWN, "adr": "firmware/signal"}

    @needs_port_80
    def test_discovery_probes_ifm_macs_only(self, rig, http, monkeypatch):
        other = worker_host(5)
        FakePing(alive={http.address, other}).install(monkeypatch)
        FakeGetmac({http.address: "00:02:01:12:34:56", other: "00:19:31:00:00:01"}).install(
            monkeypatch)
        rig.base._discoverRetries = 1
        assert other.rsplit(".", 1)[0] == http.address.rsplit(".", 1)[0]
        network = http.address.rsplit(".", 1)[0]
        found = rig.base.discover([{"addr": f"{network}.200", "netmask": "/24"}])  # both in it
        assert [(b.address, b.productName) for b in found] == [(http.address, "AL1350")]

    def test_discovery_without_icmp_fails_once(self, rig, monkeypatch):
        FakePing(refuse=True).install(monkeypatch)
        hooked = []
        monkeypatch.setattr(threading, "excepthook", lambda args: hooked.append(args.exc_type))
        rig.base._discoverRetries = 1
        with pytest.raises(P.DriverException, match="^No permission to send ping ICMP packets. "):
            rig.base.discover([{"addr": worker_host(200), "netmask": "/24"}])
        assert hooked == []

    @needs_port_80
    @pytest.mark.parametrize("connect", [False, True])
    def test_get_master(self, rig, http, connect, clock):
        master = rig.base.getMaster(http.address, {"eventCheckPeriod": 0}, connect)
        assert isinstance(master, K.IfmIpMasterDriver) and master.connected() is connect
        if connect:
            master.disconnect()

    @pytest.mark.parametrize("cause", ["refused", "timeout", "json", "gaierror"])
    def test_get_master_maps_connection_failures(self, rig, monkeypatch, cause):
        address = worker_host(3)
        if cause == "timeout":
            rig.base._http = FakePool(urllib3.exceptions.ConnectTimeoutError("connect timed out"))
        elif cause == "json":
            rig.base._http = FakePool((200, b"<html>"))
        elif cause == "gaierror":
            import socket
            def unresolvable(self):
                raise socket.gaierror(-2, "Name or service not known")
            monkeypatch.setattr(K.IfmIpMasterDriver, "_initEventCallbackIp", unresolvable)
        with pytest.raises(P.CouldNotOpenMasterException) as info:
            rig.base.getMaster(address, None, True)
        text = {"refused": "Connection refused", "timeout": "connect timed out",
                "json": "Expecting value", "gaierror": "Name or service not known"}[cause]
        assert text in info.value.message
        assert address not in K.IoddBaseDriver.commonDrivers.getMasterAddresses()

    @pytest.mark.parametrize("answer, error", [
        ((500, b""), P.DriverException),
        (urllib3.exceptions.ProtocolError("Connection aborted."), P.RequestException),
    ])
    def test_get_master_passes_other_failures(self, rig, answer, error):
        rig.base._http = FakePool(answer)
        with pytest.raises(error) as info:
            rig.base.getMaster(worker_host(3), None, True)
        assert type(info.value) is error


class TestExchange:
    @needs_port_80
    def test_post_to_the_root_with_the_request_text(self, rig, http):
        assert rig.base._getTlgValue(http.address, "/deviceinfo/serialnumber/getdata", None,
                                     cid=5002) == DEVICE_INFO["serialnumber"]
        sent = http.requests[-1]
        assert (sent.method, sent.path) == ("POST", "/")
        assert sent.body == http.fake.bodies[-1].encode()
        assert request(http) == {"code": "request", "cid": OWN,
                                 "adr": "/deviceinfo/serialnumber/getdata"}
        assert "Content-Type" not in sent.headers
        send, recv = rig.logger.lines("debugSendRecv")
        assert send == "ifm-IP %s: send %s" % (http.address, sent.body.decode())
        assert recv.startswith("ifm-IP %s: recv b'" % http.address)

    @needs_port_80
    def test_wrappers_bind_the_transport_and_number_each_request(self, rig, http):
        a, base = http.address, rig.base
        base._setTlgValue(a, "/devicetag/tenant", None, 7, cid=1, duration=2)
        assert request(http)["data"] == {"newvalue": 7, "duration": "2"}
        base._setTlgValueStr(a, "/devicetag/tenant", None, 7)
        assert request(http)["data"] == {"newvalue": "7"}
        assert base._getTlgData(a, "/devicetag/tenant/getdata", None) == {"value": "7"}
        assert base._getTlgMulti(a, ["/devicetag/tenant"], None, strip="/devicetag/") == {
            "tenant": "7"}
        assert base._getTlg(a, "/devicetag/tenant/getdata", None)["code"] == 200
        cids = [r["cid"] for r in http.fake.requests]
        assert cids == [OWN] * 5 and len(set(cids)) == 5

    @needs_port_80
    @pytest.mark.parametrize("client_id", [5002, 7317])
    def test_numbers_pass_over_the_client_ids(self, rig, http, client_id):
        # The numbers of a master polled for minutes come to a client id: the request that
        # would have taken it has the next number, so a reply echoing the client id (a
        # subscription's) answers it not.
        adr = "/deviceinfo/serialnumber/getdata"
        rig.base._requestNumber = client_id - 2
        assert rig.base._getTlgValue(http.address, adr, None) == DEVICE_INFO["serialnumber"]
        http.fake.replies[adr] = {"cid": client_id, "code": 200, "data": {"value": "other"}}
        with pytest.raises(P.InvalidDataException,
                           match=r'the reply to another request \("cid" is not %d\)$'
                           % (client_id + 1)):
            rig.base._getTlgValue(http.address, adr, None)
        assert rig.base._getTlgValue(http.address, adr, None) == DEVICE_INFO["serialnumber"]
        assert [r["cid"] for r in http.fake.requests] == [client_id - 1, client_id + 1,
                                                         client_id + 2]

    @needs_port_80
    def test_logs_carry_no_credentials(self, rig, http):
        rig.base._getTlg(http.address, "/deviceinfo/vendor/getdata", None,
                         auth=("admin", "s3cret"))
        secret = request(http)["auth"]
        assert secret["user"] == "YWRtaW4="     # base64 of the user name
        assert not [t for t in rig.logger.lines() if "auth" in t or secret["passwd"] in t]

    @needs_port_80
    def test_status_other_than_200(self, rig, http):
        rig.base._hasConnErr[http.address] = True
        http.statuses.append(404)
        with pytest.raises(P.DriverException,
                           match="^Failed to read request for %s: 404$" % http.address):
            rig.base._getTlg(http.address, "/deviceinfo/vendor/getdata", None)
        assert rig.base.hasConnectionError(http.address) is False
        assert rig.logger.lines("debug") == ["ifm-IP %s: connection back again" % http.address]

    @needs_port_80
    def test_broken_answer(self, rig, http):
        http.drops = 1
        with pytest.raises(P.RequestException) as info:
            rig.base._getTlg(http.address, "/deviceinfo/vendor/getdata", None)
        assert type(info.value) is P.RequestException and info.value.code == 404
        assert "Connection aborted" in info.value.message
        assert http.address not in rig.base._hasConnErr
        assert rig.base._getTlgValue(http.address, "/deviceinfo/vendor/getdata", None)

    @needs_port_80
    def test_connection_error_and_back_logged_once_each(self, rig):
        address = worker_host(2)
        for _ in range(2):
            with pytest.raises(urllib3.exceptions.MaxRetryError):
                rig.base._getTlg(address, "/deviceinfo/vendor/getdata", None)
        assert rig.base.hasConnectionError(address) is True
        with IfmHttpMaster(k=2):
            for _ in range(2):
                rig.base._getTlg(address, "/deviceinfo/vendor/getdata", None)
        assert rig.logger.lines("debug") == ["ifm-IP %s: connection error" % address,
                                             "ifm-IP %s: connection back again" % address]
        assert rig.base.hasConnectionError(address) is False

    def test_time_out_and_time_stamp(self, rig, monkeypatch):
        clock = FakeClock().install(monkeypatch)
        rig.base._http = pool = FakePool()
        assert rig.base._sendRcv("m", "{}", None, None, True, 2.0, 5) == b"{}"
        rig.base._sendRcv("m", "{}")
        method, url, kwargs = pool.calls[0]
        assert kwargs.pop("timeout").total == 2.0   # the deadline of the whole exchange
        assert (method, url, kwargs) == ("POST", "http://m", {"body": "{}", "headers": None,
                                                              "retries": False,
                                                              "preload_content": False,
                                                              "release_conn": False})
        assert pool.calls[1][2] == {"body": "{}", "headers": None, "preload_content": False,
                                    "release_conn": False}
        assert rig.base._lastEventCheckTime == {"m": clock.now} and clock.sleeps == []
        assert set(rig.base._masterThreadLocks) == {"m"}

    def test_lock_table_that_is_no_dict(self, rig):
        # Instance state: any mapping holds the masters' locks.
        rig.base._http = FakePool()
        rig.base._masterThreadLocks = locks = collections.UserDict()
        assert rig.base._sendRcv("m", "{}") == b"{}"
        assert set(locks) == {"m"} and not locks["m"].locked()

    def test_other_failures_pass_unchanged(self, rig):
        rig.base._http = FakePool(ValueError("bad url"))
        with pytest.raises(ValueError, match="bad url"):
            rig.base._sendRcv("m", "{}")
        assert "m" not in rig.base._hasConnErr
        assert not rig.base._masterThreadLocks["m"].locked()

    @needs_port_80
    def test_serial_per_master(self, rig, http):
        http.delays.extend([0.15, 0.15])
        workers = [threading.Thread(target=rig.base._getTlg,
                                    args=(http.address, "/deviceinfo/vendor/getdata", None))
                   for _ in range(2)]
        for w in workers:
            w.start()
        for w in workers:
            w.join(5)
        assert http.max_overlap == 1 and len(http.requests) == 2

    @needs_port_80
    def test_parallel_across_masters(self, rig):
        both = threading.Barrier(2, timeout=5)
        fakes = [FakeIfmMaster(), FakeIfmMaster()]
        for fake in fakes:
            fake.service("/meet", lambda data: (both.wait(), (200, None))[1])
        errors = []

        def ask(address):
            try:
                rig.base._getTlg(address, "/meet", None)
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)

        with IfmHttpMaster(fakes[0]) as a, IfmHttpMaster(fakes[1], k=1) as b:
            workers = [threading.Thread(target=ask, args=(m.address,)) for m in (a, b)]
            for w in workers:
                w.start()
            for w in workers:
                w.join(10)
        assert errors == [] and not both.broken
