"""A loopback master with the IO-Link JSON REST API, for the REST-IP family.

``FakeRestMaster`` is a ``helpers.net.HttpMaster`` (keep-alive HTTP/1.1 on a 127.0.0.x
address, port 0, a request log and ``max_overlap``) that answers from a model of one
gateway with one master and its ports::

    with FakeRestMaster(ports=4) as m:
        m.address                                 # "127.0.0.1:<port>", the master's address
        m.ports[0].mode = "DEACTIVATED"           # per-port configuration and status
        m.ports[1].device = None                  # no device on port 1
        m.ports[0].device.params[(16, 0)] = b"ACME"           # ISDU parameters by (index, sub)
        m.ports[0].device.errors[(24, 0)] = (32785, "Index not available")
        m.event(port=2, code=0x1800)              # the gateway event log, newest first
        m.script("/iolink/v1/masters/1/capabilities", (500, b"oops"), delay=0.1)
        m.requests                                # HttpRequest(method, path, headers, body)
        m.paths("POST")                           # the paths of the POST requests

The model (``FakeRestMaster.gateway``, ``.identification``, ``.capabilities``,
``.ports``) is served under /iolink/v1/: gateway identification, capabilities,
events (``?bottom=n``), reboot and reset (counted in ``reboots``/``resets``); master 1
identification (GET, and POST merging the tags) and capabilities; per port
configuration (POST stores the record as sent, or answers ``port.refuse`` as an error
object), status, data storage (header and base64 content); per device identification,
parameters with page 1 at index 0 (GET with ``?format=byteArray``, POST {"value": [...]}),
process data (getdata, setdata, POST) and block parametrization.

Failures are API error objects ``{"code": c, "text": t}`` with an HTTP error status;
``published=True`` answers in the forms of the published API description instead:
"message" for "text" (also inside "iolinkError"), bare byte arrays for parameter values
and block "content", and "ioLink" for the process-data "iolink". ``script(path, *replies,
delay=...)`` answers the next requests of a path (without its query) from the list:
(status, body) pairs, bodies alone (status 200), or callables of the HttpRequest giving
either; after them the model answers again. ``mac`` sets the gateway's MAC address.

Vendor extensions: POST /api/balluff/v1/users/login answers {"JSESSIONID": token} for
``user`` and ``password`` (else error 150); with ``require_auth`` every other POST and
DELETE needs "Authorization: Bearer <token>" (else error 150). SICK items
/api/PortOwner<n>_Fieldbus (GET, POST; ``owners``) and /api/crown/ac/FindMe (POST;
``find_me``) answer {"header": {"status", "message"}, "data"} with ``sick_status``;
/iolink/v1/openapi serves ``openapi`` (none: error 301).

``shipped_tables()`` gives the error codes and the description of the shipped file,
read once per process without leaving them in ``RestCommDriver``. ``Sender`` is a
scripted send function for the codec and the event poller without a network;
``StatView`` a statistics view that keeps its samples. ``rest_world(monkeypatch)`` sets
up one test: registry, statistics, API logger, the family's class-wide values restored
afterwards. Fixtures (import them into a test module): ``rest_setting`` (that set-up),
``rest_base`` (a RestIpBaseDriver, closed afterwards),
``fake_master`` (a FakeRestMaster on 127.0.0.1) and ``rest_master`` (a master driver
connected to it with ``OPTIONS``: "activatePorts" "off" and no event timer; the
requests of the connect cleared).
"""

import base64
import copy
import json
import re
import threading
from urllib.parse import parse_qs, urlsplit

import pytest

from velmora.base import _Korrin as K

from helpers.masters import MasterSetting
from helpers.net import HttpMaster

API = "/iolink/v1"


def page1(vid=0x0136, did=0x000101, cycle=0x20, isdu=True):
    """16 bytes of direct parameter page 1: cycle times, revision 1.1, PD lengths 2/2."""
    return bytes([0, cycle, cycle, 0x01 | (0x04 if isdu else 0), 0x11, 0x81, 0x81,
                  vid >> 8, vid & 0xFF, (did >> 16) & 0xFF, (did >> 8) & 0xFF, did & 0xFF,
                  0, 0, 0, 0])


class Device:
    """The device on one port."""

    def __init__(self, vid=0x0136, did=0x000101):
        self.params = {(0, 0): page1(vid, did), (3, 4): b"\x00\x00\x01\x02",
                       (16, 0): b"Acme", (18, 0): b"Sensor", (24, 0): b"app"}
        self.errors = {}          # (index, subindex) -> (iolink code, text)
        self.identification = {"vendorId": vid, "deviceId": did, "ioLinkRevision": "1.1",
                               "productName": "Sensor"}
        self.pdIn = [0x12, 0x34]
        self.pdSamples = []       # samples of process data in, one per read (the last stays)
        self.pdOut = [0, 0]
        self.valid = True
        self.outValid = True
        self.commands = []        # system commands written to index 2


class Port:
    """One port: configuration, status, data storage, pins and the device."""

    def __init__(self):
        self.mode = "IOLINK_AUTOSTART"
        self.iq = "NOT_SUPPORTED"
        self.validation = None
        self.vendorId = None
        self.deviceId = None
        self.statusInfo = "DEVICE_ONLINE"
        self.refuse = None        # (code, text) answered to a configuration POST
        self.dsHeader = {}
        self.dsContent = b""
        self.cq = False           # C/Q level (SIO), in and out
        self.cqOut = False
        self.iqIn = False
        self.iqOut = False
        self.device = Device()

    def configuration(self):
        cfg = {"mode": self.mode}
        if self.validation is not None:
            cfg["validationAndBackup"] = self.validation
        if self.vendorId is not None:
            cfg["vendorId"] = self.vendorId
        if self.deviceId is not None:
            cfg["deviceId"] = self.deviceId
        cfg["iqConfiguration"] = self.iq
        return cfg


class FakeRestMaster(HttpMaster):
    def __init__(self, host="127.0.0.1", ports=4, mac="00:02:01:12:34:56", published=False,
                 port=0):
        super().__init__(host, port)
        self.published = published
        self.model_lock = threading.RLock()
        self.gateway = {"vendorName": "Acme", "macAddress": mac, "productName": "Acme Gateway"}
        self.identification = {
            "vendorName": "Acme", "vendorId": 888, "masterId": 7, "masterType": "Master_Acc_DI",
            "productName": "Acme REST Master", "productId": "ARM-4", "serialNumber": "0042",
            "firmwareRevision": "1.2", "hardwareRevision": "3",
            "applicationSpecificTag": "app", "locationTag": "hall", "functionTag": "fn"}
        self.capabilities = {"numberOfPorts": ports, "maxPowerSupply": {"value": 2, "unit": "A"}}
        self.ports = [Port() for _ in range(ports)]
        # The gateway event log, newest first; a gateway starts with an entry of its own.
        self.events = [{"time": "2024-05-17T09:00:00Z", "severity": "INFO",
                        "origin": {"gateway": "gw"},
                        "message": {"code": 0xFF00, "mode": "SINGLESHOT", "text": "started"}}]
        self.reboots = 0
        self.resets = 0
        self.blocks = []          # block parametrization requests, decoded
        self._scripts = {}
        # Balluff user management: the login's user, password and session token; with
        # require_auth, POST and DELETE need "Authorization: Bearer <token>".
        self.user, self.password, self.token = "admin", "s3cret", "T0KEN-42"
        self.require_auth = False
        # SICK items: port owners, find-me switches, the status of the replies, and
        # the master's own API description ("/iolink/v1/openapi"; none: not found).
        self.owners = [1] * ports
        self.find_me = []
        self.sick_status = (0, "OK")
        self.openapi = None

    # -------------------------------------------------------------- set up

    @property
    def mac(self):
        return self.gateway["macAddress"]

    @mac.setter
    def mac(self, value):
        self.gateway["macAddress"] = value

    def event(self, port=None, code=0x1800, mode="APPEARED", severity="ERROR", text="event",
              alias=True, master=1, time="2024-05-17T10:00:00Z", entry=None):
        """Adds the newest entry of the gateway log (a port or device event by default)."""
        if entry is None:
            origin = {}
            if master is not None:
                origin["masterNumber"] = master
            if port is not None:
                origin["portNumber"] = port + 1
                if alias:
                    origin["deviceAlias"] = f"master{master}port{port + 1}"
            entry = {"time": time, "severity": severity, "origin": origin,
                     "message": {"code": code, "mode": mode, "text": text}}
        with self.model_lock:
            self.events.insert(0, entry)
        return entry

    def script(self, path, *replies, delay=0.0):
        """The next requests of `path` (without query) answer these replies in turn."""
        with self.model_lock:
            self._scripts.setdefault(path, []).extend((r, delay) for r in replies)

    def paths(self, method=None):
        return [r.path for r in self.requests if method in (None, r.method)]

    # --------------------------------------------------------------- serve

    def _answer(self, request):
        path = urlsplit(request.path).path
        with self.model_lock:
            queue = self._scripts.get(path)
            scripted = queue.pop(0) if queue else None
        if scripted is not None:
            reply, delay = scripted
            if callable(reply):
                reply = reply(request)
            status, body = reply if isinstance(reply, tuple) else (200, reply)
            return status, _encode(body), delay
        if request.path in self._routes:
            return super()._answer(request)
        with self.model_lock:
            status, body = self._serve_model(request)
        return status, _encode(body), 0.0

    def _error(self, status, code, text, iolink=None):
        key = "message" if self.published else "text"
        body = {"code": code, key: text}
        if iolink is not None:
            body["iolinkError"] = {"code": iolink[0], key: iolink[1]}
        return status, body

    def _serve_model(self, request):
        if request.method in ("POST", "DELETE") and self.require_auth and \
                request.path != "/api/balluff/v1/users/login" and \
                request.headers.get("Authorization") != "Bearer " + self.token:
            return self._error(403, 150, "Permission denied")
        if request.path.startswith("/api/"):
            return self._vendor(request)
        if request.path == API + "/openapi" and request.method == "GET":
            if self.openapi is None:
                return self._error(404, 301, "Resource not found")
            return 200, self.openapi
        url = urlsplit(request.path)
        query = parse_qs(url.query)
        parts = url.path[len(API):].strip("/").split("/") if url.path.startswith(API) else []
        post = request.method == "POST"
        data = json.loads(request.body) if request.body else None
        route = "/".join(parts)

        if parts[:1] == ["gateway"]:
            return self._gateway(parts[1:], post, query)
        if parts[:2] == ["masters", "1"]:
            return self._master(parts[2:], post, data)
        m = re.fullmatch(r"devices/master1port(\d+)/(.*)", route)
        if m:
            n = int(m.group(1)) - 1
            if 0 <= n < len(self.ports):
                return self._device(self.ports[n], m.group(2), request.method, data, query)
        return self._error(404, 301, "Resource not found")

    def _vendor(self, request):
        """The Balluff login and the SICK items under /api/."""
        data = json.loads(request.body) if request.body else None
        post = request.method == "POST"
        if request.path == "/api/balluff/v1/users/login" and post:
            if data.get("username") == self.user and data.get("password") == self.password:
                return 200, {"JSESSIONID": self.token}
            return self._error(403, 150, "Permission denied")
        status, message = self.sick_status
        header = {"status": status, "message": message}
        m = re.fullmatch(r"/api/PortOwner(\d+)_Fieldbus", request.path)
        if m and 1 <= int(m.group(1)) <= len(self.owners):
            name, n = m.group(0)[5:], int(m.group(1)) - 1
            if post and status == 0:
                self.owners[n] = data["data"][name]
            return 200, {"header": header, "data": {name: self.owners[n]}}
        if request.path == "/api/crown/ac/FindMe" and post:
            self.find_me.append(data["data"]["Start"])
            return 200, {"header": header}
        return self._error(404, 301, "Resource not found")

    def _gateway(self, rest, post, query):
        if rest == ["identification"] and not post:
            return 200, self.gateway
        if rest == ["capabilities"] and not post:
            return 200, {"ioddSupported": False}
        if rest == ["events"] and not post:
            bottom = int(query.get("bottom", ["1000"])[0])
            return 200, copy.deepcopy(self.events[:bottom])
        if rest == ["reboot"] and post:
            self.reboots += 1
            return 204, b""
        if rest == ["reset"] and post:
            self.resets += 1
            return 204, b""
        return self._error(404, 301, "Resource not found")

    def _master(self, rest, post, data):
        if rest == ["identification"]:
            if post:
                self.identification.update(data or {})
                return 204, b""
            return 200, self.identification
        if rest == ["capabilities"] and not post:
            return 200, self.capabilities
        if len(rest) == 3 and rest[0] == "ports" and rest[1].isdigit():
            n = int(rest[1]) - 1
            if 0 <= n < len(self.ports):
                return self._port(self.ports[n], rest[2], post, data)
            return self._error(404, 303, "portNumber not found")
        return self._error(404, 301, "Resource not found")

    def _port(self, port, what, post, data):
        if what == "configuration":
            if not post:
                return 200, port.configuration()
            if port.refuse:
                return self._error(400, *port.refuse)
            port.mode = data.get("mode", port.mode)
            port.iq = data.get("iqConfiguration", port.iq)
            port.validation = data.get("validationAndBackup")
            port.vendorId = data.get("vendorId")
            port.deviceId = data.get("deviceId")
            return 204, b""
        if what == "status" and not post:
            return 200, {"statusInfo": port.statusInfo, "ioLinkRevision": "1.1"}
        if what == "datastorage":
            if post:
                port.dsHeader = dict(data["header"])
                port.dsContent = base64.b64decode(data["content"])
                return 204, b""
            return 200, {"header": port.dsHeader,
                         "content": base64.b64encode(port.dsContent).decode()}
        return self._error(404, 301, "Resource not found")

    def _device(self, port, what, method, data, query):
        dev = port.device
        if dev is None or port.mode not in ("IOLINK_MANUAL", "IOLINK_AUTOSTART"):
            if what.startswith("processdata"):
                return self._pins(port, what, method, data)
            return self._error(404, 308, "IO-Link Device is not accessible")
        if what == "identification" and method == "GET":
            return 200, dev.identification
        m = re.fullmatch(r"parameters/(\d+)(?:/subindices/(\d+))?/value", what)
        if m:
            key = (int(m.group(1)), int(m.group(2) or 0))
            return self._parameter(dev, key, method, data)
        if what.startswith("processdata"):
            return self._pins(port, what, method, data)
        if what == "blockparametrization" and method == "POST":
            return self._block(dev, data)
        return self._error(404, 301, "Resource not found")

    def _parameter(self, dev, key, method, data):
        if key in dev.errors:
            return self._error(400, 311, "IO-Link parameter access error", dev.errors[key])
        if method == "POST":
            value = bytes(data["value"])
            if key == (2, 0):
                dev.commands.append(value)
            else:
                dev.params[key] = value
            return 204, b""
        if key not in dev.params:
            return self._error(400, 311, "IO-Link parameter access error",
                               (0x8011, "Index not available"))
        value = list(dev.params[key])
        return 200, value if self.published else {"value": value}

    def _pins(self, port, what, method, data):
        dev = port.device
        iolink_mode = port.mode in ("IOLINK_MANUAL", "IOLINK_AUTOSTART") and dev is not None
        key = "ioLink" if self.published else "iolink"
        if what == "processdata/value" and method == "POST":
            if key in data or "iolink" in data:
                iol = data.get("iolink", data.get("ioLink"))
                dev.pdOut = list(iol["value"])
                dev.outValid = iol["valid"]
            if "cqValue" in data:
                port.cqOut = data["cqValue"]
            if "iqValue" in data:
                port.iqOut = data["iqValue"]
            return 204, b""
        if what in ("processdata/getdata/value", "processdata/setdata/value") and method == "GET":
            out = "setdata" in what
            if not out and dev is not None and dev.pdSamples:
                dev.pdIn = list(dev.pdSamples.pop(0))
            reply = {}
            if iolink_mode:
                reply[key] = {"valid": dev.outValid if out else dev.valid,
                              "value": list(dev.pdOut if out else dev.pdIn)}
            else:
                reply["cqValue"] = port.cqOut if out else port.cq
            reply["iqValue"] = port.iqOut if out else port.iqIn
            return 200, reply
        return self._error(404, 301, "Resource not found")

    def _block(self, dev, data):
        self.blocks.append(data)
        results = []
        for param in data["parameters"]:
            ident = param["identifier"]
            key = (ident["index"], ident.get("subIndex", 0))
            if key in dev.errors or (data["direction"] == "read" and key not in dev.params):
                code, text = dev.errors.get(key, (0x8011, "Index not available"))
                result = {"parameterExchangeResult": "ERROR",
                          "iolinkError": {"code": code,
                                          ("message" if self.published else "text"): text}}
            elif data["direction"] == "read":
                value = list(dev.params[key])
                result = {"parameterExchangeResult": "READ_SUCCESS",
                          "content": value if self.published else {"value": value}}
            else:
                dev.params[key] = bytes(param["content"]["value"])
                result = {"parameterExchangeResult": "WRITE_SUCCESS"}
            results.append({"identifier": ident, "result": result})
        return 200, results


def _encode(body):
    if isinstance(body, str):
        return body.encode()
    if isinstance(body, (bytes, bytearray)):
        return bytes(body)
    return json.dumps(body).encode()


# ------------------------------------------------------------------ doubles

class Sender:
    """A send function for the request codec: records each call, answers scripted bodies.

    ``Sender('{"a": 1}', "", DriverException(...))`` answers the bodies in turn (text,
    or an exception to raise), then ``default``; ``calls`` holds (address, adr, data,
    stat, auth, noLock, timeout, req) per call.
    """

    def __init__(self, *replies, default=""):
        self.replies = list(replies)
        self.default = default
        self.calls = []

    def __call__(self, address, adr, data, stat=None, auth=None, noLock=False, timeout=0,
                 wait=0, req=None):
        self.calls.append((address, adr, data, stat, auth, noLock, timeout, req))
        reply = self.replies.pop(0) if self.replies else self.default
        if isinstance(reply, BaseException):
            raise reply
        if callable(reply):
            return reply(adr, data)
        return reply if isinstance(reply, str) else json.dumps(reply)

    @property
    def paths(self):
        return [c[1] for c in self.calls]


class StatView:
    """A statistics view: the samples of receiveDuration and drvConnectDuration."""

    class _Stat:
        def __init__(self):
            self.samples = []

        def add(self, value):
            self.samples.append(value)

    def __init__(self):
        self.receiveDuration = self._Stat()
        self.drvConnectDuration = self._Stat()


# ----------------------------------------------------------------- fixtures

_shipped = []


def shipped_tables():
    """(error codes, description) of the shipped file, read once per process and kept apart
    from RestCommDriver, whose tables stay as the module left them."""
    if not _shipped:
        R = K.RestCommDriver
        codes, tree = R._jsonCodes, R._tree
        R._jsonCodes, R._tree = {}, None
        try:
            R._readJsonCodes()
            _shipped.append((R._jsonCodes, R._tree))
        finally:
            R._jsonCodes, R._tree = codes, tree
    return _shipped[0]


def rest_world(monkeypatch):
    """Registry, statistics and API logger of one test; the family's class-wide values
    (the tables of the description, the identification time-out) restored afterwards."""
    setting = MasterSetting(monkeypatch, families=("REST-IP",))
    monkeypatch.setattr(K.RestIpBaseDriver, "_discoverTimeout", K.RestIpBaseDriver._discoverTimeout)
    codes, tree = shipped_tables()
    monkeypatch.setattr(K.RestCommDriver, "_jsonCodes", dict(codes))
    monkeypatch.setattr(K.RestCommDriver, "_tree", tree)
    return setting


@pytest.fixture
def rest_setting(monkeypatch):
    return rest_world(monkeypatch)


@pytest.fixture
def rest_base(rest_setting):
    base = K.RestIpBaseDriver(options={"interfaces": "127.0.0.1"})
    rest_setting.logger.records.clear()
    yield base
    if base.isValid():
        base.close()


@pytest.fixture
def fake_master():
    with FakeRestMaster() as m:
        yield m


# No port activation, no event timer (its thread would poll the gateway on its own).
OPTIONS = {"general": {"activatePorts": "off", "eventCheckPeriod": 0}}


@pytest.fixture
def rest_master(rest_base, fake_master):
    """A connected master on ``fake_master``; its requests so far cleared."""
    master = rest_base.getMaster(fake_master.address, OPTIONS, connect=True)
    fake_master.requests.clear()
    yield master
    close_master(master)


def close_master(master):
    if master.connected():
        master.disconnect(force=True)
