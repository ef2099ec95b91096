"""ifm masters on the network: an HTTP front end for ``FakeIfmMaster``, the pushes it
sends to its subscribers, and one test's family "ifm-IP".

``IfmHttpMaster`` serves a fake master on port 80 of its own loopback address
(``worker_host(k)``: 127.30.<the xdist worker's number>.<10 + k>), as ifm masters do; the
driver's address of it is that IP text::

    with IfmHttpMaster(FakeIfmMaster()) as m:
        m.address                      # "127.30.0.10" on worker gw0
        m.statuses.append(404)         # the next answer with that HTTP status
        m.delays.append(0.3)           # the next answer after a delay (real seconds)
        m.drops += 1                   # the next request: connection closed unanswered
        m.requests                     # HttpRequest records (method, path, headers, body)
        m.push_event(0, raw)           # port 0's IO-Link event to each of its subscribers
        m.push_timer(1, counter=7)     # a tick of timer 1 with the data it was told to send

Pushes come from the master's address, as chunked HTTP POSTs (``message``); a push
answers what ``helpers.net.push`` does (b"" when read and closed, None when closed
unread). Like ifm masters, the fake sends its notifications with an empty "adr"
(``notifyAdr`` None: the callback path instead). An ``eager`` master pushes a data
point as soon as it is subscribed, before its answer to the subscription goes out
(the timer's first tick, the port's pending event), without a second attempt:
``early`` records for each such push whether the listener took it in.
``push_body`` builds the JSON of a notification, ``message`` the bytes of one push
with chosen chunk sizes; ``helpers.net.push(netAddr, data, source)`` sends crafted
bytes from any 127.x address.

``with_devices(ports)`` is a fake master with a device in operate on each port;
``QuickClock`` a fake clock whose sleeps let a little real time pass (listener
threads still stop under it), ``QuickTimerClock`` the same for ``helpers.ifm.StepClock``
(timers run by ``advance`` only).

``IfmIpRig(monkeypatch)`` is one test's setting (registry, statistics, recording
logger) with an ``IfmIpBaseDriver`` whose listener port is free on this host;
``rig.close()`` stops whatever listener threads the test left and closes the base.
Tests binding port 80 carry ``needs_port_80`` (they skip without root).
"""

import json
import os
import socket
import threading
import time
from urllib.parse import urlsplit

import pytest

from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.ifm import FakeIfmMaster, IfmPort, IfmSetting, StepClock
from helpers import net, timeouts
from helpers.net import HttpMaster, free_port, push

needs_port_80 = pytest.mark.skipif(os.geteuid() != 0, reason="binding port 80 needs root")

CID = 7317
CB = "/halvex"


class _Own:
    """Equal to the "cid" of a request that carries a number of its own: an integer other
    than the client ids the driver gives (7317, 5002, -1)."""

    def __eq__(self, other):
        return type(other) is int and other not in (CID, 5002, -1)

    def __repr__(self):
        return "<a number of its own>"


OWN = _Own()  # == the "cid" of a request other than a data-change subscription's
SUBSCRIBE = "/datachanged/subscribe"
_sleep, _monotonic = time.sleep, time.monotonic   # real, whatever a test does to time


def worker_host(k=0):
    """This xdist worker's own loopback address number k, in a /24 of the worker's own:
    127.30.<worker number>.<10 + k>."""
    worker = int(net.worker_host(0).rpartition(".")[2])
    return f"127.30.{worker}.{10 + k}"


def event_adr(port):
    return f"/iolinkmaster/port[{port + 1}]/iolinkdevice/iolinkevent"


def pdin_adr(port):
    return f"/iolinkmaster/port[{port + 1}]/iolinkdevice/pdin"


def push_body(srcurl, payload, cid=CID, adr=CB, eventno=1):
    """The JSON text of one notification."""
    return json.dumps({"code": "event", "cid": cid, "adr": adr,
                       "data": {"eventno": str(eventno), "srcurl": srcurl, "payload": payload}},
                      separators=(",", ":"))


def message(body, chunks=None, path=CB, head=b""):
    """One push: request line, headers, `body` in chunks of the given sizes, last chunk."""
    data = body.encode() if isinstance(body, str) else body
    sizes = list(chunks or [len(data)])
    out, pos = [], 0
    for size in sizes:
        out.append(b"%x\r\n" % size + data[pos:pos + size] + b"\r\n")
        pos += size
    if pos < len(data):
        out.append(b"%x\r\n" % (len(data) - pos) + data[pos:] + b"\r\n")
    return (head + f"POST {path} HTTP/1.1\r\nHost: host\r\nContent-Type: application/json\r\n"
            "Transfer-Encoding: chunked\r\n\r\n".encode() + b"".join(out) + b"0\r\n\r\n")


def with_devices(ports=4, timers=(0, 1, 2), **fields):
    """A fake master with a device in operate on each port."""
    return FakeIfmMaster(ports=[IfmPort(mode=3, status=2, **fields) for _ in range(ports)],
                         timers=timers)


class QuickClock(FakeClock):
    """A fake clock whose sleeps also pass a little real time (at most 2 ms each), so that
    waits for another thread (a listener stopping) still see it get on."""

    def sleep(self, secs):
        super().sleep(secs)
        _sleep(min(secs, 0.002))


class QuickTimerClock(StepClock):
    """StepClock (stream and event timers run when the test advances the clock, never
    inside a driver's own wait) with the real pause of QuickClock in each sleep."""

    def sleep(self, secs):
        super().sleep(secs)
        _sleep(min(secs, 0.002))


class IfmHttpMaster(HttpMaster):
    """A FakeIfmMaster (default: a device on each of 4 ports) behind HTTP on port 80 of
    its own loopback address."""

    def __init__(self, fake=None, k=0, port=80, eager=False, notifyAdr=""):
        self.fake = fake if fake is not None else with_devices()
        super().__init__(worker_host(k), port)
        self._server.handle_error = lambda request, client: None   # a dropped answer
        self.address = self.host
        self.statuses, self.delays = [], []
        self.drops = 0
        self.eager, self.notifyAdr = eager, notifyAdr
        self.early = []
        self.route("/", self._ifm)

    def _ifm(self, request):
        with self._lock:
            drop = self.drops > 0
            self.drops -= drop
        if drop:
            raise ConnectionAbortedError("answer dropped")
        body = self.fake.handle(request.body.decode())
        if self.eager:
            self._push_at_once(json.loads(request.body), json.loads(body))
        status = self.statuses.pop(0) if self.statuses else 200
        return status, body

    def _answer(self, request):
        status, body, delay = super()._answer(request)
        return status, body, self.delays.pop(0) if self.delays else delay

    # ------------------------------------------------------------ pushes

    def subscribers(self, point):
        """(callback URL, datatosend, cid) of each subscription of a data point."""
        return [(cb, data, self.fake.subscriberCids.get((p, cb)))
                for (p, cb), data in list(self.fake.subscriptions.items()) if p == point]

    def send(self, url, body, chunks=None):
        where = urlsplit(url)
        return push((where.hostname, where.port), message(body, chunks, where.path or "/"),
                    source=self.host)

    def _notification(self, url, point, payload, cid, eventno=1):
        adr = urlsplit(url).path if self.notifyAdr is None else self.notifyAdr
        return push_body(point, payload, cid, adr, eventno)

    def _timer_payload(self, point, counter, datatosend, values=None, codes=None):
        payload = {point: {"code": 200, "data": counter}}
        for adr in datatosend:
            if not adr:
                continue
            value = (values or {}).get(adr)
            data = value.hex() if value is not None else self.fake.value(adr)
            payload[adr] = {"code": (codes or {}).get(adr, 200), "data": data}
        return payload

    def push_event(self, port, raw, code=200, eventno=1):
        point = event_adr(port)
        entry = {"code": code, "data": raw.hex()}
        return [self.send(url, self._notification(url, point, {point: entry}, cid, eventno))
                for url, _, cid in self.subscribers(point)]

    def push_timer(self, idx, counter=1, values=None, codes=None, eventno=1):
        """A tick of timer idx: its counter and, for each address it was told to send,
        values[adr] (bytes) or the fake's current value."""
        point = f"/timer[{idx}]/counter"
        return [self.send(url, self._notification(
                    url, point, self._timer_payload(point, counter, datatosend, values, codes),
                    cid, eventno))
                for url, datatosend, cid in self.subscribers(point)]

    def _push_at_once(self, request, reply):
        """An eager master's push of a data point it has just been subscribed to."""
        adr = request["adr"]
        if reply.get("code") != 200 or not adr.endswith(SUBSCRIBE):
            return
        point, url, cid = adr[:-len(SUBSCRIBE)], request["data"]["callback"], request.get("cid")
        if point.startswith("/timer["):
            payload = self._timer_payload(point, 0, request["data"]["datatosend"])
        else:
            port = int(point.split("port[")[1].split("]")[0]) - 1
            raw = self.fake.ports[port].event
            if not raw:
                return
            payload = {point: {"code": 200, "data": raw}}
        where = urlsplit(url)
        data = message(self._notification(url, point, payload, cid), path=where.path or "/")
        self.early.append(_deliver_once((where.hostname, where.port), data, self.host))


def _deliver_once(address, data, source):
    """Connects once and sends `data` (True), or finds the connection refused (False);
    the listener's reading and closing is awaited on a thread of its own."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(5)
    try:
        s.bind((source, 0))
        s.connect(address)
        s.sendall(data)
        s.shutdown(socket.SHUT_WR)
    except OSError:
        s.close()
        return False

    def drain():
        with s:
            try:
                s.recv(16)
            except OSError:
                pass
    threading.Thread(target=drain, daemon=True).start()
    return True


class IfmIpRig:
    """One test's family "ifm-IP": setting and base driver (listener on a free port)."""

    def __init__(self, monkeypatch, **options):
        self.setting = IfmSetting(monkeypatch)
        self.logger = self.setting.logger
        self.logger.deprecated = self.logger._writer("deprecated")
        options.setdefault("interfaces", "127.0.0.1")
        options.setdefault("eventListenerPort", free_port())
        self.options = options
        self.base = K.IfmIpBaseDriver(options=options)

    @property
    def listen(self):
        return ("127.0.0.1", self.base._eventListenPort)

    def master(self, http, options=None, connect=True):
        return self.base.getMaster(http.address, options, connect)

    def close(self):
        """Stops the listener threads left running, then closes the base driver."""
        threads = self.base._eventListenerThreads
        for net, thread in list(threads.items()):
            sock = getattr(self.base, "_listenerSockets", {}).get(net)
            if sock is not None:
                try:
                    sock._wakeWriter.send(b";")
                except OSError:
                    pass
            thread.join(5)
            assert not thread.is_alive(), "listener thread left running"
        if self.base._active:
            self.base.close()


wait_for = timeouts.wait_until   # real waiting for another thread's work (the listener's)


__all__ = ["CB", "CID", "OWN", "IfmHttpMaster", "IfmIpRig", "QuickClock", "QuickTimerClock",
           "event_adr", "message", "needs_port_80", "pdin_adr", "push", "push_body", "wait_for",
           "with_devices", "worker_host"]
