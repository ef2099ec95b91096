"""IQ2 doubles: an IQ2 master speaking IQI telegrams, served on loopback TCP port 10001
and behind a pseudo-terminal, and a UDP responder to the IQ2 discovery query on 30718.

``Iq2Engine`` is the master and the device on its one port, without a transport::

    engine = Iq2Engine(device={(0, 0): make_page1(), (16, 0): b"Acme"})
    engine.feed(telegram(0x40, 18, b"\\x05"))     # the reply telegram(s), b"" when silent
    engine.requests                              # [(channel, command, data), ...]

It answers master parameters (17 write, 18 read; ``params``), power control (19), the
port mode (33; ``modeDelay`` status polls still show the old state), the status byte
with process data in (34: ``state`` | ``flags`` | event | od | pdOutSet, then ``pdIn``),
process data out (35, stored in ``pdOut``, ``pdOutSet`` for ``pdOutPolls`` polls), one
ISDU job (36/38 start it, ``od`` set for ``isduPolls`` polls, 37/39 fetch the result;
values in ``device`` by (index, subindex), IO-Link error codes in ``deviceErrors``),
events (40 hands out the oldest of ``events``: (code, qualifier) or raw bytes; the
status byte's event bit while any is queued) and the service channel (command 0x7F,
echoed). ``errors`` maps a command to an IQI error code for every such request;
``script`` holds replies for the next requests, one each: bytes (sent as they are),
None (no answer) or a function of (channel, command, data) giving either. A request
with a wrong checksum gets the error telegram 0x1203; an unknown command 0x1603.
``mangle(command, fn, skip=0)`` alters one reply: the one to the request of ``command``
that comes after ``skip`` others of it goes out as ``fn(reply)`` (bytes), once.

Transports:
- ``Iq2TcpMaster(engine, index=2)``: a ``helpers.net.TcpMaster`` on (worker_host(index),
  10001) whose handler is the engine; its ``script`` of TCP actions (silent, split,
  late, close, ``fault(kind)``, ...) comes first; ``pieces((pause, bytes), ...)`` is one
  more action: the bytes sent piece by piece, each after its pause. ``push(data)`` sends
  bytes on the open connection now, unasked.
- ``Iq2PtyMaster(engine)``: a ``helpers.usb.PtyMaster`` serving the engine's telegrams;
  ``info()`` is its port listing entry (vid 0x0403, pid 0x6001, serial "IQ2U0001").
  ``arm(kind, delay, before)`` makes its next reply show the fault ``kind`` as
  ``helpers.net.faulted`` shapes it; ``pieces`` queues the (pause, bytes) pieces of the
  next reply itself; ``push(data)`` writes bytes now, unasked. A serial line has no end
  of stream: "close_mid_reply" sends half the reply and then nothing.
- ``Iq2Responder(index=2, mac=...)``: a ``helpers.net.UdpMaster`` on (worker_host(index),
  30718) and 127.255.255.255 (SO_REUSEPORT) answering the 4-byte query with a 30-byte
  reply carrying the MAC at bytes 24-29, only to senders of this worker's network.

Addresses: ``worker_host(i)`` is 127.25.<xdist worker number>.<i>, so tests that bind
the fixed ports 10001 and 30718 never meet another worker's; the driver's own UDP
socket binds to ``worker_host(1)`` through ``helpers.net.loopback_bind``.

``Iq2Api`` is the higher layer's API object: ``_logger`` (a RecordingLogger),
``_getIndexVar(index)`` (a description for 16 to 24, none for ``unknown`` indexes) and
``_getErrorText(code)``.

``LockedPauseClock`` (from ``helpers.streaming``) is a ``TimerClock`` whose timers (event
polling, software streams) run only when the test advances the clock: the driver's own
pauses happen while it holds the master's lock, where a timer run on the same thread could
never take it.
"""

import os
import select
import threading
import time

from helpers.common_master import make_page1
from helpers.masters import RecordingLogger
from helpers import net
from helpers.net import TcpMaster, UdpMaster, faulted
from helpers.silence import unanswered
from helpers.streaming import LockedPauseClock
from helpers.usb import PtyMaster

__all__ = ["IOL", "SERVICE", "TCP_PORT", "UDP_PORT", "QUERY", "MASTER_OPTIONS", "checksum", "telegram", "confirm",
           "error_telegram", "cached_error", "discovery_reply", "worker_host", "Iq2Engine",
           "Iq2TcpMaster", "Iq2PtyMaster", "Iq2Responder", "Iq2Api", "Iq2Logger", "LockedPauseClock",
           "make_page1", "pieces"]

_sleep = time.sleep  # the fakes' real pauses, untouched by a faked time module

IOL, SERVICE = 0x40, 0xC0
TCP_PORT, UDP_PORT = 10001, 30718
QUERY = bytes([0x00, 0x01, 0x00, 0xF6])
# Options of a master in tests: a short socket time-out, no event polling thread.
MASTER_OPTIONS = {"IQ2-IP": {"tcpTimeout": 0.5, "eventCheckPeriod": 0}}

IDENT_NAMES = ["vendorName", "vendorText", "productName", "productId", "productText",
               "serialNumber", "hardwareRevision", "firmwareRevision", "applicationSpecificTag"]


# ------------------------------------------------------------------ telegrams

def checksum(t):
    """The 6-bit checksum of a telegram, bit by bit as IEC 61131-9 states it."""
    c = 0x52 ^ (t[1] & 0xC0)
    for b in t[2:]:
        c ^= b
    bit = [(c >> i) & 1 for i in range(8)]
    k = [bit[1] ^ bit[0], bit[3] ^ bit[2], bit[5] ^ bit[4], bit[7] ^ bit[6],
         bit[6] ^ bit[4] ^ bit[2] ^ bit[0], bit[7] ^ bit[5] ^ bit[3] ^ bit[1]]
    return sum(v << i for i, v in enumerate(k))


def telegram(channel, command, data=b""):
    t = bytearray([len(data) + 2, channel & 0xC0, command]) + bytes(data)
    t[1] |= checksum(t)
    return bytes(t)


def confirm(command, data=b"", channel=IOL):
    """The good reply to a request."""
    return telegram(channel, command | 0x80, data)


def error_telegram(code):
    return telegram(0x00, code >> 8, bytes([code & 0xFF]))


def cached_error(read, index, subindex, code):
    return telegram(0x00, 0x00, bytes([0x56, 1 if read else 2, index >> 8, index & 0xFF, subindex,
                                       code >> 8, code & 0xFF]))


def discovery_reply(mac="00:1a:2b:3c:4d:5e", size=30):
    reply = bytearray(max(size, 30))
    reply[24:30] = bytes.fromhex(mac.replace(":", ""))
    return bytes(reply[:size])


def worker_host(index):
    """Address `index` of this xdist worker's own network, 127.25.<worker>.0/24: several
    addresses per worker, apart from the 127.0.0.x addresses of helpers.net.worker_host."""
    worker = int(net.worker_host(0).rpartition(".")[2])
    return f"127.25.{worker}.{index}"


# --------------------------------------------------------------------- master

MODE_STATES = {0: 0, 1: 1, 2: 2, 4: 4, 5: 5}  # IQ2 mode value -> port state


class Iq2Engine:
    """The IQ2 master and its device, request by request."""

    def __init__(self, serial="IQ2-0815", stack=b"\x01\x02", state=5, device=None, pdIn=b"\x0a\x0b"):
        self.params = {5: serial.encode(), 16: stack, 24: b"\x11", 25: b"\x00",
                       26: b"\x00\x00", 27: b"\x00\x00\x00", 60: b"\x01", 61: b"\x00",
                       62: b"\x00"}
        self.state = state
        self.flags = 0
        self.modeDelay = 0
        self.isduPolls = 1
        self.pdOutPolls = 1
        self.pdIn = pdIn
        self.pdOut = None
        self.device = {(0, 0): make_page1()} if device is None else dict(device)
        self.deviceErrors = {}
        self.events = []
        self.errors = {}
        self.script = []
        self.requests = []
        self.mangles = []  # [command, requests of it to let pass, fn], once each
        self.power = None
        self._buffer = b""
        self._job = None
        self._odLeft = self._pdLeft = 0
        self._mode = None  # (state, polls left)
        self._lock = threading.Lock()

    def commands(self):
        return [cmd for _, cmd, _ in self.requests]

    def feed(self, data):
        """The replies to the complete telegrams in `data` (kept until complete)."""
        with self._lock:
            self._buffer += bytes(data)
            out = b""
            while self._buffer and len(self._buffer) >= 1 + self._buffer[0]:
                size = 1 + self._buffer[0]
                t, self._buffer = self._buffer[:size], self._buffer[size:]
                answer = self._answer(t)
                if answer:
                    out += answer
            return out

    # ------------------------------------------------------------- serving

    def mangle(self, command, fn, skip=0):
        with self._lock:
            self.mangles.append([command, skip, fn])

    def _answer(self, t):
        answer = self._reply(t)
        for entry in self.mangles:
            if len(t) >= 3 and entry[0] == t[2]:
                if entry[1]:
                    entry[1] -= 1
                    break
                self.mangles.remove(entry)
                return entry[2](answer or b"")
        return answer

    def _reply(self, t):
        if len(t) < 3:
            return error_telegram(0x1602)
        channel, command, data = t[1] & 0xC0, t[2], t[3:]
        self.requests.append((channel, command, data))
        if t[1] & 0x3F != checksum(t):
            return error_telegram(0x1203)
        if self.script:
            step = self.script.pop(0)
            return step(channel, command, data) if callable(step) else step
        if command in self.errors:
            return error_telegram(self.errors[command])
        if channel == SERVICE and command == 0x7F:
            return confirm(command, data, SERVICE)
        handler = getattr(self, f"_cmd{command}", None)
        if channel != IOL or handler is None:
            return error_telegram(0x1603)
        return confirm(command, handler(data))

    def _cmd17(self, data):
        self.params[data[0]] = bytes(data[1:])
        return b""

    def _cmd18(self, data):
        return self.params.get(data[0], b"")

    def _cmd19(self, data):
        self.power = data[0]
        return b""

    def _cmd33(self, data):
        state = MODE_STATES[data[0]]
        if self.modeDelay:
            self._mode = (state, self.modeDelay)
        else:
            self.state = state
        return b""

    def status(self):
        """The status byte of the next poll (advances the polls)."""
        if self._mode:
            state, left = self._mode
            if left:
                self._mode = (state, left - 1)
            else:
                self.state, self._mode = state, None
        byte = self.state | self.flags
        if self.events:
            byte |= 0x20
        if self._odLeft > 0:
            byte |= 0x40
            self._odLeft -= 1
        if self._pdLeft > 0:
            byte |= 0x80
            self._pdLeft -= 1
        return byte

    def _cmd34(self, data):
        return bytes([self.status()]) + self.pdIn

    def _cmd35(self, data):
        self.pdOut = bytes(data)
        self._pdLeft = self.pdOutPolls
        return b""

    def _start(self, kind, key, value):
        self._odLeft = self.isduPolls
        if key in self.deviceErrors:
            code = self.deviceErrors[key]
            self._job = (kind, bytes([code >> 8, code & 0xFF]))
        elif kind == "write":
            self.device[key] = bytes(value)
            self._job = (kind, b"\x00")
        elif key in self.device:
            self._job = (kind, b"\x00" + self.device[key])
        else:
            self._job = (kind, b"\x80\x11")
        return b""

    def _result(self, kind):
        if not self._job or self._job[0] != kind:
            return b"\x80\x00"
        result, self._job = self._job[1], None
        return result

    def _cmd36(self, data):
        return self._start("write", (int.from_bytes(data[:2], "big"), data[2]), data[3:])

    def _cmd37(self, data):
        return self._result("write")

    def _cmd38(self, data):
        return self._start("read", (int.from_bytes(data[:2], "big"), data[2]), None)

    def _cmd39(self, data):
        return self._result("read")

    def _cmd40(self, data):
        if not self.events:
            return b""
        event = self.events.pop(0)
        if isinstance(event, tuple):
            code, qualifier = event
            return bytes([0, code >> 8, code & 0xFF, qualifier])
        return bytes(event)


# ----------------------------------------------------------------- transports

def pieces(*parts, need=1):
    """A TCP action: the (pause, bytes) parts sent one after the other."""
    return ("pieces", list(parts), need)


class Iq2TcpMaster(TcpMaster):
    """The engine on (worker_host(index), 10001)."""

    def __init__(self, engine=None, index=2):
        self.engine = engine or Iq2Engine()
        super().__init__(handler=self.engine.feed, host=worker_host(index), port=TCP_PORT)

    def _act(self, conn, step):
        if step[0] != "pieces":
            return super()._act(conn, step)
        try:
            for pause, part in step[1]:
                _sleep(pause)
                conn.sendall(part)
        except OSError:
            return False
        return True


class Iq2PtyMaster(PtyMaster):
    """The engine behind a pseudo-terminal, as a USB master's serial port."""

    def __init__(self, engine=None, serial_number="IQ2U0001", vid=0x0403, pid=0x6001):
        self.engine = engine or Iq2Engine()
        self._shapes = []  # how the next replies go out: functions of the reply
        super().__init__(identity={}, ports=0, serial_number=serial_number, vid=vid, pid=pid)

    def arm(self, kind, delay=0.5, before=b""):
        """The next reply shows the fault `kind` (see helpers.net.faulted)."""
        if kind == "close_mid_reply":
            self._shapes.append(lambda reply: [(0, reply[:max(1, len(reply) // 2)])])
        else:
            self._shapes.append(lambda reply: faulted(kind, reply, delay, before)[0])

    def pieces(self, *parts):
        """The next reply goes out as these (pause, bytes) parts instead."""
        self._shapes.append(lambda reply: list(parts))

    def push(self, data):
        """`data` written now, unasked."""
        os.write(self._fds[0], data)

    def _serve(self, fd, stop):
        while not stop.is_set():
            ready, _, _ = select.select([fd], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(fd, 4096)
                served = len(self.engine.requests)
                answer = self.engine.feed(data)
                if self.mute:
                    for request in self.engine.requests[served:]:
                        unanswered(request)
                    continue
                if self._shapes and len(self.engine.requests) > served:
                    parts = self._shapes.pop(0)(answer)
                else:
                    parts = [(0, answer)] if answer else []
                for pause, part in parts:
                    _sleep(pause)
                    os.write(fd, part)
            except OSError:
                return


class Iq2Responder(UdpMaster):
    """Answers the IQ2 discovery query of this worker's driver."""

    def __init__(self, index=2, mac="00:1a:2b:3c:4d:5e", size=30, broadcast=True):
        self.mac, self.size = mac, size
        self._network = worker_host(0).rpartition(".")[0] + "."
        super().__init__(worker_host(index), UDP_PORT, reply=self._reply, broadcast=broadcast,
                         reuse_port=True)

    def _reply(self, data, sender):
        if data != QUERY or not sender[0].startswith(self._network):
            return []
        return [discovery_reply(self.mac, self.size)]


# ------------------------------------------------------------ the API object

class Iq2Logger(RecordingLogger):
    LEVELS = RecordingLogger.LEVELS + ("rw",)


class Iq2Api:
    """The higher layer's API object as the identification read-out uses it."""

    def __init__(self, unknown=()):
        self._logger = Iq2Logger()
        self.unknown = set(unknown)
        self.indexCalls = []

    def _getIndexVar(self, index):
        self.indexCalls.append(index)
        if index in self.unknown or not 16 <= index <= 24:
            return None
        return {"name": IDENT_NAMES[index - 16], "index": index}

    def _getErrorText(self, code):
        return f"device error 0x{code:04X}"

