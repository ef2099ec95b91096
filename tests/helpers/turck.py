"""A loopback Turck master: object frames over TCP and UDP discovery, for the Turck family.

    with TurckMaster(ports=4) as m:            # TCP 58554 (and UDP 58553) on m.host
        m.devices[0].params[(16, 0)] = b"Turck"
        m.requests                             # Request(code, gom, port, data) per frame
        m.fault("crc")                         # the next reply with its CRC bytes swapped

The master listens on its own loopback address, ``worker_address()``: 127.0.0.N from
the pytest-xdist worker id, so tests of several workers never share the fixed ports.
``TurckMaster(udp=True)`` also answers discovery requests on UDP 58553 (with
``broadcast=True`` the broadcasts to 127.255.255.255 too; such tests share the xdist
group "turck-broadcast"); ``tcp=False`` leaves the TCP port closed (a master that
answers discovery but cannot be opened).

What it holds (each a plain attribute a test may change):
- identity: ``product``, ``productCode``, ``firmware``/``bootloader`` (revision bytes),
  ``stack``, ``hardware``, ``tag`` (written by the name-tag object), ``mac``, ``netcfg``;
- ``block``: the port-configuration block (6-byte header, 16 bytes per port; every port
  in IO-Link operation), replaced by a block write;
- ``inputs`` (4 + 32 per port) and ``outputs`` (2 + 32 per port): the process images;
  ``outputReply`` is the payload that answers an output-image write;
- ``devices[p]``: the device behind the ISDU object of port p (``FakeTurckDevice``:
  identification, parameters, IO-Link errors, ``delay`` empty polls before an answer,
  ``answers`` of raw ISDU payloads served first, ``writes`` received, process-data
  lengths and ``pdSamples``, see ``set_pd_in``); ``portData[p]`` replaces the payload
  of the port's process-data object;
- ``statistics[p]`` (69 bytes) and ``diagnostics[p]`` (2 bytes) of each port;
- ``clock`` (ms) and the event history ring of ``historySlots`` entries (``log_event``),
  ``history`` set directly for odd rings, ``active`` records of active events;
- ``generalError``: a code that makes the next ISDU answer a general error;
  ``pollReply``: raw bytes sent instead of the reply to the next poll of the ISDU object.

Faults: ``fault(kind, ...)`` changes the next reply: "crc" (CRC bytes swapped),
"extra" (one byte appended), "other" (bytes of another frame type), "short" (cut to
six bytes), "silent" (no reply), "split" (two pieces, ``gap`` apart), "late" (after
``delay`` seconds; with ``at`` only the first ``at`` bytes, the rest never), "close" (the
connection closed instead of a reply); a broken framing: "tail" (the bytes ``extra``
appended), "cut" (only the first ``at`` bytes, fewer than the frame has), "length" (the
length field says ``length``, the frame re-sealed with a valid CRC, see ``reseal``); with
``split=n`` a "tail" or "length" reply comes in two pieces, its first n bytes (fewer than
the frame has) and, after ``gap`` seconds, the rest with any bytes appended. With
``skip=n`` the fault changes the reply after the next n.
``requests``
logs every request frame, decoded. ``arm(kind)`` is the fault table's: the next answer
to a parameter read (a poll of the ISDU object) shows the fault. ``push(data)`` sends
bytes on the open connection now, unasked (what waits for the driver's next request);
``fall_silent()`` leaves every request from then on unanswered.
"""

import os
import threading
from collections import namedtuple

from helpers.net import UdpMaster, TcpMaster, close, late, silent, split
from helpers.timeouts import exchange

FAMILY = "Turck-IP"
# Base-driver options of the tests: discovery on loopback.
BASE_OPTIONS = {"interfaces": "127.0.0.1", "netmask": "/8", "udpTimeout": 0.3}


def base_options():
    """BASE_OPTIONS with the test's UDP time-out: the short one in a test marked short_timeout
    only (helpers.timeouts)."""
    return dict(BASE_OPTIONS, udpTimeout=exchange(BASE_OPTIONS["udpTimeout"]))


# Master options of the tests: short TCP time-out, no event timer.
MASTER_OPTIONS = {FAMILY: {"tcpTimeout": 0.3, "eventCheckPeriod": 0}}

TCP_PORT = 58554
UDP_PORT = 58553
LOCAL_UDP_PORT = 51558

Request = namedtuple("Request", "code gom port data")

ISDU = b"\x09\x00\x3c"
INPUT_IMAGE = b"\x37\x10\x44"
OUTPUT_IMAGE = b"\x38\x10\x44"
PORT_BLOCK = b"\x39\x10\x44"


def worker_address(net=0):
    """The loopback address of this pytest-xdist worker: 127.0.<net>.(2 + worker number);
    another `net` gives a second master of the worker an address of its own."""
    worker = os.environ.get("PYTEST_XDIST_WORKER", "gw0")
    number = int(worker[2:]) if worker.startswith("gw") and worker[2:].isdigit() else 0
    return f"127.0.{net}.{2 + number}"


def crc16(data):
    """CRC-16/MCRF4XX, bitwise (reflected polynomial 0x8408, initial 0xFFFF)."""
    reg = 0xFFFF
    for byte in data:
        reg ^= byte
        for _ in range(8):
            reg = (reg >> 1) ^ 0x8408 if reg & 1 else reg >> 1
    return reg


def reply_frame(code, payload, index=False):
    """A reply frame of the master: AA, code, type, length, payload, CRC."""
    body = bytes([0xAA, code, 0x41 if index else 0x49]) + len(payload).to_bytes(2, "little")
    body += payload
    return body + crc16(body).to_bytes(2, "little")


def request_size(received):
    """The size of the first request frame among the bytes received: its length field
    and seven bytes of header and CRC."""
    return 7 + (int.from_bytes(received[3:5], "little") if len(received) >= 5 else 0)


def reseal(frame, length):
    """The frame with its length field set to `length` and a valid CRC again."""
    body = frame[:3] + length.to_bytes(2, "little") + frame[5:-2]
    return body + crc16(body).to_bytes(2, "little")


def parse_request(frame):
    """The Request of a request frame; AssertionError for a malformed one."""
    assert frame[0] == 0xAA and len(frame) >= 7, frame
    assert crc16(frame[:-2]).to_bytes(2, "little") == frame[-2:], frame
    code, access = frame[1], frame[2]
    length = int.from_bytes(frame[3:5], "little")
    assert len(frame) == length + 7, frame
    if access == 0x01:
        return Request(code, b"", 0, b"")
    assert access == 0x09, frame
    dlen = int.from_bytes(frame[11:13], "little")
    data = frame[13:-2]
    assert dlen == (len(data) or 1), frame
    return Request(code, frame[5:8], frame[9], data)


def page1(vid=0x0131, did=0x0A0B0C, pdIn=2, pdOut=2, cycle=0x17, isdu=True):
    """Direct parameter page 1 with process-data lengths in bytes (octet coding)."""
    def length(n):
        return 0 if n == 0 else (0x80 | (n - 1))
    return bytes([0, cycle, 0x1E, 0x0B if isdu else 0x0A, 0x11, length(pdIn), length(pdOut),
                  vid >> 8, vid & 0xFF, did >> 16, (did >> 8) & 0xFF, did & 0xFF, 0, 0, 0, 0])


def history_entry(port, qualifier, code, stamp):
    """One 8-byte history entry (port 0-based, nibble port + 1)."""
    return (stamp.to_bytes(4, "little") + bytes([(port + 1) & 0x0F, qualifier])
            + code.to_bytes(2, "big"))


def history_payload(slots, w, c):
    """The event-history payload: write index, dated count, the slot entries."""
    return w.to_bytes(2, "little") + c.to_bytes(2, "little") + b"".join(slots)


class FakeTurckDevice:
    """An IO-Link device on one port, behind the master's ISDU object."""

    def __init__(self, vid=0x0131, did=0x0A0B0C, text="DEV-1", cycle=0x17, pdIn=2, pdOut=2):
        self.vid, self.did, self.text, self.cycle = vid, did, text, cycle
        self.pdIn, self.pdOut = pdIn, pdOut
        self.pdSamples = []  # process data in, one per read of the port object (the last kept)
        self.params = {(0, 0): page1(vid, did, pdIn, pdOut, cycle)}
        self.errors = {}     # (index, subindex) -> ISDU error code
        self.delay = 0       # empty polls before each answer
        self.answers = []    # raw ISDU answer payloads served first
        self.writes = []     # (index, subindex, data)

    def ident(self):
        """The port identification payload (28 bytes)."""
        text = self.text.encode()[:16].ljust(16, b"\x00")
        return (self.vid.to_bytes(2, "big") + b"\x00" + self.did.to_bytes(3, "big") + b"\x00\x00"
                + text + b"\x00\x00\x00" + bytes([self.cycle]))


class TurckMaster:
    """A Turck master on a loopback address; see the module text."""

    def __init__(self, ports=4, host=None, udp=False, broadcast=False, tcp=True):
        self.host = host or worker_address()
        self.product = "TBEN-S2-4IOL"
        self.productCode = 6814024
        self.firmware = bytes([4, 3, 2, 1])
        self.stack = 0x0102
        self.hardware = 3
        self.bootloader = bytes([0, 5, 2, 3])
        self.tag = "turck-1"
        self.mac = "00:07:46:aa:bb:cc"
        self.netcfg = bytes([10, 1, 168, 192, 0, 255, 255, 255, 1, 1, 168, 192])
        self.block = bytearray(6 + 16 * ports)
        for p in range(ports):
            self.block[6 + 16 * p] = 0x30       # IO-Link, no check, data storage off
        self.inputs = bytearray(4 + 32 * ports)
        self.outputs = bytearray(2 + 32 * ports)
        self.outputReply = b""
        self.devices = [FakeTurckDevice() for _ in range(ports)]
        self.portData = [None] * ports   # 07 00 3C per port, else the device's samples
        self.statistics = [bytes(69) for _ in range(ports)]
        self.diagnostics = [b"\x00\x00" for _ in range(ports)]
        self.clock = 100_000
        self.historySlots = 8
        self.history = history_payload([bytes(8)] * self.historySlots, 0, 0)
        self._ring = []              # the newest `historySlots` entries logged
        self._logged = 0             # entries logged so far
        self.active = b"\x00\x00"
        self.generalError = None
        self.requests = []
        self._faults = []
        self._armed = None           # a fault of the fault table for the next answer
        self.pollReply = None        # raw bytes sent for the next poll of the ISDU object
        self._isdu = None            # (answer payload, empty polls left)
        self._lock = threading.Lock()
        self.payloadAddress = None   # address the discovery answer names (default: host)
        self.answerRid = None        # request identifier a broadcast answer carries
        self.udpRequests = []
        self.udpAnswers = True       # false: discovery requests are only recorded
        self._udp = UdpMaster(self.host, UDP_PORT, self._discovery, broadcast) if udp else None
        self._tcp = TcpMaster(handler=self.handle, host=self.host, port=TCP_PORT,
                              framer=request_size) if tcp else None

    # ------------------------------------------------------------ life cycle

    def __enter__(self):
        if self._tcp:
            self._tcp.__enter__()
        if self._udp:
            self._udp.__enter__()
        return self

    def __exit__(self, *exc):
        if self._udp:
            self._udp.__exit__(*exc)
        if self._tcp:
            self._tcp.__exit__(*exc)

    @property
    def peer(self):
        """The TcpMaster underneath (its script, connections, drop_connections)."""
        return self._tcp

    # ------------------------------------------------------------ setup

    def fault(self, kind, **kw):
        self._faults.append((kind, kw))

    def arm(self, kind, delay=0.5, before=b""):
        """The next reply that answers a parameter read (a poll of the ISDU object that
        finds the device's answer) shows a fault of the fault table: "silent",
        "close_mid_reply", "split_bytes", "late_reply" (after ``delay``), "unsolicited"
        (``before`` first); see ``helpers.net.faulted``."""
        self._armed = (kind, delay, before)

    def push(self, data):
        """`data` on the open connection now, unasked."""
        self._tcp.push(data)

    def fall_silent(self):
        """The master stops answering: requests (discovery too) are read, none answered."""
        for peer in (self._tcp, self._udp):
            if peer is not None:
                peer.fall_silent()

    def log_event(self, port, qualifier, code, stamp=None):
        """One entry written into the history ring at the write index."""
        stamp = self.clock if stamp is None else stamp
        n = self.historySlots
        self._ring.append(history_entry(port, qualifier, code, stamp))
        del self._ring[:-n]          # older entries are overwritten in the ring anyway
        self._logged += 1
        w = self._logged % n
        slots = [bytes(8)] * n
        for i, entry in enumerate(self._ring):
            slots[(self._logged - len(self._ring) + i) % n] = entry
        self.history = history_payload(slots, w, min(self._logged, n))

    def set_port_mode(self, port, code):
        self.block[6 + 16 * port] = (self.block[6 + 16 * port] & 0xF0) | code

    def gom_requests(self, gom=None):
        return [r for r in self.requests if gom is None or r.gom == gom]

    # ------------------------------------------------------------ the wire

    def handle(self, raw):
        request = parse_request(raw)
        with self._lock:
            self.requests.append(request)
            reply = self._answer(request)
            fault = self._take_fault()
            armed = None
            poll = request.code == 0x47 and request.gom == ISDU
            if poll and self.pollReply is not None:
                reply, self.pollReply = self.pollReply, None
            elif self._armed and poll and len(reply) > 7:
                armed, self._armed = self._armed, None
        if armed:
            return ("faulted", (armed, reply), 1)
        if fault is None:
            return reply
        kind, kw = fault
        if kind == "crc":
            return reply[:-2] + reply[-1:] + reply[-2:-1]
        if kind == "extra":
            return reply + b"\x00"
        if kind == "other":
            return reply_frame(request.code, b"", index=request.gom != b"")
        if kind == "short":
            return reply[:6]
        if kind == "silent":
            return silent()
        if kind == "split":
            cut = kw.get("at", 4)
            return split(reply[:cut], reply[cut:], kw.get("gap", 0.05))
        if kind == "late":
            return late(reply[:kw.get("at", len(reply))], kw.get("delay", 0.3))
        if kind == "close":
            return close()
        if kind == "cut":
            return reply[:min(kw["at"], len(reply) - 1)] or silent()
        if kind in ("tail", "length"):
            sent = reply + kw["extra"] if kind == "tail" else reseal(reply, kw["length"])
            if kw.get("split"):
                cut = min(kw["split"], len(reply) - 1)
                return split(sent[:cut], sent[cut:], kw.get("gap", 0.02))
            return sent
        raise ValueError(kind)

    def _take_fault(self):
        if not self._faults:
            return None
        kind, kw = self._faults[0]
        if kw.get("skip"):
            self._faults[0] = (kind, {**kw, "skip": kw["skip"] - 1})
            return None
        return self._faults.pop(0)

    def _answer(self, r):
        if r.gom == b"":
            assert r.code == 0x25, r
            return reply_frame(0x25, bytes.fromhex(self.mac.replace(":", ""))[::-1], index=True)
        if r.code == 0x48:
            return reply_frame(0x48, self._write(r))
        assert r.code == 0x47, r
        return reply_frame(0x47, self._read(r))

    def _read(self, r):
        port = r.port
        table = {
            b"\x03\x00\x06": lambda: self.product.encode() + b"\x00\x00",
            b"\x16\x00\x42": lambda: self.productCode.to_bytes(4, "little"),
            b"\x01\x00\x42": lambda: self.firmware,
            b"\x1e\x00\x42": lambda: self.stack.to_bytes(2, "little"),
            b"\x25\x00\x42": lambda: self.hardware.to_bytes(1, "little"),
            b"\x02\x00\x1c": lambda: self.bootloader,
            b"\x01\x00\x2d": lambda: self.tag.encode() + b"\x00",
            b"\x18\x00\x0f": lambda: self.netcfg,
            b"\x10\x00\x0f": lambda: b"\x01",
            PORT_BLOCK: lambda: bytes(self.block),
            INPUT_IMAGE: lambda: bytes(self.inputs),
            OUTPUT_IMAGE: lambda: bytes(self.outputs),
            b"\x0e\x00\x3c": lambda: self.devices[port].ident(),
            b"\x0d\x00\x3c": lambda: self.statistics[port],
            b"\x13\x00\x3c": lambda: self.diagnostics[port],
            b"\x07\x00\x3c": lambda: self._port_input(port),
            b"\x08\x00\x3c": lambda: b"\x00" + self._port_output(port)[:self.devices[port].pdOut],
            b"\x05\x00\x1c": lambda: self.clock.to_bytes(4, "little"),
            b"\x18\x00\x3c": lambda: self.history,
            b"\x1d\x00\x3c": lambda: self.active,
            ISDU: self._poll,
        }
        return table[r.gom]()

    def _port_input(self, port):
        if self.portData[port] is not None:
            return self.portData[port]
        device = self.devices[port]
        if not device.pdSamples:
            return b"\x00" + bytes(device.pdIn)
        sample = device.pdSamples.pop(0) if len(device.pdSamples) > 1 else device.pdSamples[0]
        return b"\x00" + sample

    def set_pd_in(self, port, samples):
        """Process data in of a port: read one per read of the port object (the last
        kept), the first also put into the input image."""
        self.devices[port].pdSamples = [bytes(s) for s in samples]
        first = bytes(samples[0])
        self.inputs[4 + 32 * port: 4 + 32 * port + len(first)] = first

    def _port_output(self, port):
        block = self.outputs[2 + 32 * port: 34 + 32 * port]
        return b"".join(block[k + 1:k + 2] + block[k:k + 1] for k in range(0, 32, 2))

    def _write(self, r):
        if r.gom == b"\x01\x00\x2d":
            self.tag = r.data.split(b"\x00")[0].decode()
        elif r.gom == PORT_BLOCK:
            self.block = bytearray(r.data)
        elif r.gom == OUTPUT_IMAGE:
            self.outputs = bytearray(r.data)
            return self.outputReply
        elif r.gom == ISDU:
            self._request(r.data)
        else:
            raise AssertionError(r)
        return b""

    # ------------------------------------------------------------ ISDU channel

    def _request(self, data):
        assert data[0] == 0x08 and data[2:4] == b"\xfe\x4a", data
        port = data[1] - 1
        direction, index, sub = data[4], int.from_bytes(data[5:7], "big"), data[7]
        device = self.devices[port]
        head = bytes([0x08, data[1], 0xFE, 0x4A])
        where = index.to_bytes(2, "big") + bytes([sub])
        if self.generalError is not None:
            answer = bytes([0x08, 0, 0xFE, 0x4A, 1, 0xFF, 0xFF, 0])
            answer += self.generalError.to_bytes(2, "big")
            self.generalError = None
        elif device.answers:
            answer = device.answers.pop(0)
        elif (index, sub) in device.errors:
            answer = head + b"\x01" + where + b"\x00\x00" + device.errors[(index, sub)].to_bytes(2, "big")
        elif direction == 0x02:
            device.writes.append((index, sub, data[8:]))
            device.params[(index, sub)] = data[8:]
            answer = head + b"\x00" + where
        else:
            value = device.params.get((index, sub))
            if value is None:
                answer = head + b"\x01" + where + b"\x00\x00\x80\x11"
            else:
                answer = head + b"\x00" + where + value
        self._isdu = (answer, device.delay)

    def _poll(self):
        if self._isdu is None:
            return b""
        answer, wait = self._isdu
        if wait > 0:
            self._isdu = (answer, wait - 1)
            return b""
        self._isdu = None
        return answer

    # ------------------------------------------------------------ discovery

    def discovery_answer(self, rid=0):
        """The 256-byte answer of this master."""
        address = self.payloadAddress or self.host
        data = bytearray(256)
        data[0:5] = b"\x5e\x13\x06\x03\x04"
        data[8:12] = bytes(int(x) for x in address.split("."))[::-1]
        data[20:26] = bytes.fromhex(self.mac.replace(":", ""))
        product = self.product.encode()[:97]
        data[44:44 + len(product)] = product
        data[141] = rid
        name = self.tag.encode()[:108]
        data[148:148 + len(name)] = name
        return bytes(data)

    def _discovery(self, data, sender):
        self.udpRequests.append((data, sender))
        if not self.udpAnswers:
            return []
        if len(data) == 64 and data[:7] == b"\x5e\x13\x06\x03\x02\x01\x01":
            return [self.discovery_answer(self.answerRid or 0)]
        if len(data) == 255 and data[:7] == b"\x5e\x13\x06\x03\x04\x01\x0c":
            if data[20:26] != bytes.fromhex(self.mac.replace(":", "")):
                return []
            return [self.discovery_answer(self.answerRid if self.answerRid is not None
                                          else data[141])]
        return []
