"""A Zelvo master for tests: a transport-free model of what it answers, and the model
served over UDP on loopback port 5010 (the Bluetooth LE fake serves the same model).

    model = ZelvoModel(serial=b"\\x12\\xab", product="ZL-1")
    model.params[(16, 0)] = b"Acme"               # ISDU store: (index, subindex) -> value
    model.errors[(17, 0)] = 0x8030                 # an IO-Link error code, or refused(err)
    model.page[:16] = make_page1(cycle=0x0A)       # direct parameter pages 1 and 2 (32 bytes)
    model.pageChunk = 3                            # page bytes per command-1 reply
    model.script(error(1, cmd=34), silent(), delay(0.2), first(frame), raw(frame))
    model.arm("late_reply")                        # the next ISDU read's reply shows a fault
    model.mangle(4, lambda frame: frame[:5])       # the next ISDU reply altered, once
    model.handle(request)                          # [(delay, frame), ...]: the answer

    net = zelvo_net(monkeypatch)                   # this worker's loopback addresses, the
                                                   # driver's socket bound to net.driver
    with ZelvoUdpMaster(model, net.master(1)) as peer:
        base = ZelvoIpBaseDriver(net.options())
        master = base.connect(peer.host)
        peer.push(pd_frame(b"\\x01\\x02"))       # a frame the master sends unasked
        peer.requests                              # request frames received, in order

Script entries apply to the next request they match (``cmd`` given: only that command),
once each, in order: ``error(err)`` answers with that error byte, ``silent()`` answers
nothing, ``delay(secs)`` answers late, ``first(*frames)`` sends other frames before the
answer, ``raw(frame)`` answers with exactly that frame. Commands in ``mute`` are never
answered, by their first byte (``mute = ALL``: a silent master; 0xFF: no discovery answer).
``arm(fault)`` alters the answer to the next ISDU read as ``helpers.net.faulted`` does for
the fault table (tests/conformance): each piece is a datagram or notification of its own,
"unsolicited" sends an event frame and a process-data frame first; ``armDelay`` is the
lateness of "late_reply". ``mangle(cmd, fn, skip=0)`` alters one answer: the one to the
request of ``cmd`` that comes after ``skip`` others of it goes out as ``fn(answer)``.

Each pytest-xdist worker gets its own loopback addresses (``zelvo_net``), so the fixed port
5010 never collides; tests that broadcast (to 127.255.255.255) share the xdist group
"zelvo-broadcast".
"""

import contextlib
import os
import threading
import time
import types

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.common_master import make_page1
from helpers.masters import MasterSetting
from helpers.net import UdpMaster, faulted, loopback_bind
from helpers.streaming import TimerClock
from helpers.timeouts import exchange

PORT = 5010
DISCOVER = bytes(range(0xFF, 0xEB, -1))
ALL = frozenset(range(256))
BROADCAST_GROUP = "zelvo-broadcast"
_sleep = time.sleep  # real waits of the peer, untouched by a faked time module


# --------------------------------------------------------------------- frames

def frame(ident, payload=b""):
    """A frame as the masters send it: ident, length, payload."""
    payload = bytes(payload)
    return bytes([ident, min(len(payload) + 2, 255)]) + payload


def reply(cmd, data=b"", err=0, head=b"\x00\x00\x00\x00", length=None):
    """The reply to a command: error byte, four header bytes, data length, data."""
    n = len(data) if length is None else length
    return frame(cmd, bytes([err]) + bytes(head) + bytes([n]) + bytes(data))


def isdu_reply(index, sub, data=b"", err=0):
    return reply(4, data, err, head=index.to_bytes(2, "little") + bytes([sub, 0]))


def pd_frame(pd, length=None):
    """An unsolicited process-data frame (ident 3)."""
    n = len(pd) if length is None else length
    return frame(3, b"\x00\x00" + bytes([n]) + bytes(pd))


def event_frame(kind, data, length=None):
    """An event frame: kind 5 (master) or 7 (device), data length, data."""
    n = len(data) if length is None else length
    return frame(kind, b"\x00\x00" + bytes([n]) + bytes(data))


def master_event(code, size=2):
    return event_frame(5, code.to_bytes(size, "little"))


def device_event(code, instance=1, type_=2, mode=3, source=0):
    return event_frame(7, bytes([instance, type_, mode]) + code.to_bytes(2, "little")
                       + bytes([source]))


# --------------------------------------------------------------------- scripts

def error(err, cmd=None):
    return ("error", err, cmd)


def silent(cmd=None):
    return ("silent", None, cmd)


def delay(secs, cmd=None):
    return ("delay", secs, cmd)


def first(*frames, cmd=None):
    return ("first", list(frames), cmd)


def raw(answer, cmd=None):
    return ("raw", answer, cmd)


def refused(err=0x41):
    """An ISDU error without an IO-Link error code (entry of ``ZelvoModel.errors``)."""
    return ("refused", err)


class ZelvoModel:
    """What a Zelvo master answers, without a transport."""

    def __init__(self, serial=b"\x12\xab\x00", product="ZL-1 Master", vendor="Zelvo",
                 stack="2.4", firmware="1.0.7", page1=None):
        self.serial, self.product, self.vendor = serial, product, vendor
        self.stack, self.firmware = stack, firmware
        self.page = bytearray(32)                 # direct parameter pages 1 and 2
        # Minimum cycle time 0.1 ms (address 2): connecting leaves short time-outs alone.
        self.page[:16] = page1 if page1 is not None else make_page1(cycle=0x0A)[:2] + b"\x01" \
            + make_page1()[3:]
        self.pageChunk = 1
        self.params = {}                          # (index, subindex) -> value
        self.errors = {}                          # (index, subindex) -> code or refused(err)
        self.pdIn = b"\x00\x00"
        self.pdOut = None
        self.pdValid = None
        self.pdOutReply = b""                     # data of the replies to commands 6 and 8
        self.mute = set()                         # commands never answered
        self.requests = []
        self.armed = None                         # a fault of the next ISDU read's answer
        self.armDelay = 0.5
        self._script = []
        self._mangles = []                        # [cmd, requests to let pass, fn]
        self._lock = threading.Lock()

    @property
    def counters(self):
        """The page addresses (connect counters) of the command-1 requests received."""
        return [r[2] for r in self.requests if len(r) > 2 and r[0] == 1]

    def script(self, *entries):
        with self._lock:
            self._script.extend(entries)

    def arm(self, fault):
        self.armed = fault

    def _faulted(self, answer):
        """The armed fault applied to an answer: [(delay from the request, frame), ...]."""
        fault, self.armed = self.armed, None
        before = device_event(0x1810) if fault == "unsolicited" else b""
        pieces, _ = faulted(fault, answer, self.armDelay, before)
        if fault == "unsolicited":
            pieces.insert(1, (0, pd_frame(self.pdIn)))
        out, at = [], 0.0
        for pause, piece in pieces:
            at += pause
            out.append((at, piece))
        return out

    def mangle(self, cmd, fn, skip=0):
        with self._lock:
            self._mangles.append([cmd, skip, fn])

    def _mangled(self, cmd, answer):
        with self._lock:
            for entry in self._mangles:
                if entry[0] == cmd:
                    if entry[1]:
                        entry[1] -= 1
                        return answer
                    self._mangles.remove(entry)
                    return entry[2](answer)
        return answer

    def _take(self, cmd):
        with self._lock:
            for i, entry in enumerate(self._script):
                if entry[2] is None or entry[2] == cmd:
                    return self._script.pop(i)
        return None

    # ------------------------------------------------------------- answers

    def handle(self, request):
        """The answer to one request: a list of (delay in seconds, frame)."""
        request = bytes(request)
        self.requests.append(request)
        if not request or request[0] in self.mute:
            return []
        if request == DISCOVER:
            return [(0.0, b"0")]
        cmd = request[0]
        entry = self._take(cmd)
        kind = entry[0] if entry else None
        if kind == "silent":
            return []
        if kind == "raw":
            return [(0.0, entry[1])]
        answer = reply(cmd, err=entry[1]) if kind == "error" else self.answer(cmd, request[2:])
        answer = self._mangled(cmd, answer)
        if self.armed and cmd == 4 and request[5:6] == b"\x01":
            return self._faulted(answer)
        out = [(0.0, f) for f in entry[1]] if kind == "first" else []
        out.append((entry[1] if kind == "delay" else 0.0, answer))
        return out

    def answer(self, cmd, payload):
        if cmd == 1:
            address = payload[0] if payload else 0
            return reply(1, bytes(self.page[address:address + self.pageChunk]) or b"\x00")
        if cmd == 4:
            return self._isdu(payload)
        if cmd == 6:
            self.pdOut = bytes(payload[2:2 + payload[1]]) if len(payload) >= 2 else b""
            return reply(6, self.pdOutReply)
        if cmd == 8:
            self.pdValid = payload[:1] == b"\x98"
            return reply(8, self.pdOutReply)
        texts = {33: self.product, 34: self.vendor, 35: self.stack, 36: self.firmware}
        if cmd == 32:
            return reply(32, self.serial)
        if cmd in texts:
            text = texts[cmd]
            return reply(cmd, text.encode() if isinstance(text, str) else text)
        if cmd == 48:
            return pd_frame(self.pdIn)
        return reply(cmd, err=1)

    def _isdu(self, payload):
        index, sub = int.from_bytes(payload[0:2], "little"), payload[2]
        key = (index, sub)
        if key in self.errors:
            code = self.errors[key]
            if isinstance(code, tuple):
                return isdu_reply(index, sub, err=code[1])
            return isdu_reply(index, sub, code.to_bytes(2, "big"), err=0x80)
        if payload[3] == 1:
            if key not in self.params:
                return isdu_reply(index, sub, b"\x80\x11", err=0x80)
            return isdu_reply(index, sub, self.params[key])
        self.params[key] = bytes(payload[6:6 + payload[5]])
        return isdu_reply(index, sub)


# ------------------------------------------------------------ the higher layer

class Api:
    """The higher layer's API object as the Zelvo drivers use it: its logger, the standard
    variables of the identification indexes (``variables``: index -> description) and the
    texts of IO-Link error codes."""

    def __init__(self, logger, indexes=range(16, 25)):
        self._logger = logger
        self.variables = {i: {"name": f"Index {i}"} for i in indexes}

    def _getIndexVar(self, index):
        return self.variables.get(index)

    def _getErrorText(self, code):
        return f"device error 0x{code:04X}"


def zelvo_setting(monkeypatch, families=("zelvo-IP", "zelvo-BLE")):
    """A MasterSetting for the Zelvo families with an Api as the API object."""
    setting = MasterSetting(monkeypatch, families=families)
    setting.api = Api(setting.logger)
    monkeypatch.setattr(P.CommonDriverManager, "iodd", setting.api)
    return setting


# ----------------------------------------------------------------- addresses

def worker_index():
    """0 for a run without pytest-xdist, n for its worker "gwn"."""
    worker = os.environ.get("PYTEST_XDIST_WORKER", "gw0")
    return int(worker[2:]) if worker.startswith("gw") else 0


class ZelvoNet:
    """This worker's loopback addresses: the driver's and those of its masters."""

    def __init__(self):
        self.prefix = f"127.0.{100 + worker_index()}."
        self.driver = self.prefix + "1"

    def master(self, n=1):
        return self.prefix + str(1 + n)

    def options(self, **more):
        """Base-driver options: discovery on this worker's loopback only, one sending and one
        receive pass of the test's time-out (helpers.timeouts: 0.3 s where it is short)."""
        options = {"interfaces": [self.driver], "netmask": "/8", "timeout": exchange(0.3),
                   "sendRetries": 1, "receiveRetries": 1}
        options.update(more)
        return options


def zelvo_net(monkeypatch):
    """The driver's socket binds to this worker's address instead of all interfaces."""
    net = ZelvoNet()
    loopback_bind(monkeypatch, net.driver)
    return net


class ZelvoUdpMaster(UdpMaster):
    """The model served on (host, 5010); answers go to the sender of each request. A late
    answer is sent from a timer, so the next request is heard meanwhile; as a master answers
    in order, what it still owes goes out before the answer to that request."""

    def __init__(self, model, host, broadcast=False):
        self.model = model
        self.driver = None
        self._owed = []                     # [datagram, sender, timer] not sent yet
        self._owedLock = threading.Lock()
        super().__init__(host, PORT, reply=self._reply, broadcast=broadcast)

    def _reply(self, data, sender):
        self.driver = sender
        self._send_owed()
        answers = self.model.handle(data)
        out = []
        for wait, datagram in answers:
            if wait:
                entry = [datagram, sender, None]
                entry[2] = threading.Timer(wait, self._send_owed, (entry,))
                with self._owedLock:
                    self._owed.append(entry)
                entry[2].start()
                continue
            out.append(datagram)
        return out

    def _send_owed(self, upto=None):
        """Sends the owed datagrams in order, up to and including `upto` (all: None)."""
        while True:
            with self._owedLock:
                if not self._owed or upto is not None and upto not in self._owed:
                    return
                entry = self._owed.pop(0)
            entry[2].cancel()
            try:
                self._unicast.sendto(entry[0], entry[1])
            except OSError:
                pass
            if entry is upto:
                return

    @property
    def requests(self):
        return self.model.requests

    def push(self, datagram, to=None):
        """A frame the master sends by itself, to the driver (the last sender heard)."""
        self.send(datagram, to or self.driver or (ZelvoNet().driver, PORT))


def udp_start(monkeypatch, masters=1, connect=True, clock=True, broadcast=False, **options):
    """One test's Zelvo UDP setting, as a namespace: setting, net, clock (a TimerClock that
    also runs the refresh and stream timers; none with clock=False), models and peers (one
    per master, on net.master(1), net.master(2), ...), base (the base driver with
    net.options(**options)) and, with connect, master (connected to the first peer).
    ``env.close()`` disconnects the masters still connected, closes the base driver and
    stops the peers."""
    env = types.SimpleNamespace(setting=zelvo_setting(monkeypatch), net=zelvo_net(monkeypatch))
    env.logger = env.setting.logger
    env.clock = TimerClock().install(monkeypatch) if clock else None
    env.models = [ZelvoModel() for _ in range(masters)]
    env.model = env.models[0] if masters else None
    stack = contextlib.ExitStack()
    env.base = None

    def close():
        try:
            registry = K.IoddBaseDriver.commonDrivers
            for address in list(registry._openMasters):
                drv = registry._openMasters[address]
                if drv.connected():
                    drv.disconnect(force=True)
            if env.base is not None:
                env.base.close()
        finally:
            stack.close()
    env.close = close
    try:
        env.peers = [stack.enter_context(ZelvoUdpMaster(m, env.net.master(i + 1),
                                                        broadcast=broadcast and i == 0))
                     for i, m in enumerate(env.models)]
        env.peer = env.peers[0] if masters else None
        env.base = K.ZelvoIpBaseDriver(options=env.net.options(**options))
        env.master = env.base.connect(env.peer.host) if connect and masters else None
    except BaseException:
        close()
        raise
    return env


@contextlib.contextmanager
def udp_env(monkeypatch, **kwargs):
    """udp_start for a with statement: closed on leaving."""
    env = udp_start(monkeypatch, **kwargs)
    try:
        yield env
    finally:
        env.close()


# ------------------------------------------------------------ conformance table

def conformance_device(model):
    """Stocks the model with the device the master conformance table (tests/conformance)
    reads, and returns that device as the table describes it."""
    from helpers.conformance import Device
    model.params[(0x40, 0)] = (500).to_bytes(2, "big")
    model.params[(16, 0)] = b"Zelvo"
    model.params[(18, 0)] = b"Zelvo level sensor"
    model.pdIn = b"\x00\x00\x00"
    return Device(vid=300, did=258, product="Zelvo level sensor", index=0x40,
                  value=(500).to_bytes(2, "big"), new=(750).to_bytes(2, "big"), missing=0x99,
                  error_code=0x8011, others=((18, b"Zelvo level sensor"), (16, b"Zelvo")))


# The steps of that table that a Zelvo master, UDP or Bluetooth LE alike, does not have,
# with the reason.
CLOSES_MASTER = "closing the device closes its master (one port): the master is closed already"
CONFORMANCE_GAPS = {
    "port_config": "the port configuration is fixed (operate, no data storage); others are "
                   "refused as not supported",
    "process_data": "the master does not give back the process data out it was sent",
    "digital_io": "the master has no digital I/O",
    "event_callback": "events are not polled: event frames only keep the lost-device state",
    "data_storage": "the master has no data storage",
    "multi_data": "the master has no multi-data access",
    "disconnect": CLOSES_MASTER,
    "after_disconnect_readPage1": CLOSES_MASTER,
    **{f"after_disconnect_{name}": CLOSES_MASTER for name in (
        "getPortConfig", "setPortConfig", "getDeviceInfo", "read", "write", "readProcessData",
        "writeProcessData", "getDataStorage", "dataStorageCommand")},
}
