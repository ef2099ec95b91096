"""HTTP get and post through the shared pool ``Pellisk._http``.

A loopback ThreadingHTTPServer (127.0.0.1, port 0) answers the requests; it
runs in a thread of the test module and is shut down at its end.
"""

import json
import socket
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest
import urllib3

from velmora.base import Pellisk

RAISES = "\n\nRaises:\n    RequestException: if status is not 200"


class Handler(BaseHTTPRequestHandler):
    """Routes:

    /echo            200 with a JSON body: method, path, headers, body
    /status/<code>   that status with the server's standard reason phrase
    /redirect/<n>    302 to /redirect/<n-1>; /redirect/0 answers 200 "target"
    /drop            closes the connection without an answer (counted)
    """

    drops = 0
    drops_lock = threading.Lock()

    def log_message(self, *args):  # keep test output quiet
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, status, body=b"", content_type="text/plain"):
        self.send_response(status)
        if status not in (204, 304):
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and status not in (204, 304):
            self.wfile.write(body)

    def _handle(self):
        body = self._body()
        parts = self.path.strip("/").split("/")
        if parts[0] == "echo":
            data = {
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": body.decode("latin-1"),
            }
            self._send(200, json.dumps(data).encode(), "application/json")
        elif parts[0] == "status":
            self._send(int(parts[1]), b"" if int(parts[1]) == 204 else b"status body")
        elif parts[0] == "redirect":
            n = int(parts[1])
            if n == 0:
                self._send(200, b"target")
            else:
                self.send_response(302)
                self.send_header("Location", f"/redirect/{n - 1}")
                self.send_header("Content-Length", "0")
                self.end_headers()
        elif parts[0] == "drop":
            with Handler.drops_lock:
                Handler.drops += 1
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        else:
            self._send(404, b"no route")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = _handle


@pytest.fixture(scope="module")
def server():
    httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    httpd.daemon_threads = True
    thread = threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{httpd.server_address[1]}"
    finally:
        httpd.shutdown()
        httpd.server_close()
        thread.join(timeout=10)


def echo(reply):
    assert reply.status == 200
    return json.loads(reply.data)


# ---------------------------------------------------------------- definitions


def test_pool_settings():
    pool = Pellisk._http
    assert isinstance(pool, urllib3.PoolManager)
    timeout = pool.connection_pool_kw["timeout"]
    assert type(timeout) is float and timeout == 10.0
    retries = pool.connection_pool_kw["retries"]
    assert isinstance(retries, urllib3.util.Retry)
    assert (retries.connect, retries.read, retries.status, retries.redirect) == (0, 0, 0, 3)
    # Every other counter keeps the client's default.
    assert vars(retries) == vars(urllib3.util.Retry(connect=0, read=0, status=0, redirect=3))
    assert set(pool.connection_pool_kw) == {"timeout", "retries"}


# ---------------------------------------------------------------- statuses


@pytest.mark.parametrize("fn", ["readUrl", "readUrlNoException"])
def test_status_200_returns_reply(server, fn):
    reply = getattr(Pellisk, fn)(server + "/status/200")
    assert isinstance(reply, urllib3.BaseHTTPResponse)
    assert reply.status == 200
    assert reply.reason == "OK"
    assert reply.data == b"status body"


@pytest.mark.parametrize("fn", ["postUrl", "postUrlNoException"])
def test_post_status_200_returns_reply(server, fn):
    data = echo(getattr(Pellisk, fn)(server + "/echo"))
    assert data["method"] == "POST"


@pytest.mark.parametrize(
    "status, message",
    [
        (204, "204 No Content"),
        (201, "201 Created"),
        (404, "404 Not Found"),
        (500, "500 Internal Server Error"),
        (302, "302 Found"),  # a redirect without Location is a reply like any other
    ],
)
@pytest.mark.parametrize("fn", ["readUrl", "postUrl"])
def test_status_other_than_200_raises(server, fn, status, message):
    with pytest.raises(Pellisk.RequestException) as info:
        getattr(Pellisk, fn)(f"{server}/status/{status}")
    exc = info.value
    assert str(exc) == message
    assert exc.message == message
    assert exc.code == status
    assert isinstance(exc, Pellisk.DriverException)
    assert isinstance(exc, Pellisk.HalvexException)


@pytest.mark.parametrize("status", [201, 204, 302, 404, 500])
@pytest.mark.parametrize("fn", ["readUrlNoException", "postUrlNoException"])
def test_no_exception_returns_any_reply(server, fn, status):
    reply = getattr(Pellisk, fn)(f"{server}/status/{status}")
    assert reply.status == status
    if status == 204:
        assert reply.data == b""


# ---------------------------------------------------------------- methods and arguments


@pytest.mark.parametrize(
    "call, method",
    [
        (lambda f, u: f(u), "GET"),
        (lambda f, u: f(u, "PUT"), "PUT"),
        (lambda f, u: f(u, method="DELETE"), "DELETE"),
        (lambda f, u: f(url=u, method="PATCH"), "PATCH"),
        (lambda f, u: f(u, "POST"), "POST"),
    ],
)
@pytest.mark.parametrize("fn", ["readUrl", "readUrlNoException"])
def test_method_passthrough(server, fn, call, method):
    assert echo(call(getattr(Pellisk, fn), server + "/echo"))["method"] == method


@pytest.mark.parametrize("fn", ["postUrl", "postUrlNoException"])
def test_post_always_posts(server, fn):
    assert echo(getattr(Pellisk, fn)(server + "/echo"))["method"] == "POST"
    assert echo(getattr(Pellisk, fn)(url=server + "/echo"))["method"] == "POST"


@pytest.mark.parametrize("fn", ["readUrl", "readUrlNoException", "postUrl", "postUrlNoException"])
def test_keyword_arguments_pass_through(server, fn):
    kwargs = {"headers": {"X-Test": "yes", "Content-Type": "text/plain"}, "body": b"payload"}
    if fn.startswith("read"):
        kwargs["method"] = "PUT"
    data = echo(getattr(Pellisk, fn)(server + "/echo", **kwargs))
    assert data["method"] == ("PUT" if fn.startswith("read") else "POST")
    assert data["headers"]["x-test"] == "yes"
    assert data["headers"]["content-type"] == "text/plain"
    assert data["body"] == "payload"


def test_form_fields_pass_through(server):
    data = echo(Pellisk.postUrl(server + "/echo", fields={"a": "1"}, encode_multipart=False))
    assert data["body"] == "a=1"
    assert data["headers"]["content-type"] == "application/x-www-form-urlencoded"


def test_nothing_added(server):
    data = echo(Pellisk.readUrlNoException(server + "/echo"))
    assert "x-test" not in data["headers"]
    assert data["body"] == ""


def test_per_request_timeout_passes_through(server):
    reply = Pellisk.readUrl(server + "/echo", timeout=urllib3.Timeout(total=5.0))
    assert reply.status == 200


@pytest.mark.parametrize(
    "fn, args, kwargs",
    [
        ("readUrl", (), {}),
        ("readUrlNoException", (), {}),
        ("postUrl", (), {}),
        ("postUrlNoException", (), {}),
        ("readUrl", ("http://127.0.0.1:9/", "GET", "extra"), {}),
        ("readUrlNoException", ("http://127.0.0.1:9/", "GET", "extra"), {}),
        ("postUrl", ("http://127.0.0.1:9/", "POST"), {}),
        ("postUrlNoException", ("http://127.0.0.1:9/", "POST"), {}),
    ],
)
def test_wrong_arguments_raise_type_error(fn, args, kwargs):
    with pytest.raises(TypeError):
        getattr(Pellisk, fn)(*args, **kwargs)


# ---------------------------------------------------------------- redirects and transport failures


@pytest.mark.parametrize("fn", ["readUrl", "readUrlNoException"])
def test_three_redirects_reach_target(server, fn):
    reply = getattr(Pellisk, fn)(server + "/redirect/3")
    assert reply.status == 200
    assert reply.data == b"target"


@pytest.mark.parametrize("fn", ["readUrl", "readUrlNoException"])
def test_fourth_redirect_fails_with_client_exception(server, fn):
    with pytest.raises(urllib3.exceptions.MaxRetryError) as info:
        getattr(Pellisk, fn)(server + "/redirect/4")
    assert isinstance(info.value.reason, urllib3.exceptions.ResponseError)
    assert not isinstance(info.value, Pellisk.HalvexException)


@pytest.fixture
def closed_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def connection_attempts(monkeypatch):
    """Counts new connections opened by urllib3's connection pools."""
    pool_cls = urllib3.connectionpool.HTTPConnectionPool
    original = pool_cls._new_conn
    count = []

    def counting(self):
        count.append(1)
        return original(self)

    monkeypatch.setattr(pool_cls, "_new_conn", counting)
    return count


@pytest.mark.parametrize("fn", ["readUrl", "readUrlNoException", "postUrl", "postUrlNoException"])
def test_connection_refused_fails_at_first_attempt(closed_port, connection_attempts, fn):
    with pytest.raises(urllib3.exceptions.MaxRetryError) as info:
        getattr(Pellisk, fn)(f"http://127.0.0.1:{closed_port}/")
    assert isinstance(info.value.reason, urllib3.exceptions.NewConnectionError)
    assert len(connection_attempts) == 1


def test_broken_read_is_not_retried(server):
    before = Handler.drops
    with pytest.raises(urllib3.exceptions.HTTPError) as info:
        Pellisk.readUrlNoException(server + "/drop")
    assert not isinstance(info.value, Pellisk.HalvexException)
    assert Handler.drops - before == 1


def test_concurrent_calls_share_the_pool(server):
    results, errors = [], []

    def work():
        try:
            for _ in range(5):
                results.append(echo(Pellisk.readUrl(server + "/echo"))["method"])
        except Exception as exc:  # pragma: no cover - reported below
            errors.append(exc)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=30)
    assert not errors
    assert results == ["GET"] * 20


# ---------------------------------------------------------------- late binding through module attributes


class FakeReply:
    def __init__(self, status, reason):
        self.status = status
        self.reason = reason


class FakePool:
    def __init__(self, status=200, reason="OK"):
        self.calls = []
        self.reply = FakeReply(status, reason)

    def request(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.reply


@pytest.mark.parametrize(
    "fn, args, kwargs, expected",
    [
        ("readUrlNoException", ("u",), {}, (("GET", "u"), {})),
        ("readUrlNoException", ("u", "PUT"), {"body": b"x"}, (("PUT", "u"), {"body": b"x"})),
        ("readUrl", ("u",), {"headers": {"h": "1"}}, (("GET", "u"), {"headers": {"h": "1"}})),
        ("readUrl", ("u",), {"method": "DELETE"}, (("DELETE", "u"), {})),
        ("postUrlNoException", ("u",), {"fields": {"a": "1"}}, (("POST", "u"), {"fields": {"a": "1"}})),
        ("postUrl", (), {"url": "u", "retries": False}, (("POST", "u"), {"retries": False})),
    ],
)
def test_replaced_pool_serves_all_four(monkeypatch, fn, args, kwargs, expected):
    fake = FakePool()
    monkeypatch.setattr(Pellisk, "_http", fake)
    reply = getattr(Pellisk, fn)(*args, **kwargs)
    assert reply is fake.reply
    assert fake.calls == [expected]


@pytest.mark.parametrize("fn", ["readUrl", "postUrl"])
def test_replaced_pool_status_checked(monkeypatch, fn):
    monkeypatch.setattr(Pellisk, "_http", FakePool(status=418, reason="Teapot"))
    with pytest.raises(Pellisk.RequestException) as info:
        getattr(Pellisk, fn)("u")
    assert (str(info.value), info.value.code) == ("418 Teapot", 418)


def test_message_uses_plain_string_conversion(monkeypatch):
    monkeypatch.setattr(Pellisk, "_http", FakePool(status="200 ", reason=None))
    with pytest.raises(Pellisk.RequestException) as info:
        Pellisk.readUrl("u")
    assert info.value.message == "200  None"


def test_status_compared_by_equality(monkeypatch):
    # 200.0 == 200: not an error reply.
    fake = FakePool(status=200.0)
    monkeypatch.setattr(Pellisk, "_http", fake)
    assert Pellisk.readUrl("u") is fake.reply


def test_functions_reach_each_other_through_module_attributes(monkeypatch):
    calls = []

    def fake_read_no_exc(url, method="GET", **kwargs):
        calls.append(("readUrlNoException", url, method, kwargs))
        return FakeReply(200, "OK")

    monkeypatch.setattr(Pellisk, "readUrlNoException", fake_read_no_exc)
    Pellisk.readUrl("a", "PUT", body=b"1")
    Pellisk.postUrlNoException("b", headers={})
    assert calls == [
        ("readUrlNoException", "a", "PUT", {"body": b"1"}),
        ("readUrlNoException", "b", "POST", {"headers": {}}),
    ]

    def fake_read(url, method="GET", **kwargs):
        calls.append(("readUrl", url, method, kwargs))
        return "reply"

    monkeypatch.setattr(Pellisk, "readUrl", fake_read)
    assert Pellisk.postUrl("c", body=b"2") == "reply"
    assert calls[-1] == ("readUrl", "c", "POST", {"body": b"2"})


def test_client_exception_from_pool_passes_unchanged(monkeypatch):
    class Failing:
        def request(self, *args, **kwargs):
            raise urllib3.exceptions.ProtocolError("broken")

    monkeypatch.setattr(Pellisk, "_http", Failing())
    for fn in ("readUrl", "readUrlNoException", "postUrl", "postUrlNoException"):
        with pytest.raises(urllib3.exceptions.ProtocolError, match="broken"):
            getattr(Pellisk, fn)("u")
