"""A fake ifm IO-Link master and the drivers that tests put in front of it.

``FakeIfmMaster`` answers the ifm JSON requests in process. Its data points
(with formats) give its service tree; its ports hold modes, validation
settings, link state, process data, pin 2, device parameters (ISDU), events
and a data-storage image (``dsSize``: the size the master reports for it, none
for the image's own length; ``chunksize``: its chunk size); every request is
logged, and every reply echoes the request's "cid" as ifm masters do::

    fake = FakeIfmMaster(ports=[IfmPort(mode=3, status=2, params={(0, 0): make_page1()})])
    fake.sendRcv("m", '{"code":"request","cid":-1,"adr":"/deviceinfo/vendor/getdata"}', None)
    fake.adrs()                    # service addresses requested, in order
    fake.codes["/timer[1]/counter/datachanged/subscribe"] = 503   # answered 503 every time
    fake.codes["gettree"] = [500]  # answered 500 once, then normally
    fake.replies[adr] = {...}      # a whole reply, once (bytes: the body as sent)
    fake.processed[adr] = 232      # carried out, answered 232 (with its data, if any);
                                   # a data point's entry of a multiple read likewise

Data points are set with ``point(address, value, format=None, writable=True)``;
services that take request data with ``service(address, handler)``, where the
handler takes the request's "data" and returns (code, data). ``tree()`` is the
master's "gettree" answer built from both. Port p (0-based) lies below
/iolinkmaster/port[p+1]/; ``IfmPort(pin2mode=None)`` is a master without the
"pin2mode" data point. ``timers`` are the master timers its tree holds: timer 0
(the smob timer) with a counter, the others with an interval and a counter;
``timers=(1, 2)`` is a master without timer 0. Result codes 230 to 233 are how
ifm masters say a request was processed with a remark (a restart due, a blockwise
request going on, a value adjusted, new IP settings): ``processed``.

``IfmPtyMaster`` serves a fake behind ``os.openpty()`` in the USB frame
(0x01 0x01, ten hexadecimal length characters, JSON), on the plumbing of
``helpers.usb.PtyMaster`` (plug, unplug, move). ``script`` takes one action
per request: "silent" (no answer), ("late", seconds), ("raw", bytes) written
in place of the answer, "lower" (length in lower case), ("short", n) (a body
n bytes short of its announced length) or ("mutate", f) (the framed answer
as f(bytes) gives it). ``fault(kind, when, delay)`` makes the
answer to the next request whose body text `when` accepts show a fault of
``helpers.net.faulted`` ("close_mid_reply" on a line that stays open: half the
answer, then nothing); the master answers in order, so the next request's
answer follows a late one. ``SerialScript`` stands for an open
serial port object where a test wants every read under its control.

``changed(out, change)`` alters a framed reply as ``frame_changes()`` draws it (bytes
appended, cut, length field off), for ``("mutate", lambda out: changed(out, c))``.

``reply_records`` draws replies shaped like the protocol's, each member possibly
missing or of another kind, and ``reply_bodies`` any reply body (bytes, JSON,
records cut short) for the property tests of the reads.

``LoopBase`` and ``LoopMaster`` make the family "ifm-Loop": the ifm master
logic over ``FakeIfmMaster.sendRcv`` in process, for tests of the master
driver without a transport; ``LoopIpMaster`` adds the callback hook and the
listener port that the push primitives need. ``IfmSetting(monkeypatch)`` is
one test's registry, statistics, API object (recording logger,
``indexVars``) for these families.
"""

import base64
import json
import os
import select
import threading
import time
import types

from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.base_driver import FakeBaseDriver, base_driver_state
from helpers.common_master import make_page1
from helpers.drivers_stat import DRIVER_NAMES, driver_list
from helpers.iodd import RecordingLogger
from helpers.net import faulted
from helpers.silence import unanswered
from helpers.strategies import json_tree
from helpers.streaming import TimerClock
from helpers.usb import PtyMaster, port_info

M = K.IfmMasterDriver
Mode, DioMode = M.Mode, M.DioMode

USB_VID, USB_PID = 0x2630, 0x1060
USB_SERIAL = "IF0001"
LOOP = "ifm-Loop"
HEADER_XOR = 0x1000000000

__all__ = ["reply_records", "reply_bodies", "FakeIfmMaster", "IfmPort", "IfmPtyMaster", "SerialScript", "Loop", "StepClock",
           "LoopBase", "LoopMaster", "LoopIpMaster", "IfmSetting", "make_page1", "frame",
           "changed", "frame_changes",
           "enum_format", "Mode", "DioMode", "USB_VID", "USB_PID", "USB_SERIAL", "DEVICE_INFO",
           "TAGS"]

DEVICE_INFO = {
    "productcode": "AL1350", "serialnumber": "000174210147", "swrevision": "AL1350_cn_am_v3.1.2",
    "bootloaderrevision": "BL_1.0.3", "fieldbustype": 2, "hwrevision": "AC",
    "vendor": "ifm electronic gmbh",
}
FIELDBUS = {"0": "none", "1": "Profinet", "2": "EtherNet/IP", "3": "EtherCAT"}
TAGS = {"applicationtag": "line 4", "machinecode": "M-17", "tenant": ""}
ACCESS = {"0": "IoT only", "1": "IoT + Fieldbus", "2": "Fieldbus only"}


_values = json_tree(st.none() | st.booleans() | st.integers() | st.text(max_size=8),
                    max_leaves=12)
_codes = st.sampled_from([200, 230, 231, 232, 233, 404, 531]) | _values
_entries = st.fixed_dictionaries({}, optional={"code": _codes, "data": _values})


def reply_records():
    """Replies as dicts: "cid", "code", "error" and "data" (a value, a record with "value",
    or entries of a multiple read), each possibly missing or of another kind."""
    return st.fixed_dictionaries({}, optional={
        "cid": st.integers(-2**70, 2**70) | _values,
        "code": _codes,
        "error": st.sampled_from(["8011", "", "zz"]) | _values,
        "data": st.one_of(_values, st.fixed_dictionaries({}, optional={"value": _values}),
                          st.dictionaries(st.sampled_from(["/a", "a", "/b"]),
                                          _entries | _values))})


def _json_bytes(value):
    return json.dumps(value).encode()


def _cut(data):
    return st.builds(slice, st.just(0), st.integers(0, len(data))).map(data.__getitem__)


def reply_bodies():
    """Any reply body: bytes, JSON values, reply records and records cut short."""
    records = reply_records().map(_json_bytes)
    return st.one_of(st.binary(max_size=200), _values.map(_json_bytes), records,
                     records.flatmap(_cut))


def changed(out, change):
    """A framed reply changed as `change` says: ("append", data) after it, ("cut", n) its
    last n bytes gone, ("length", d) its length field d off the body's length."""
    kind, arg = change
    if kind == "append":
        return out + arg
    if kind == "cut":
        return out[:max(0, len(out) - arg)]
    return out[:2] + b"%010X" % (max(0, len(out) - 12 + arg) ^ HEADER_XOR) + out[12:]


def frame_changes():
    """Changes of a framed reply for ``changed``: bytes appended, the reply cut, the
    length field off (there is no checksum that a change could keep valid)."""
    return st.one_of(st.tuples(st.just("append"), st.binary(min_size=1, max_size=24)),
                     st.tuples(st.just("cut"), st.integers(1, 120)),
                     st.tuples(st.just("length"), st.integers(-120, 120).filter(bool)))


def enum_format(values):
    return {"type": "enum", "valuation": {"valuelist": dict(values)}}


def frame(body, lower=False):
    """A request or reply in the USB frame."""
    if isinstance(body, str):
        body = body.encode()
    field = f"{len(body) ^ HEADER_XOR:010X}"
    return b"\x01\x01" + (field.lower() if lower else field).encode() + body


class IfmPort:
    """One master port and the device on it (numbers as the ifm master writes them)."""

    def __init__(self, mode=0, status=0, pin2mode=1, level=0, vid=0, did=0, deviceid=None,
                 params=None, errors=None, pdin="", pdout="", pin2in=0, pin2out=0,
                 cycle=None, event="", dsImage=b"", chunksize=4, dsSize=None):
        self.mode, self.status, self.pin2mode, self.level = mode, status, pin2mode, level
        self.vid, self.did, self.deviceid = vid, did, deviceid
        # (index, subindex) -> bytes; a device with its direct parameter page 1
        self.params = {(0, 0): make_page1(), **(params or {})}
        self.errors = dict(errors or {})     # (index, subindex) -> IO-Link error code
        self.pdin, self.pdout, self.pin2in, self.pin2out = pdin, pdout, pin2in, pin2out
        self.cycle = cycle                   # mastercycletime_actual; none: 503
        self.event = event                   # hex text of the last IO-Link event record
        self.smob = 0
        self.dsImage, self.chunksize = dsImage, chunksize
        self.dsSize = dsSize                 # the size reported; none: len(dsImage)
        self.dsWritten = None                # the last image streamed in, kept as dsImage
        self.samples = []                    # process data in, one per read (the last stays)
        self._stream = None

    def next_pdin(self):
        if self.samples:
            self.pdin = (self.samples.pop(0) if len(self.samples) > 1 else self.samples[0]).hex()
        return self.pdin


class FakeIfmMaster:
    """An ifm master answering JSON requests in process."""

    def __init__(self, ports=4, info=None, tags=None, extra=True, timers=(0, 1, 2)):
        self.ports = [IfmPort() for _ in range(ports)] if isinstance(ports, int) else list(ports)
        self.requests = []          # decoded requests, in order
        self.bodies = []            # request texts as received
        self.codes = {}             # adr -> code (every time) or list of codes (one each)
        self.replies = {}           # adr -> whole reply (once)
        self.processed = {}         # adr -> 230..233: carried out, answered with that code
        self.subscriptions = {}     # (data point, callback) -> datatosend
        self.subscriberCids = {}    # (data point, callback) -> cid of the subscribe request
        self.multiKeysWithoutSlash = False
        self.lock = threading.Lock()
        self._points = {}
        self._services = {}
        self._notifying = set()
        info = dict(DEVICE_INFO if info is None else info)
        for name, value in info.items():
            fmt = enum_format(FIELDBUS) if name == "fieldbustype" else None
            self.point("/deviceinfo/" + name, value, fmt, writable=False)
        for name, value in (TAGS if tags is None else tags).items():
            self.point("/devicetag/" + name, value)
        if extra:
            self.point("/processdatamaster/temperature", 38)
            self.point("/processdatamaster/supervisionstatus", 0,
                       enum_format({"0": "OK", "1": "FAULT"}))
            self.point("/processdatamaster/voltage/us", 24.1, writable=False)
            self.point("/iotsetup/accessrights", 1, enum_format(ACCESS))
            self.point("/iotsetup/network/ipaddress", "192.168.0.250")
            for name, value in (("smobip", ""), ("smobport", 0), ("smobinterval", 0)):
                self.point("/iotsetup/" + name, value)
            self.point("/fieldbussetup/network/dhcp", 0)
            for t in timers:
                if t:                      # timer 0, smob's timer, has no interval of its own
                    self.point(f"/timer[{t}]/interval", 500 * t)
                self.point(f"/timer[{t}]/counter", 0, writable=False, notify=True)
            for name in ("reboot", "factoryreset", "signal"):
                self.service("/firmware/" + name, lambda data: (200, None))
        self._port_points()

    # ------------------------------------------------------------ model

    def point(self, adr, value, format=None, writable=True, notify=False):
        """A data point with a value: services getdata, setdata when writable and the
        datachanged services when it notifies."""
        holder = {"value": value}
        self._points[adr] = (lambda: holder["value"],
                             (lambda v: holder.__setitem__("value", v)) if writable else None,
                             format or {"type": type(value).__name__})
        if notify:
            self._notifying.add(adr)

    def service(self, adr, handler):
        self._services[adr] = handler

    def value(self, adr):
        return self._points[adr][0]()

    def _attr_point(self, adr, obj, name, format=None, writable=True, missing=None,
                    notify=False):
        def get():
            value = getattr(obj, name)
            if value is None and missing is not None:
                raise _Code(missing)
            return value
        setter = (lambda v: setattr(obj, name, v)) if writable else None
        self._points[adr] = (get, setter, format or {"type": "number"})
        if notify:
            self._notifying.add(adr)

    def _port_points(self):
        for i, port in enumerate(self.ports):
            base = f"/iolinkmaster/port[{i + 1}]/"
            dev = base + "iolinkdevice/"
            self._attr_point(base + "mode", port, "mode",
                             enum_format({"0": "disabled", "1": "DI", "2": "DO", "3": "IO-Link"}))
            if port.pin2mode is not None:
                self._attr_point(base + "pin2mode", port, "pin2mode")
            self._attr_point(base + "validation_datastorage_mode", port, "level")
            self._attr_point(base + "validation_vendorid", port, "vid")
            self._attr_point(base + "validation_deviceid", port, "did")
            self._attr_point(base + "mastercycletime_actual", port, "cycle", writable=False,
                             missing=503)
            self._attr_point(base + "senddatatosmob", port, "smob")
            self._attr_point(base + "pin2in", port, "pin2in", writable=False)
            self._attr_point(base + "pin2out", port, "pin2out")
            self._attr_point(dev + "status", port, "status", writable=False)
            self._attr_point(dev + "deviceid", port, "deviceid", writable=False, missing=503)
            self._points[dev + "pdin"] = (port.next_pdin, None, {"type": "number"})
            self._notifying.add(dev + "pdin")
            self._attr_point(dev + "pdout", port, "pdout")
            self._attr_point(dev + "iolinkevent", port, "event", writable=False, notify=True)
            self._attr_point(base + "datastorage/chunksize", port, "chunksize", writable=False)
            self._points[base + "datastorage/size"] = (
                lambda port=port: len(port.dsImage) if port.dsSize is None else port.dsSize,
                None, {"type": "number"})
            for name, value in (("curentlimit", 1), ("enable", 1)):
                self.point(base + "powercontrol/" + name, value)
            self._services[dev + "iolreadacyclic"] = lambda d, port=port: self._isdu_read(port, d)
            self._services[dev + "iolwriteacyclic"] = lambda d, port=port: self._isdu_write(port, d)
            self._services[base + "datastorage/getblobdata"] = lambda d, port=port: (
                200, {"data": base64.b64encode(port.dsImage[d["pos"]:d["pos"] + d["length"]])
                      .decode()})
            self._services[base + "datastorage/start_stream_set"] = \
                lambda d, port=port: self._ds_start(port, d)
            self._services[base + "datastorage/stream_set"] = \
                lambda d, port=port: self._ds_chunk(port, d)

    def tree(self):
        """The master's service tree, as "gettree" returns it."""
        root = {"identifier": "", "type": "structure", "subs": []}

        def node(path):
            at = root
            for part in path:
                for sub in at["subs"]:
                    if sub["identifier"] == part:
                        at = sub
                        break
                else:
                    sub = {"identifier": part, "type": "structure", "subs": []}
                    at["subs"].append(sub)
                    at = sub
            return at

        for adr, (_, setter, fmt) in self._points.items():
            parts = adr.strip("/").split("/")
            leaf = node(parts)
            leaf["type"], leaf["format"] = "data", fmt
            leaf["subs"] = [{"identifier": "getdata", "type": "service"}]
            if setter is not None:
                leaf["subs"].append({"identifier": "setdata", "type": "service"})
            if adr in self._notifying:
                leaf["subs"].append({"identifier": "datachanged", "type": "structure", "subs": [
                    {"identifier": s, "type": "service"}
                    for s in ("subscribe", "unsubscribe", "getsubscriptioninfo")]})
        for adr in self._services:
            parts = adr.strip("/").split("/")
            parent = node(parts[:-1])
            parent["subs"].append({"identifier": parts[-1], "type": "service"})
        return root

    # ------------------------------------------------------------ requests

    def adrs(self):
        return [r["adr"] for r in self.requests]

    def forget(self):
        """Empties the request log."""
        self.requests.clear()
        self.bodies.clear()

    def sendRcv(self, address, data, stat, auth=None, noLock=False, timeout=0):
        """The transport function of the codec, answering in process."""
        return self.handle(data)

    def handle(self, text):
        """One request text in, the reply body (bytes) out."""
        with self.lock:
            self.bodies.append(text)
            request = json.loads(text)
            self.requests.append(request)
            reply = self._reply(request)
            if isinstance(reply, bytes):
                return reply
            if request["adr"].endswith("/datachanged/subscribe") and reply["code"] == 200:
                self.subscriberCids[(request["adr"][:-len("/datachanged/subscribe")],
                                     request["data"]["callback"])] = request.get("cid")
            return json.dumps(reply).encode()

    def _injected(self, adr):
        code = self.codes.get(adr)
        if isinstance(code, list):
            code = code.pop(0) if code else None
        return code

    def _reply(self, request):
        adr = request["adr"]
        if adr in self.replies:
            return self.replies.pop(adr)
        code = self._injected(adr)
        if code is not None:
            return {"cid": request.get("cid"), "code": code}
        try:
            code, data = self._answer(adr, request.get("data"))
        except _Code as c:
            code, data = c.code, None
        if code == 200 and adr in self.processed:
            code = self.processed[adr]
        reply = {"cid": request.get("cid"), "code": code}
        if code == 531 and isinstance(data, str):
            reply["error"] = data
        elif data is not None:
            reply["data"] = data
        return reply

    def _answer(self, adr, data):
        if adr == "gettree":
            return 200, self.tree()
        if not adr.startswith("/"):
            adr = "/" + adr
        if adr == "/getdatamulti":
            return 200, {self._multi_key(a): self._multi_entry(a) for a in data["datatosend"]}
        point, _, service = adr.rpartition("/")
        if service == "getdata" and point in self._points:
            return 200, {"value": self._points[point][0]()}
        if service == "setdata" and point in self._points and self._points[point][1]:
            self._points[point][1](data["newvalue"])
            return 200, None
        head, _, kind = point.rpartition("/")
        if kind == "datachanged" and head in self._notifying:
            return self._subscription(head, service, data)
        if adr in self._services:
            return self._services[adr](data)
        return 404, None

    def _multi_key(self, adr):
        return adr.lstrip("/") if self.multiKeysWithoutSlash else adr

    def _multi_entry(self, adr):
        code = self._injected(adr)
        if code is not None:
            return {"code": code}
        if adr not in self._points:
            return {"code": 404}
        try:
            return {"code": self.processed.get(adr, 200), "data": self._points[adr][0]()}
        except _Code as c:
            return {"code": c.code}

    def _subscription(self, point, service, data):
        key = (point, data["callback"])
        if service == "subscribe":
            self.subscriptions[key] = data["datatosend"]
        elif service == "unsubscribe":
            self.subscriptions.pop(key, None)
        elif service == "getsubscriptioninfo":
            return 200, {"subscription": key in self.subscriptions}
        else:
            return 404, None
        return 200, None

    def _isdu_read(self, port, data):
        key = (data["index"], data["subindex"])
        if key in port.errors:
            return 531, f"{port.errors[key]:04X}"
        if key not in port.params:
            return 531, "8011"
        return 200, {"value": port.params[key].hex().upper()}

    def _isdu_write(self, port, data):
        key = (data["index"], data["subindex"])
        if key in port.errors:
            return 531, f"{port.errors[key]:04X}"
        port.params[key] = bytes.fromhex(data["value"])
        return 200, None

    def _ds_start(self, port, data):
        port._stream = (data["size"], bytearray())
        if data["size"] == 0:
            port.dsWritten = port.dsImage = b""
        return 200, None

    def _ds_chunk(self, port, data):
        size, buf = port._stream
        buf += base64.b64decode(data["value"])
        if len(buf) >= size:
            port.dsWritten = port.dsImage = bytes(buf)
        return 200, None


class _Code(Exception):
    def __init__(self, code):
        self.code = code


class IfmPtyMaster(PtyMaster):
    """A fake ifm master behind a pseudo-terminal, in the USB frame."""

    def __init__(self, fake=None, serial_number=USB_SERIAL):
        self.fake = fake if fake is not None else FakeIfmMaster()
        self.script = []
        self.frames = []           # request frames as received
        self.reads = 0
        self._faults = []          # (kind, when, delay) armed by fault()
        super().__init__(identity={}, ports=0, serial_number=serial_number, vid=USB_VID,
                         pid=USB_PID)

    def info(self, **fields):
        return port_info(self.device, **{**self.usb, "manufacturer": "ifm electronic",
                                         "description": "AL1350 (USB)", "product": "AL1350",
                                         **fields})

    def _serve(self, fd, stop):
        buf = b""
        while not stop.is_set():
            ready, _, _ = select.select([fd], [], [], 0.02)
            if not ready:
                continue
            try:
                buf += os.read(fd, 65536)
            except OSError:
                return
            while len(buf) >= 12:
                length = int(buf[2:12], 16) ^ HEADER_XOR
                if len(buf) < 12 + length:
                    break
                request, buf = buf[:12 + length], buf[12 + length:]
                self.frames.append(request)
                self._respond(fd, request[12:])

    def fault(self, kind, when=None, delay=0.5):
        """The answer to the next request whose body text `when` accepts (any request
        without it) shows the fault `kind` of ``helpers.net.faulted``."""
        self._faults.append((kind, when, delay))

    def _take_fault(self, text):
        for i, (kind, when, delay) in enumerate(self._faults):
            if when is None or when(text):
                del self._faults[i]
                return kind, delay
        return None

    def _respond(self, fd, body):
        if self.mute:
            unanswered(body)
            return
        action = self.script.pop(0) if self.script else None
        text = body.decode("ascii")
        reply = self.fake.handle(text)
        fault = self._take_fault(text)
        if fault is not None:
            kind, delay = fault
            pieces, _ = faulted(kind, frame(reply), delay)   # a serial line has no end
            for pause, piece in pieces:
                if self._stop.wait(pause):
                    return
                try:
                    os.write(fd, piece)
                except OSError:
                    return
            return
        if action == "silent":
            return
        kind, arg = action if isinstance(action, tuple) else (action, None)
        out = frame(reply, lower=(kind == "lower"))
        if kind == "late":
            time.sleep(arg)
        elif kind == "raw":
            out = arg
        elif kind == "short":
            out = out[:-arg]
        elif kind == "mutate":
            out = arg(out)
        try:
            os.write(fd, out)
        except OSError:
            pass


class SerialScript:
    """An open serial port whose reads answer from a script: `reads` are the results of
    the read calls in turn (b"" once they are used up); `pending` is what waits in the
    input buffer (dropped by reset_input_buffer, read first otherwise). Records the
    bytes written and the size of every read; `writeError` is raised by the next write."""

    is_open = True
    timeout = 0.05

    def __init__(self, *reads, pending=b""):
        self.reads = list(reads)
        self.pending = pending
        self.writes, self.sizes = [], []
        self.flushes = 0
        self.writeError = None

    @property
    def in_waiting(self):
        return len(self.pending)

    def reset_input_buffer(self):
        self.flushes += 1
        self.pending = b""

    def write(self, data):
        error, self.writeError = self.writeError, None
        if error is not None:
            raise error
        self.writes.append(bytes(data))
        return len(data)

    def read(self, size=1):
        self.sizes.append(size)
        if self.pending:
            chunk, self.pending = self.pending[:size], self.pending[size:]
            return chunk
        return self.reads.pop(0) if self.reads else b""

    def close(self):
        self.is_open = False


class LoopBase(FakeBaseDriver, K.IfmBaseDriver):
    """Base driver of the family "ifm-Loop": the ifm client id and tree cache."""

    family = LOOP

    def __init__(self, driverPaths=None, options=None, portNumbering=0):
        K.IfmBaseDriver.__init__(self)
        super().__init__(driverPaths, options, portNumbering)
        self.pushed = {}   # (address, port) -> [DrvEvent]: the push buffer of an IP base
        self._timersEnabled, self._smobEnabled = (1, 2), True   # as an IP base has them

    def _readEventBuffer(self, address, port=None):
        self.calls.append(("_readEventBuffer", address, port))
        for (adr, p), events in self.pushed.items():
            if adr == address and events and port in (None, p):
                return p, events.pop(0)
        return None, None


class LoopMaster(M, K.UsbCommDriver):
    """The ifm master logic over a FakeIfmMaster, without a transport."""

    def __init__(self, baseDrv, address, fake, options=None, connect=False):
        K.UsbCommDriver.__init__(self)
        M.__init__(self, baseDrv, address, options, connect, 0)
        self._commAddr = self.address
        self._commThreadLock = threading.Lock()
        self.fake = fake
        self._sendRcv = fake.sendRcv
        self._eventCheckDisabled = 0
        self.linkChecks = []
        self.commands = M.IfmMasterCommands(self)
        K.IoddBaseDriver.commonDrivers.addMasterDriver(self.address, self)

    @staticmethod
    def driverName():
        return LOOP

    @staticmethod
    def getBaseDriverType():
        return LoopBase

    def _checkMasterComm(self, stat):
        self.linkChecks.append(stat)

    def disableEventChecking(self):
        self._eventCheckDisabled += 1

    def enableEventChecking(self):
        self._eventCheckDisabled -= 1

    def getMasterInfo(self, noLock=False):
        return K.IfmCommDriver._getMasterInfo(self.address, self._getTree(), None, self._sendRcv,
                                              self._getStat(-1), noLock)

    def getStatusEventAvailable(self, port=None):
        return self._getStatusEventAvailableDirect(port)

    def getLostDeviceInfo(self, port):
        return self._lostDevice.get(port, False)

    def getStatusPdInvalid(self, port):
        raise P.NotSupportedError()


class LoopIpMaster(LoopMaster):
    """A loop master with what only IP masters offer: the callback hook and listener port."""

    _netport = 8080
    _netip = "127.0.0.1"

    def _getSubscriptionCallback(self, callbackAddr):
        if isinstance(callbackAddr, tuple):
            path = callbackAddr[2] if len(callbackAddr) == 3 else "/halvex"
            return f"http://{callbackAddr[0]}:{callbackAddr[1]}{path}"
        if callbackAddr and not callbackAddr.startswith("/"):
            return callbackAddr
        return f"http://{self._netip}:{self._netport}{callbackAddr or '/halvex'}"


class StepClock(TimerClock):
    """A fake clock whose timers run only when a test lets time pass (``advance``): a
    driver's own short waits inside an exchange advance it without running them, as a
    timer thread would not interrupt an exchange that holds the master's lock."""

    def sleep(self, secs):
        self.sleeps.append(secs)
        self.now += secs


class IfmSetting:
    """A fresh registry, statistics and API object for one test of the ifm families."""

    def __init__(self, monkeypatch):
        base_driver_state(monkeypatch)
        self.registry = P.CommonDriverManager()
        monkeypatch.setattr(K.IoddBaseDriver, "commonDrivers", self.registry)
        self.stats = P.Statistics(driver_list(DRIVER_NAMES + [LOOP]))
        monkeypatch.setattr(K.IoddBaseDriver, "globalStat", self.stats)
        self.logger = RecordingLogger()
        self.indexVars = {i: {"name": f"index{i}"} for i in range(16, 25)}
        self.api = types.SimpleNamespace(_logger=self.logger,
                                         _getIndexVar=lambda index: self.indexVars.get(index))
        monkeypatch.setattr(P.CommonDriverManager, "iodd", self.api)


class Loop:
    """One test's family "ifm-Loop": its setting, base driver, fake master and master driver.

        rig = Loop(monkeypatch, FakeIfmMaster(ports=8))
        rig.detect()                 # _getNumPorts and the tree, then an empty request log
        rig.master.read(0, 16)
        rig.fake.adrs()
        rig.close()
    """

    def __init__(self, monkeypatch, fake=None, master=LoopMaster, address="10.0.0.5"):
        self.setting = IfmSetting(monkeypatch)
        self.base = LoopBase()
        self.fake = fake if fake is not None else FakeIfmMaster()
        self.master = master(self.base, address, self.fake)

    def detect(self):
        """The port count and the service tree, read as connecting reads them."""
        self.master._getNumPorts()
        self.master._getTree()
        self.fake.forget()
        return self.master

    def device_on(self, *ports):
        """Registers device drivers as connected on the ports."""
        for port in ports:
            self.setting.registry.addConnectedDev((self.master.address, port), object())

    def close(self):
        if self.base._active:
            self.base.close()
