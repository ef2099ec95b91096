"""HTTP base driver: the pool, the verbs and the JSON exchange with one master."""

import json
import threading
import time
import types

import pytest
import urllib3
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.ip_drivers import FAMILIES, HttpFamily
from helpers.masters import MasterSetting
from helpers.net import HttpMaster, free_port, in_turn
from helpers.strategies import json_tree
from helpers.timeouts import bound

ReqMode = K.HttpBaseDriver.ReqMode


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=FAMILIES)


@pytest.fixture
def drv(setting):
    drv = HttpFamily(options={"interfaces": "127.0.0.1"})
    setting.logger.records.clear()
    yield drv
    drv.close()


@pytest.fixture
def master():
    with HttpMaster("127.0.0.1") as m:
        yield m


class FakePool:
    """The pool manager: records requests, answers (status, body) or raises."""

    def __init__(self, *answers):
        self.answers = list(answers)
        self.requests = []
        self.cleared = 0

    def request(self, method, url, **kwargs):
        self.requests.append((method, url, kwargs))
        status, body = self.answers.pop(0) if self.answers else (200, b"{}")
        if isinstance(body, BaseException):
            raise body
        return types.SimpleNamespace(status=status, data=body)

    def clear(self):
        self.cleared += 1


def send_lines(setting):
    return [t for level, t in setting.logger.records if level == "debugSendRecv"]


def debug_lines(setting):
    return [t for level, t in setting.logger.records if level == "debug"]


class TestConstruction:
    def test_state(self, drv):
        assert drv._connected == [] and drv._hasConnErr == {}
        assert drv._firstPing is True
        assert drv._httpTimeout == 10.0
        assert drv._maxNumParallelDiscoveries == 32
        assert drv.getDriverInfo() == {"name": "Fake-HTTP", "version": "1.0", "build": "1",
                                       "date": "2024/01/01"}
        assert drv.isValid()

    def test_pool_settings_and_second_init(self, drv):
        pool = drv._http
        assert isinstance(pool, urllib3.PoolManager)
        assert pool.connection_pool_kw["maxsize"] == 10
        assert pool.connection_pool_kw["block"] is True
        assert pool.connection_pool_kw["timeout"].total == 10.0
        assert (pool.connection_pool_kw["retries"].connect,
                pool.connection_pool_kw["retries"].read) == (0, False)
        drv.initHttp(2)
        assert drv._http is pool

    def test_pool_manager_is_looked_up_when_made(self, setting, monkeypatch):
        made = []
        monkeypatch.setattr(urllib3, "PoolManager", lambda **kw: made.append(kw) or FakePool())
        drv = HttpFamily(options={"interfaces": "127.0.0.1"}, timeout=5.0, maxConnections=4)
        try:
            [kw] = made
            assert (kw["maxsize"], kw["timeout"].total, kw["block"]) == (4, 5.0, True)
            retries = kw["retries"]
            assert (retries.connect, retries.read, retries.other) == (0, False, 0)
        finally:
            drv.close()

    def test_close_clears_the_pool_and_unregisters(self, setting, drv):
        pool = drv._http = FakePool()
        drv.close()
        assert pool.cleared == 1 and drv._http is pool
        assert not drv.isValid()
        assert not setting.registry.checkBaseDriverActive(HttpFamily)

    def test_close_without_pool(self, setting):
        drv = HttpFamily(options={"interfaces": "127.0.0.1"})
        drv._http = None
        drv.close()
        assert not drv.isValid()


class TestConnectedSet:
    def test_add_test_remove(self, drv):
        drv.addConnected("10.0.0.1")
        drv.addConnected("10.0.0.2")
        assert drv.isConnected("10.0.0.1") and drv._connected == ["10.0.0.1", "10.0.0.2"]
        drv.removeConnected("10.0.0.1")
        assert not drv.isConnected("10.0.0.1")

    @pytest.mark.parametrize("step", ["add twice", "remove unknown"])
    def test_misuse(self, drv, step):
        drv.addConnected("10.0.0.1")
        with pytest.raises(P.DriverException, match="^Internal error. Please contact support$"):
            if step == "add twice":
                drv.addConnected("10.0.0.1")
            else:
                drv.removeConnected("10.0.0.2")
        assert drv._connected == ["10.0.0.1"]


class TestVerbs:
    @pytest.mark.parametrize("verb, method, body", [
        ("getHttp", "GET", b""), ("postHttp", "POST", b'{"a": 1}'),
        ("deleteHttp", "DELETE", b"x")])
    def test_on_the_wire(self, drv, master, verb, method, body):
        master.route("/p?q=1", {"ok": True})
        args = (master.address + "/p?q=1",) + ((body,) if verb != "getHttp" else ())
        response = getattr(drv, verb)(*args, {"X-Test": "1"})
        assert (response.status, json.loads(response.data)) == (200, {"ok": True})
        request = master.requests[-1]
        assert (request.method, request.path, request.body) == (method, "/p?q=1", body)
        assert request.headers["X-Test"] == "1"

    @pytest.mark.parametrize("timeout, extra", [
        (0, {}), (None, {}), (2.5, {"timeout": 2.5, "retries": False})])
    def test_time_out_and_retries(self, drv, timeout, extra):
        drv._http = FakePool()
        drv.postHttp("10.0.0.1/x", b"b", {"h": "v"}, timeout)
        [(method, url, kwargs)] = drv._http.requests
        if "timeout" in kwargs:   # the time-out of the whole exchange
            kwargs["timeout"] = kwargs["timeout"].total
        # the body is read before the request returns, its connection released after it
        assert (method, url, kwargs) == (
            "POST", "http://10.0.0.1/x", {"body": b"b", "headers": {"h": "v"}, **extra,
                                          "preload_content": False, "release_conn": False})

    def test_verbs_go_through_reqHttp(self, drv):
        seen = []
        drv._reqHttp = lambda *args: seen.append(args)
        drv.getHttp("a/b", None)
        drv.deleteHttp("a/b", b"", None, 3)
        assert seen == [("GET", "a/b", None, None, 0), ("DELETE", "a/b", b"", None, 3)]


class TestOneDeadline:
    """The pool's time-out is the deadline of a whole exchange: a request the master does
    not answer in time is never sent again, and a master that refuses is not tried again."""

    @pytest.fixture
    def quick(self, setting):
        drv = HttpFamily(options={"interfaces": "127.0.0.1"}, timeout=0.3)
        yield drv
        drv.close()

    @pytest.mark.parametrize("verb, args", [
        ("getHttp", (None,)), ("postHttp", (b'{"v": 1}', None)), ("deleteHttp", (b"", None))])
    @pytest.mark.parametrize("kind", ["silent", "late_reply"])
    def test_no_answer_in_time(self, quick, master, verb, args, kind):
        master.route("/w", {"ok": True})
        master.fault(kind, delay=2.0)
        start = time.perf_counter()
        with pytest.raises(urllib3.exceptions.ReadTimeoutError):
            getattr(quick, verb)(master.address + "/w", *args)
        # the time-out, and well short of the late reply (a loaded machine may add some)
        assert time.perf_counter() - start < bound(0.3 + 0.7)
        assert len(master.requests) == 1
        assert json.loads(quick.getHttp(master.address + "/w", None).data) == {"ok": True}

    def test_refused_at_once(self, quick):
        start = time.perf_counter()
        with pytest.raises(urllib3.exceptions.MaxRetryError):
            quick.getHttp(f"127.0.0.1:{free_port()}/w", None)
        assert time.perf_counter() - start < bound(0.3)


class TestConnections:
    """A connection is kept for the next request after a reply with a status from 200 to
    204; after any other it may carry a reply that answers nothing (HTTP/1.1 has no
    request id), so the next request goes out on a new one."""

    @pytest.mark.parametrize("status, body, kept", [
        (200, {"x": 1}, True), (204, b"", True),
        (404, {"code": 17, "message": "no"}, False), (500, b"Internal Server Error", False),
    ])
    def test_next_request_after_a_reply(self, drv, master, status, body, kept):
        master.route("/r", {"ok": True})
        master.route("/s", body, status=status)
        for path in ("/r", "/s", "/r"):
            drv.getHttp(master.address + path, None)
        first, second, third = master.peers
        assert first == second and (second == third) == kept

    @staticmethod
    def judging_on(setting, thread_name, verdict="passes"):
        """The "recv" line of the replies on the thread `thread_name` holds the judgment
        until the returned event is set, then passes or raises."""
        judging, judged = threading.Event(), threading.Event()
        write = setting.logger.debugSendRecv

        def held(msg, *args):
            write(msg, *args)
            if "recv" in msg and threading.current_thread().name == thread_name:
                judging.set()
                assert judged.wait(5)
                if verdict == "raises":
                    raise ValueError("refused")

        setting.logger.debugSendRecv = held
        return judging, judged

    @pytest.mark.parametrize("size", [1, 3])
    def test_a_reply_being_judged_carries_no_other_request(self, setting, master, size):
        """While one thread judges a reply (here: its "recv" line), a request of another
        thread goes out on a connection of its own and waits for none, whatever the
        pool's size; the next request takes one that is not being judged."""
        drv = HttpFamily(options={"interfaces": "127.0.0.1"}, maxConnections=size)
        master.route("/r", {"ok": True})
        judging, judged = self.judging_on(setting, "judge")
        thread = threading.Thread(target=drv._sendRcv, args=(master.address, "/r", None),
                                  name="judge")
        thread.start()
        try:
            assert judging.wait(5)
            drv._sendRcv(master.address, "/r", None)
        finally:
            judged.set()
            thread.join(5)
        drv._sendRcv(master.address, "/r", None)
        first, second, third = master.peers
        assert first != second == third
        drv.close()

    @pytest.mark.parametrize("verdict, kept", [("passes", True), ("raises", False)])
    def test_a_judged_reply_leaves_or_closes_its_connection(self, setting, drv, master,
                                                            verdict, kept):
        """A reply judged and passed leaves its connection to the next request; one the
        judgment refuses (it raises) has it closed."""
        master.route("/r", {"ok": True})
        judging, judged = self.judging_on(setting, threading.current_thread().name, verdict)
        judged.set()
        try:
            drv._sendRcv(master.address, "/r", None)
        except ValueError:
            assert not kept
        setting.logger.debugSendRecv = lambda *args: None
        drv._sendRcv(master.address, "/r", None)
        first, second = master.peers
        assert (first == second) == kept

    @pytest.mark.parametrize("size", [1, None])
    @pytest.mark.parametrize("threads", [2, 4])
    def test_threads_taking_turns_share_the_connections(self, setting, master, size,
                                                        threads):
        """Exchanges of one master are serialised: threads that take turns on it (the
        caller, the event timer, the stream timer) need no connection each."""
        sizes = {} if size is None else {"maxConnections": size}
        drv = HttpFamily(options={"interfaces": "127.0.0.1"}, **sizes)
        master.route("/r", {"ok": True})
        try:
            in_turn(threads, 20, lambda k, i: drv._sendRcv(master.address, "/r", None))
        finally:
            drv.close()
        assert len(master.peers) == 20 * threads
        assert len(set(master.peers)) <= 2

    def test_a_reply_of_no_text_closes_its_connection(self, drv, master):
        master.route("/r", {"ok": True})
        master.route("/bad", b"\xff\xfe")
        drv._sendRcv(master.address, "/r", None)
        with pytest.raises(UnicodeDecodeError):
            drv._sendRcv(master.address, "/bad", None)
        drv._sendRcv(master.address, "/r", None)
        first, second, third = master.peers
        assert first == second != third

    def test_a_dropped_pool_closes_its_connections(self, drv, master):
        """_dropPool: the master's pool out of the manager and its connections closed, but
        not while a request to that master is under way (of another thread); the next
        request opens a pool anew."""
        master.route("/r", {"ok": True})
        master.route("/slow", {"ok": True}, delay=0.3)
        drv.getHttp(master.address + "/r", None)
        waiter = threading.Thread(target=drv.getHttp, args=(master.address + "/slow", None))
        waiter.start()
        for _ in range(1000):                     # until the request has reached the master
            if len(master.requests) == 2:
                break
            threading.Event().wait(0.005)
        drv._dropPool(master.address)            # the request under way keeps it
        waiter.join(5)
        assert master.open_connections(1) == 1 and len(drv._http.pools) == 1
        drv._dropPool("127.0.0.1:1")             # another master's: none
        drv._dropPool(master.address)
        assert master.open_connections(0) == 0 and len(drv._http.pools) == 0
        assert drv.getHttp(master.address + "/r", None).status == 200
        assert master.open_connections(1) == 1

    def test_close_closes_the_connections(self, setting, master):
        """Also those of a pool that something (an error naming it) keeps alive."""
        drv = HttpFamily(options={"interfaces": "127.0.0.1"})
        master.route("/r", {"ok": True})
        drv.getHttp(master.address + "/r", None)
        pool = drv._http.connection_from_url("http://" + master.address)
        [conn] = list(pool._exchangeConnections)
        drv.close()
        assert conn.sock is None


def test_close_cuts_off_a_request_waiting_for_its_answer(setting, master):
    drv = HttpFamily(options={"interfaces": "127.0.0.1"}, timeout=5.0)
    master.route("/w", {"ok": True})
    master.fault("silent")
    outcome = []

    def request():
        try:
            drv.getHttp(master.address + "/w", None)
        except Exception as e:  # noqa: BLE001 - judged below
            outcome.append((e, time.perf_counter()))

    waiter = threading.Thread(target=request)
    waiter.start()
    threading.Event().wait(0.2)
    started = time.perf_counter()
    drv.close()
    waiter.join(5)
    [(error, ended)] = outcome
    assert isinstance(error, ConnectionAbortedError)
    assert ended - started < bound(0.5)


class TestExchange:
    @pytest.mark.parametrize("data, req, auth, method, has_auth", [
        ('{"a": 1}', None, None, "POST", False),
        ('{"a": 1}', None, "Bearer t", "POST", True),
        ('{"a": 1}', ReqMode.REQ_DELETE, "Bearer t", "POST", True),
        (None, ReqMode.REQ_POST, "Bearer t", "POST", True),
        ("", ReqMode.REQ_DELETE, "Bearer t", "DELETE", True),
        ("", ReqMode.REQ_DELETE, None, "DELETE", False),
        (None, None, "Bearer t", "GET", False),
        (None, ReqMode.REQ_GET, "Bearer t", "GET", False),
        ("", None, "", "GET", False),
    ])
    def test_request_kind(self, drv, master, data, req, auth, method, has_auth):
        master.route("/r", {"x": 1})
        assert drv._sendRcv(master.address, "/r", data, auth=auth, req=req) == '{"x": 1}'
        request = master.requests[-1]
        assert request.method == method
        assert request.headers["Content-Type"] == "application/json"
        assert request.headers.get("Authorization") == ("Bearer t" if has_auth else None)
        assert request.body == (data or "").encode()

    @pytest.mark.parametrize("status, body, accepted", [
        (200, b"", True), (203, b"[1]", True), (204, b"", True),
        (200, b'{"code":0,"value":[1,2]}', True), (201, b'{"error": {"code":3}}', True),
        (205, b"", False), (199, b"", False),
        (404, b'{"code":17,"message":"no"}', True),
        (403, b'{"code":150,"text":"denied"}', True),
        (404, b'{"code" :17}', False),
        (500, b"Internal Server Error", False),
    ])
    def test_reply_rule(self, setting, drv, status, body, accepted):
        drv._http = FakePool((status, body))
        if accepted:
            assert drv._sendRcv("10.0.0.1", "/r", None) == body.decode()
            assert send_lines(setting)[-1] == f"Fake-HTTP 10.0.0.1: recv {body.decode()}"
        else:
            with pytest.raises(P.DriverException) as err:
                drv._sendRcv("10.0.0.1", "/r", None)
            assert type(err.value) is P.DriverException
            assert str(err.value) == f"Failed to read request for 10.0.0.1: {status}"

    @pytest.mark.parametrize("status, body", [
        (503, b'{"error":{"code":500,"message":"Internal Server Error"}}'),
        (500, b'{"code":0,"value":[1,2]}'),
        (500, b'{"code":null,"message":"x"}'),
        (404, b'{"code":5}'),
        (500, b'{"code":1,"message":"cut'),
        (502, b'{"code":' + b"[" * 5000 + b"]" * 5000 + b',"text":"deep"}'),
    ])
    def test_other_json_outside_200_to_204_is_no_answer(self, setting, drv, status, body):
        """Only the API's error object (a true "code" and its message) is handed on with a
        status outside 200 to 204; any other body of that form fails as a request."""
        drv._http = FakePool((status, body))
        with pytest.raises(P.RequestException) as err:
            drv._sendRcv("10.0.0.1", "/iolink/v1/r?format=byteArray", None)
        assert (str(err.value), err.value.code) == (
            "Request failed for 10.0.0.1: Unexpected reply to /iolink/v1/r?format=byteArray: "
            f"HTTP status {status}", status)
        assert not any("recv" in line for line in send_lines(setting))

    def test_trace_lines(self, setting, drv):
        drv._http = FakePool((200, b"{}"), (200, b"{}"))
        drv._sendRcv("10.0.0.1", "/r", None)
        drv._sendRcv("10.0.0.1", "/r", '{"a": 1}')
        assert send_lines(setting) == [
            "Fake-HTTP 10.0.0.1: req", "Fake-HTTP 10.0.0.1: recv {}",
            'Fake-HTTP 10.0.0.1: send {"a": 1}', "Fake-HTTP 10.0.0.1: recv {}"]

    def test_bad_utf8_body(self, drv):
        drv._http = FakePool((200, b"\xff\xfe"))
        with pytest.raises(UnicodeDecodeError):
            drv._sendRcv("10.0.0.1", "/r", None)

    def test_unused_arguments_change_nothing(self, drv, monkeypatch):
        monkeypatch.setattr(K.time, "sleep", lambda s: pytest.fail("no wait"))
        drv._http = FakePool((200, b"{}"), (200, b"{}"))
        a = drv._sendRcv("10.0.0.1", "/r", "d")
        b = drv._sendRcv("10.0.0.1", "/r", "d", stat=object(), noLock=True, wait=5)
        assert a == b and drv._http.requests[0] == drv._http.requests[1]

    def test_explicit_time_out_is_not_retried(self, drv, master):
        master.route("/slow", {"x": 1}, delay=0.5)
        with pytest.raises(urllib3.exceptions.ReadTimeoutError):
            drv._sendRcv(master.address, "/slow", None, timeout=0.1)
        assert len(master.requests) == 1

    def test_start_time_per_master(self, drv, monkeypatch):
        monkeypatch.setattr(K.time, "time", lambda: 1234.5)
        drv._http = FakePool()
        drv._sendRcv("10.0.0.9", "/r", None)
        assert drv._lastEventCheckTime == {"10.0.0.9": 1234.5}


class TestConnectionState:
    errors = [urllib3.exceptions.MaxRetryError(None, "/", "down"),
              urllib3.exceptions.ConnectTimeoutError("slow"),
              urllib3.exceptions.ReadTimeoutError(None, "/", "slow")]

    @pytest.mark.parametrize("error", errors, ids=lambda e: type(e).__name__)
    def test_lines_once_per_change(self, setting, drv, error):
        drv.addConnected("10.0.0.1")
        drv._http = FakePool((0, error), (0, error), (200, b"{}"), (200, b"{}"))
        for _ in range(2):
            with pytest.raises(type(error)):
                drv._sendRcv("10.0.0.1", "/r", None)
        assert drv._hasConnErr == {"10.0.0.1": True}
        drv._sendRcv("10.0.0.1", "/r", None)
        drv._sendRcv("10.0.0.1", "/r", None)
        assert drv._hasConnErr == {"10.0.0.1": False}
        assert debug_lines(setting) == ["Fake-HTTP 10.0.0.1: connection error",
                                        "Fake-HTTP 10.0.0.1: connection back again"]

    def test_a_reply_that_fails_still_clears_the_flag(self, setting, drv):
        drv.addConnected("10.0.0.1")
        drv._hasConnErr["10.0.0.1"] = True
        drv._http = FakePool((500, b"oops"))
        with pytest.raises(P.DriverException):
            drv._sendRcv("10.0.0.1", "/r", None)
        assert drv._hasConnErr == {"10.0.0.1": False}
        assert debug_lines(setting) == ["Fake-HTTP 10.0.0.1: connection back again"]

    def test_master_not_connected(self, setting, drv):
        drv._http = FakePool((0, self.errors[0]), (200, b"{}"))
        with pytest.raises(urllib3.exceptions.MaxRetryError):
            drv._sendRcv("10.0.0.1", "/r", None)
        assert drv._hasConnErr == {}
        drv._sendRcv("10.0.0.1", "/r", None)
        assert drv._hasConnErr == {"10.0.0.1": False}
        assert debug_lines(setting) == []

    def test_other_errors_leave_the_state(self, setting, drv):
        drv.addConnected("10.0.0.1")
        drv._http = FakePool((0, urllib3.exceptions.ProtocolError("bad")))
        with pytest.raises(urllib3.exceptions.ProtocolError):
            drv._sendRcv("10.0.0.1", "/r", None)
        assert drv._hasConnErr == {} and debug_lines(setting) == []

    def test_refused_master(self, setting, drv):
        address = f"127.0.0.1:{free_port()}"
        drv.addConnected(address)
        with pytest.raises(urllib3.exceptions.ConnectTimeoutError):   # NewConnectionError
            drv._sendRcv(address, "/r", None, timeout=1.0)
        with pytest.raises(urllib3.exceptions.MaxRetryError):
            drv._sendRcv(address, "/r", None)
        assert drv._hasConnErr == {address: True}
        assert debug_lines(setting) == [f"Fake-HTTP {address}: connection error"]

    def test_lock_released_after_an_error(self, drv):
        drv._http = FakePool((0, self.errors[0]))
        with pytest.raises(urllib3.exceptions.MaxRetryError):
            drv._sendRcv("10.0.0.1", "/r", None)
        assert not drv._masterThreadLocks["10.0.0.1"].locked()


class TestPerMasterLocks:
    def test_one_request_per_master(self, drv, master):
        master.route("/r", {"x": 1}, delay=0.05)
        threads = [threading.Thread(target=drv._sendRcv, args=(master.address, "/r", None))
                   for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)
        assert len(master.requests) == 4 and master.max_overlap == 1

    def test_masters_in_parallel(self, drv):
        # Each master's reply waits until the other master has a request too:
        # serialised exchanges would break the barrier.
        barrier = threading.Barrier(2, timeout=5)

        def meet(request):
            barrier.wait()
            return 200, b"{}"

        with HttpMaster("127.0.0.1") as a, HttpMaster("127.0.0.2") as b:
            a.route("/r", meet)
            b.route("/r", meet)
            results = []
            threads = [threading.Thread(target=lambda m=m: results.append(
                drv._sendRcv(m.address, "/r", None))) for m in (a, b)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(10)
        assert results == ["{}", "{}"]
        assert set(drv._masterThreadLocks) == {a.address, b.address}

    def test_locks_come_from_the_lock_factory(self, drv, monkeypatch):
        made = []
        monkeypatch.setattr(K.IoddBaseDriver, "getThreadingLock",
                            staticmethod(lambda: made.append(threading.Lock()) or made[-1]))
        drv._http = FakePool()
        drv._sendRcv("10.0.0.1", "/r", None)
        drv._sendRcv("10.0.0.1", "/r", None)
        assert drv._masterThreadLocks == {"10.0.0.1": made[0]} and len(made) == 1


class TestMasking:
    @pytest.mark.parametrize("data, shown", [
        ('{"user": "admin", "password": "hunter2"}', '{"user": "admin", "password": "***"}'),
        ('{"Token":"abc","pwd":1,"nested":{"sessionId":"s"}}',
         '{"Token":"***","pwd":"***","nested":{"sessionId":"***"}}'),
        ('{"Authorization": "Bearer x", "credentials": [1, 2]}',
         '{"Authorization": "***", "credentials": "***"}'),
        ('{"data": "password"}', '{"data": "password"}'),
    ])
    def test_send_and_recv_lines(self, setting, drv, data, shown):
        drv._http = FakePool((200, data.encode()))
        assert drv._sendRcv("10.0.0.1", "/r", data, auth="Bearer secret") == data
        lines = send_lines(setting)
        assert lines == [f"Fake-HTTP 10.0.0.1: send {shown}", f"Fake-HTTP 10.0.0.1: recv {shown}"]
        assert not any("Bearer secret" in t for _, t in setting.logger.records)

    def test_bytes_request(self, setting, drv):
        drv._http = FakePool()
        drv._sendRcv("10.0.0.1", "/r", b'{"secret": "s"}')
        assert send_lines(setting)[0] == """Fake-HTTP 10.0.0.1: send b'{"secret": "***"}'"""


SECRET = st.sampled_from(["password", "Pwd", "apiToken", "SECRET", "credential", "auth",
                          "sessionKey", "cookie"])
PLAIN = st.sampled_from(["user", "port", "data", "value", "mode", "name"])
LEAF = st.one_of(st.none(), st.booleans(), st.integers(), st.floats(allow_nan=False),
                 st.text(max_size=8))
JSON = json_tree(LEAF, st.one_of(SECRET, PLAIN, st.text(max_size=6)))


def expected_masked(value):
    if isinstance(value, dict):
        return {k: "***" if any(w in k.lower() for w in (
            "pass", "pwd", "token", "secret", "credential", "auth", "session", "cookie"))
            else expected_masked(v) for k, v in value.items()}
    if isinstance(value, list):
        return [expected_masked(v) for v in value]
    return value


@settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(value=JSON, indent=st.sampled_from([None, 1]))
def test_masking_keeps_the_json_and_hides_every_secret(setting, drv, value, indent):
    text = json.dumps(value, indent=indent)
    setting.logger.records.clear()
    drv._http = FakePool((200, text.encode()))
    assert drv._sendRcv("10.0.0.1", "/r", text or None) == text
    for line in send_lines(setting):
        shown = line.split(": ", 1)[1].split(" ", 1)[1]
        assert json.loads(shown) == expected_masked(value)


def compact(value):
    return json.dumps(value, separators=(",", ":")).encode()


ERROR_LIKE = json_tree(LEAF, st.sampled_from(["code", "message", "text", "error", "value"]),
                       max_leaves=6).map(compact)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(body=st.binary(max_size=64) | st.text(max_size=64).map(str.encode) | ERROR_LIKE,
       status=st.integers(0, 999), data=st.text(max_size=64))
def test_any_reply_is_returned_or_refused(setting, drv, body, status, data):
    drv._http = FakePool((status, body))
    try:
        reply = drv._sendRcv("10.0.0.1", "/r", data)
    except (P.DriverException, UnicodeDecodeError):
        return
    assert reply == body.decode()
    if not 200 <= status <= 204:   # only the API's error object
        error = json.loads(reply)
        assert error["code"] and ("message" in error or "text" in error)
