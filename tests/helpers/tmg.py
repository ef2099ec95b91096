"""A TMG master as its peers see it: the binary frames, independent of the transport.

``TmgModel`` answers TMG request frames the way a TMG master does, over ports
(``TmgPort``: C/Q and pin-2 configuration, held outputs, data-storage image,
get-mode script) and devices (``TmgDevice``: identity, ISDU store and errors,
process data in, status byte, cycle time). A transport hands it every frame
it cuts out of its stream or datagrams and writes what ``handle`` returns:
a list of ``(delay, bytes)`` writes, each after ``delay`` seconds of real time.
Unsolicited frames (events pushed with ``push``, stream samples while a stream
runs) come from ``tick()``, which the transport calls while it waits.

    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(params={(16, 0): b"ACME"}))])
    model.handle(frame(0x02, 0, b"\\x10\\x00\\x00"))   # [(0, b"\\x0a\\x00\\x02\\x09\\x00\\x04ACME")]
    model.requests                                      # every frame received, in order
    model.answers                                       # the bytes written for each, in order

``arm(kind, delay, before)`` makes the next parameter read show one fault of the
fault table as ``helpers.net.faulted`` shapes it (silent, a half reply, one-byte
pieces, a reply ``delay`` seconds late, the frames ``before`` ahead of it); a master
on UDP also stays silent to the repeats of a silenced request. Neither transport has a
connection to end: after half a reply the master says nothing more.

Faults apply to the next requests, one dictionary per request (``fault``):
``drop`` (no answer), ``late`` (seconds before the answer), ``split`` (cut
positions: the answer in parts), ``garbage`` (bytes before the answer),
``after`` (bytes written with the answer, such as the start of another
frame), ``before`` (frames sent ahead of the answer), ``wrongPort``,
``masterError`` (code: the refusal 06 00 02 02 port code), ``ioLinkError``
((ErrorCode, AdditionalCode)), ``code`` (another confirmation code) and
``reply`` (these bytes instead). ``delay`` delays every answer.

A port answers get-mode with its configured C/Q mode, or 0 for an IO-Link
mode without a device; ``modeScript`` overrides the next answers and
``keepMode`` makes it ignore configured modes. Commands the master does not
know and ports it does not have are answered with a master error. Pin 2 reads
as the output written to it when it is configured as an output, else as the
device's ``dioIn``.

Data storage: a port's ``dsImage`` is uploaded in chunks of ``dsChunk``
bytes in the order ``dsOrder`` gives (a list of chunk indexes, default
ascending), each after the first ``dsGap`` seconds (real time) after the one
before; a download is announced with the chunk length ``dsChunk`` and
kept in ``dsWritten`` when its last chunk arrives (on USB only the last chunk is
confirmed, on the network every one). A device with ``dsIndexes`` takes the
data-storage commands: upload makes the port's image of these parameters (the
layout of the firmware, the older one on the network), download writes the
image back into them, clear empties it. Streaming: a start frame
confirms with ``streamStatus`` and sends each port's ``streamSamples`` (the
process data of one sample each), then stream frames every ``dt`` (real
time) while ``stream`` is true; the stop frame is confirmed in the stream.

A model made with ``network=True`` is a master on UDP: it answers the network
commands (discovery with ``discovery_reply()`` from ``mac``, ``name``,
``firmware``, ``vid``, ``did``; connect with ``connectStatus``; disconnect,
blink, factory reset and clock setting, kept in ``received``; clock reading
with ``clock``), streams its samples without the USB length prefix and stops
streaming on the 5-byte 0x1E frame.

``StatSpy`` is a statistics view that records every sample (``view.receiveRepeats.values``).

``demo_peer(monkeypatch, lab, serve, device_class, network)`` is the master-conformance peer of
both TMG families: a 4-port master (the demo level sensor on port 0, pin 2 of
the others an output) served by ``serve(model)``, which returns its target.

Byte helpers: ``frame(code, port, payload)``, ``event_frame(...)``,
``info_payload(...)``; ``CQ_RAW``/``DIO_RAW`` map the driver enums to raw
pin modes (the master's own encoding). ``any_reply()`` is a hypothesis strategy
of what a master might send: any bytes, or frames of any code, port and payload
(the codes of the ISDU replies, events and stream samples drawn more often), with
a length field that may lie. ``mutations()`` draws how a proper reply may come spoiled
(``Mutation``: a length field set to another value, bytes cut from its end, bytes appended),
``mutate(reply, m)`` applies one.
"""

import threading
from collections import namedtuple
from time import monotonic as _monotonic
from time import sleep as _sleep

from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin
from velmora.base import _KorrinBase as K

from helpers import timeouts
from helpers.common_master import make_page1
from helpers.conformance import Device, Peer
from helpers.iodd import demo_iodd
from helpers.net import faulted
from helpers.silence import unanswered

M = K.IoddMasterDriver
Mode, DioMode = M.Mode, M.DioMode

ALL = 0xFF

CQ_RAW = {
    Mode.INACTIVE: (0, 0), Mode.PREOPERATE: (1, 0), Mode.SIO_INPUT: (3, 0),
    Mode.SIO_DIAGNOSTIC_INPUT: (3, 1), Mode.SIO_INVERTED_INPUT: (3, 2), Mode.SIO_OUTPUT: (4, 0),
    Mode.PREOPERATE_FALLBACK: (10, 0), Mode.OPERATE_FALLBACK: (11, 0), Mode.OPERATE: (12, 0),
    Mode.FALLBACK: (13, 0),
}
DIO_RAW = {DioMode.DISABLED: (0, 0), DioMode.INPUT: (3, 0), DioMode.DIAGNOSTIC_INPUT: (3, 1),
           DioMode.INVERTED_INPUT: (3, 2), DioMode.OUTPUT: (4, 0)}
IOLINK_RAW = (1, 12)


def frame(code, port=0, payload=b""):
    """A TMG frame: length (u16 LE), 02, code, port, payload."""
    return (5 + len(payload)).to_bytes(2, "little") + bytes([2, code, port]) + bytes(payload)


def event_frame(port, code, mode=0xC0, etype=0x30, source=1, instance=4):
    """An event frame: instance, mode and type bytes, one unread byte, source, code (LE)."""
    return frame(0x04, port, bytes([instance, mode, etype, 0, source]) + code.to_bytes(2, "little"))


def info_payload(firmware="312", stack="104", vid=1, did=1):
    """The master-info reply behind the port byte (15 bytes)."""
    return (firmware.encode() + b"\x00\x00\x00" + vid.to_bytes(2, "big") + did.to_bytes(3, "big")
            + stack.encode() + b"\x00")


def _framed(parts):
    code, port, payload, lie = parts
    data = frame(code, port, payload)
    if lie is not None:
        data = lie.to_bytes(2, "little") + data[2:]
    return data


def any_reply():
    """Any bytes, or a TMG frame of any code, port and payload, its length field true or not."""
    codes = st.sampled_from([0x02, 0x03, 0x04, 0x08, 0x09, 0x20]) | st.integers(0, 255)
    frames = st.tuples(codes, st.integers(0, 255), st.binary(max_size=24),
                       st.none() | st.integers(0, 40)).map(_framed)
    return frames | st.binary(max_size=30)


Mutation = namedtuple("Mutation", "length cut tail")


def mutations():
    """A length field set to any value (near the true ones more often), up to 12 bytes cut from
    the end, up to 20 bytes appended."""
    return st.builds(Mutation, length=st.none() | st.integers(0, 40) | st.integers(0, 0xFFFF),
                     cut=st.integers(0, 12), tail=st.binary(max_size=20))


def mutate(reply, m):
    data = reply if m.length is None else m.length.to_bytes(2, "little") + reply[2:]
    return data[:max(len(data) - m.cut, 0)] + m.tail


class Samples:
    def __init__(self):
        self.values = []

    def add(self, value):
        self.values.append(value)


class StatSpy:
    """A statistics view recording every sample of the members the transports charge."""

    def __init__(self):
        for name in ("sendReceiveDuration", "sendRepeats", "receiveDuration", "receiveRepeats"):
            setattr(self, name, Samples())


class TmgDevice:
    """The IO-Link device on a port."""

    def __init__(self, vid=0x0123, did=0x000102, params=None, errors=None, pdIn=b"\x11\x22",
                 status=0x09, cycle=0x17, dioIn=0, dsIndexes=()):
        self.vid, self.did = vid, did
        self.params = dict(params or {})   # (index, subindex) -> bytes
        self.dsIndexes = list(dsIndexes)   # the parameters kept in data storage
        self.errors = dict(errors or {})   # (index, subindex) -> (ErrorCode, AdditionalCode)
        self.pdIn, self.status, self.cycle, self.dioIn = pdIn, status, cycle, dioIn


class TmgPort:
    """One port of the master: its configuration, outputs and the device on it."""

    def __init__(self, mode=Mode.INACTIVE, dio=DioMode.INPUT, device=None, iolRev=0x11, ds=0,
                 insp=0, vid=0, did=0, inBytes=2, outBytes=2, dsImage=b""):
        self.cq, self.dio = CQ_RAW[mode], DIO_RAW[dio]
        self.device = device
        self.iolRev, self.ds, self.insp, self.vid, self.did = iolRev, ds, insp, vid, did
        self.inBytes, self.outBytes = inBytes, outBytes
        self.pdOut, self.dioOut, self.pdValid = b"", 0, None
        self.dsImage, self.dsWritten = dsImage, None
        self.modeScript = []   # raw modes the next get-mode replies report, one each
        self.keepMode = False  # configurations leave the C/Q mode as it is
        self.commands = []     # port commands received

    def actual(self):
        """The raw C/Q mode the master reports: IO-Link modes need a device."""
        if self.modeScript:
            return self.modeScript.pop(0)
        raw = self.cq[0]
        if raw in IOLINK_RAW and self.device is None:
            return 0
        return raw


class TmgModel:
    """A TMG master: configuration, devices, data storage, events, streaming."""

    def __init__(self, ports=4, firmware="312", stack="104", vid=1, did=1, network=False):
        self.ports = [TmgPort() for _ in range(ports)] if isinstance(ports, int) else list(ports)
        self.firmware, self.stack, self.vid, self.did = firmware, stack, vid, did
        self.network = network        # a master on UDP: its frames and commands
        self.mac, self.name = bytes.fromhex("000A1B2C3D4E"), "Master1"
        self.connectStatus, self.clock = 0, 0x65920080
        self.received = []            # payloads of the network commands (code, payload)
        self.requests = []
        self.answers = []
        self.faults = []
        self.delay = 0.0
        self.dsChunk, self.dsOrder, self.dsGap = 100, None, 0.0
        self.streamStatus, self.streamSamples = 0, {}
        self.stream, self.dt, self._next = None, 0.0, 0.0
        self.transferCode = 0x0C    # code of the all-ports transfer reply (0x0C or 0x0A)
        self._armed = None          # (kind, delay, before) of the next parameter read
        self._silenced = None       # a request whose repeats go unanswered
        self.mute = False           # True: nothing answered or sent from now on (fall_silent)
        self._pushed = []
        self._dsIn = {}
        self._lock = threading.Lock()

    @property
    def n(self):
        return len(self.ports)

    # ---------------------------------------------------------------- faults

    def fault(self, **kinds):
        """Faults of the next request (one call per request)."""
        self.faults.append(kinds)

    def arm(self, kind, delay=0.5, before=()):
        """The next parameter read shows the fault `kind` of the fault table."""
        with self._lock:
            self._armed = (kind, delay, list(before))

    def fall_silent(self):
        """The master stops answering: every request from now on is recorded and left
        unanswered, and it sends nothing by itself (no stream sample, no pushed frame)."""
        with self._lock:
            self.mute = True

    def push(self, *frames):
        """Unsolicited frames, sent at the next tick."""
        with self._lock:
            self._pushed.extend(frames)

    def pushes_out(self, limit=2.0):
        """Waits, in real time, until the frames pushed were sent (their tick came)."""
        def sent():
            with self._lock:
                return not self._pushed
        return timeouts.wait_until(sent, limit)

    def tick(self):
        """Unsolicited frames due now."""
        with self._lock:
            if self.mute:
                return []
            out, self._pushed = self._pushed, []
            if self.stream is not None and self.dt and _monotonic() >= self._next:
                self._next = _monotonic() + self.dt
                port = self.stream
                out.append(self._sample(port, self.ports[port].device.pdIn
                                        if self.ports[port].device else b""))
        return out

    # -------------------------------------------------------------- requests

    def handle(self, request):
        """The writes answering one request frame."""
        writes = self._handle(request)
        self.answers.append(b"".join(data for _, data in writes))
        return writes

    def _handle(self, request):
        armed = None
        with self._lock:
            self.requests.append(bytes(request))
            if self.mute:
                unanswered(bytes(request))
                return []
            if self._silenced is not None:
                if bytes(request) == self._silenced:
                    return []
                self._silenced = None
            fault = self.faults.pop(0) if self.faults else {}
            if self._armed is not None and request[3] == 0x02:
                armed, self._armed = self._armed, None
                if armed[0] == "silent" and self.network:
                    self._silenced = bytes(request)
            answer = self._answer(request, fault)
        if armed is not None:
            kind, delay, before = armed
            pieces, _ended = faulted(kind, b"".join(answer), delay, before)
            return pieces
        if fault.get("drop"):
            return []
        if "reply" in fault:
            answer = [fault["reply"]]
        writes = [(0.0, f) for f in fault.get("before", [])]
        if fault.get("garbage"):
            writes.append((0.0, fault["garbage"]))
        delay = self.delay + fault.get("late", 0.0)
        for i, data in enumerate(answer):
            if i == 0 and "after" in fault:
                data += fault["after"]
            cuts = fault.get("split") if i == 0 else None
            if cuts:
                parts = [data[a:b] for a, b in zip([0] + cuts, cuts + [len(data)])]
                writes.append((delay, parts[0]))
                writes.extend((0.05, p) for p in parts[1:])
            else:
                gap = self.dsGap if request[3] == 0x16 else 0.0
                writes.append((delay if i == 0 else gap, data))
        return writes

    def _answer(self, request, fault):
        code, port, payload = request[3], request[4], request[5:]
        reply_port = (port + 1) & 0xFF if fault.get("wrongPort") else port
        if "masterError" in fault:
            return [frame(0x02, port, bytes([fault["masterError"]]))]
        if "ioLinkError" in fault:
            return [frame(code, port, bytes(fault["ioLinkError"]))]
        handler = getattr(self, f"_do_{code:02x}", None)
        try:
            replies = handler(port, payload)
        except (TypeError, IndexError):   # no such command or port
            return [frame(0x02, port, b"\x01")]
        out = []
        for r in replies:
            if fault.get("code") is not None and r[3] not in (0x04, 0x20):
                r = r[:3] + bytes([fault["code"]]) + r[4:]
            if r[3] not in (0x04, 0x20) and reply_port != port:
                r = r[:4] + bytes([reply_port]) + r[5:]
            out.append(r)
        return out

    def _port(self, port):
        return self.ports[port] if port < self.n else None

    # ------------------------------------------------------------- commands

    def _do_01(self, port, payload):            # set port command
        p = self.ports[port]
        cmd = payload[1]
        p.commands.append(cmd)
        if cmd == 0:
            p.cq = (0, 0)
        elif cmd == 1:
            p.cq = (12, 0)
        elif cmd in (6, 7):
            p.pdValid = cmd == 6
        return [frame(0x01, port, bytes([cmd]))]

    def _do_02(self, port, payload):            # ISDU read
        dev = self.ports[port].device
        key = (int.from_bytes(payload[0:2], "little"), payload[2])
        if dev is None:
            return [frame(0x02, port, b"\x10\x00")]   # device not reachable: IO-Link 0x1000
        if key in dev.errors:
            return [frame(0x02, port, bytes(dev.errors[key]))]
        if key not in dev.params:
            return [frame(0x02, port, b"\x80\x11")]
        data = dev.params[key]
        return [frame(0x09, port, bytes([len(data)]) + data)]

    def _do_03(self, port, payload):            # ISDU write
        dev = self.ports[port].device
        key = (int.from_bytes(payload[0:2], "little"), payload[2])
        if dev is None:
            return [frame(0x03, port, b"\x10\x00")]
        if key in dev.errors:
            return [frame(0x03, port, bytes(dev.errors[key]))]
        dev.params[key] = bytes(payload[4:4 + payload[3]])
        return [frame(0x08, port)]

    def _blocks_in(self):
        blocks = b""
        for p in self.ports:
            data = p.device.pdIn + bytes([p.device.status]) if p.device else b""
            blocks += bytes([len(data)]) + data
        for p in self.ports:
            data = bytes([self._pin2(p), 0])
            blocks += bytes([len(data)]) + data
        return blocks

    @staticmethod
    def _pin2(p):
        """The level of pin 2: its output when configured as one, else the device's input."""
        if p.dio[0] == DIO_RAW[DioMode.OUTPUT][0]:
            return p.dioOut
        return p.device.dioIn if p.device else 0

    def _in_of(self, port):
        if port < self.n:
            dev = self.ports[port].device
            return dev.pdIn + bytes([dev.status]) if dev else b"\x00"
        return bytes([self._pin2(self.ports[port - self.n]), 0])

    def _do_0a(self, port, payload):            # process data in
        return [frame(0x0A, port, self._blocks_in() if port == ALL else self._in_of(port))]

    def _write_out(self, port, payload):
        if port != ALL:
            if port < self.n:
                self.ports[port].pdOut = bytes(payload)
            else:
                self.ports[port - self.n].dioOut = payload[0] if payload else 0
            return
        i, k = 0, 0
        while i < len(payload):
            length = payload[i]
            block = bytes(payload[i + 1:i + 1 + length])
            if length and k < self.n:
                self.ports[k].pdOut = block
            elif length:
                self.ports[k - self.n].dioOut = block[0]
            i += 1 + length
            k += 1

    def _do_0b(self, port, payload):            # process data out
        self._write_out(port, payload)
        return [frame(0x0B, port)]

    def _do_0c(self, port, payload):            # out and in
        self._write_out(port, payload)
        if port == ALL:
            return [frame(self.transferCode, port, self._blocks_in())]
        return [frame(0x0C, port, self._in_of(port))]

    def _do_0d(self, port, payload):            # output held
        if port == ALL:
            blocks = b"".join(bytes([len(p.pdOut)]) + p.pdOut for p in self.ports)
            blocks += b"".join(b"\x01" + bytes([p.dioOut]) for p in self.ports)
            return [frame(0x0D, port, blocks)]
        if port < self.n:
            return [frame(0x0D, port, self.ports[port].pdOut)]
        return [frame(0x0D, port, bytes([self.ports[port - self.n].dioOut]))]

    def _do_0e(self, port, payload):            # get mode
        p = self.ports[port]
        raw = p.actual()
        dev = p.device
        ids = (dev.vid.to_bytes(2, "big") + dev.did.to_bytes(3, "big")) if dev else bytes(5)
        cycle = dev.cycle if dev and raw in IOLINK_RAW else 0
        return [frame(0x0E, port, bytes([0, raw, cycle, 0, 0]) + ids)]

    def _do_0f(self, port, payload):            # set port configuration
        if port < self.n:
            p = self.ports[port]
            if not p.keepMode:
                p.cq = (payload[1], payload[0])
            p.iolRev, p.ds, p.insp = payload[2], payload[3], payload[7]
            p.vid = int.from_bytes(payload[8:10], "big")
            p.did = int.from_bytes(payload[10:13], "big")
            p.inBytes, p.outBytes = payload[-2], payload[-1]
        else:
            self.ports[port - self.n].dio = (payload[1], payload[0])
        return [frame(0x0F, port)]

    def _do_10(self, port, payload):            # get port configuration
        if port >= self.n:
            detail, raw = reversed(self.ports[port - self.n].dio)
            return [frame(0x10, port, bytes([0, detail, raw]) + bytes(29) + b"\x00\x00")]
        p = self.ports[port]
        raw, detail = p.cq
        body = bytes([0, detail, raw, p.iolRev, p.ds, 0, 0, 0, p.insp])
        body += p.vid.to_bytes(2, "big") + p.did.to_bytes(3, "big") + bytes(16)
        return [frame(0x10, port, body + bytes([p.inBytes, p.outBytes]))]

    def _do_15(self, port, payload):            # data-storage command
        p = self.ports[port]
        p.commands.append(("ds", payload[0]))
        if p.device is not None and p.device.dsIndexes:
            self._ds_command(p, payload[0])
        return [frame(0x15, port)]

    def _ds_command(self, p, cmd):
        """Upload, download or clear between the device's parameters and the port's image."""
        isV3 = not self.network and self.firmware.startswith("3")
        dev = p.device
        if cmd == 1:
            dsdata = {}
            for index, sub in dev.dsIndexes:
                dsdata.setdefault(index, {})[sub] = dev.params.get((index, sub), b"")
            p.dsImage = _Korrin.TmgMasterDriver._genDataStorageData(
                dev.vid, dev.did, 0, list(dev.dsIndexes), dsdata, None, isV3)
        elif cmd == 2 and p.dsImage:
            *_, dsdata, _ = _Korrin.TmgMasterDriver._processDataStorageData(1, {0: p.dsImage}, isV3)
            for index, subs in dsdata.items():
                for sub, value in subs.items():
                    dev.params[(index, sub)] = value
        elif cmd == 3:
            p.dsImage = b""

    def _do_16(self, port, payload):            # read data storage
        image = self.ports[port].dsImage
        if not image:
            return [frame(0x16, port, b"\x00")]
        chunks = [image[i:i + self.dsChunk] for i in range(0, len(image), self.dsChunk)]
        order = self.dsOrder if self.dsOrder is not None else range(len(chunks))
        out = []
        for k in order:
            cnt = k | (0x80 if k == len(chunks) - 1 else 0)
            out.append(frame(0x16, port, bytes([cnt]) + len(chunks[k]).to_bytes(2, "little")
                             + chunks[k]))
        return out

    def _do_17(self, port, payload):            # data-storage chunk
        cnt, length = payload[0], int.from_bytes(payload[1:3], "little")
        self._dsIn[cnt & 0x7F] = bytes(payload[3:3 + length])
        if not cnt & 0x80:
            return [frame(0x17, port, b"\x00")] if self.network else []
        chunks, self._dsIn = self._dsIn, {}
        self.ports[port].dsWritten = b"".join(chunks[i] for i in sorted(chunks))
        return [frame(0x17, port, b"\x00")]

    def _do_18(self, port, payload):            # start writing data storage
        self._dsIn = {}
        return [frame(0x18, port, b"\x00" + self.dsChunk.to_bytes(2, "little"))]

    def _sample(self, port, pd):
        dev = self.ports[port].device
        data = pd + bytes([dev.status if dev else 0])
        if self.network:
            return frame(0x20, port, data)
        return frame(0x20, port, bytes([0, len(data)]) + data)

    def _do_1e(self, port, payload):            # start streaming (network: also the stop)
        if not payload:
            self.stream = None
            return [frame(0x1E, port)]
        dt = payload[0]
        if self.streamStatus:
            return [frame(0x1E, port, bytes([self.streamStatus]))]
        seconds = dt * (0.01 if self.network else 0.001)
        self.stream, self.dt, self._next = port, seconds, _monotonic() + seconds
        out = [frame(0x1E, port, bytes([0, dt]))]
        out += [self._sample(port, pd) for pd in self.streamSamples.get(port, [])]
        return out

    def _do_1f(self, port, payload):            # stop streaming
        self.stream = None
        return [frame(0x1F, port)]

    def _do_67(self, port, payload):            # master info, also the event poll
        return [frame(0x67, port, info_payload(self.firmware, self.stack, self.vid, self.did))]

    # ------------------------------------------------------- network commands

    def discovery_reply(self):
        """64 bytes: MAC at 6, name from 21, firmware at n-15, IDs at n-9 and n-7."""
        reply = bytearray(64)
        reply[0:4] = bytes([64, 0, 2, 0x96])
        reply[6:12] = self.mac
        name = self.name.encode()
        reply[21:21 + len(name)] = name
        reply[49:52] = self.firmware.encode()
        reply[55:57] = self.vid.to_bytes(2, "big")
        reply[57:60] = self.did.to_bytes(3, "big")
        return bytes(reply)

    def _do_96(self, port, payload):
        return [self.discovery_reply()]

    def _network(self, code, payload, reply=b""):
        self.received.append((code, bytes(payload)))
        return [frame(code, 0, reply)]

    def _do_98(self, port, payload):            # blink
        return self._network(0x98, payload)

    def _do_99(self, port, payload):            # connect
        return self._network(0x99, payload, bytes([self.connectStatus]))

    def _do_9a(self, port, payload):            # disconnect
        return self._network(0x9A, payload)

    def _do_9d(self, port, payload):            # factory reset
        return self._network(0x9D, payload)

    def _do_b5(self, port, payload):            # set the clock
        return self._network(0xB5, payload)

    def _do_b6(self, port, payload):            # read the clock
        return self._network(0xB6, payload, self.clock.to_bytes(4, "big"))


DEMO_VID, DEMO_DID, DEMO_PRODUCT, DEMO_LEVEL = 0x0A55, 0x00D3E0, "Demo level sensor", 0x40


def demo_peer(monkeypatch, lab, serve, device_class, network=False, timeout=None, late=0.5):
    """The conformance peer of a TMG family's ``lab`` (``TmgUsbLab`` or ``VavLab``):
    ``timeout`` is the read time-out the master gets once its device is open (on UDP the
    base driver's), ``late`` how late an armed late reply comes. An armed "unsolicited"
    reply comes after an event frame, a stream sample and an event frame cut short."""
    api = demo_iodd()                  # the higher layer's IODD lookup, for the identification
    api._logger = lab.logger
    monkeypatch.setattr(P.CommonDriverManager, "iodd", api)
    level = (500).to_bytes(2, "big")
    page1 = make_page1(vid=DEMO_VID, did=DEMO_DID, pdIn=0x9F, pdOut=0x88)
    device = TmgDevice(vid=DEMO_VID, did=DEMO_DID, pdIn=bytes(4), dsIndexes=[(DEMO_LEVEL, 0)],
                       params={(0, 0): page1, (16, 0): b"Demo vendor",
                               (18, 0): DEMO_PRODUCT.encode(), (DEMO_LEVEL, 0): level})
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=device, inBytes=4, outBytes=1)]
                     + [TmgPort(dio=DioMode.OUTPUT) for _ in range(3)], network=network)
    target = serve(model)

    def open_device(master):
        lab.masters.append(master)     # disconnected by lab.close when a step left it open
        iodd = demo_iodd()
        dev = device_class(master, 0, iodd)
        dev.connect(None, iodd)
        if timeout is not None:        # after the device, which sets a time-out of its own
            (lab.base if network else master).refreshOptions({"timeout": timeout})
        return dev, iodd

    def set_pd_in(samples):
        device.pdIn = samples[-1]
        model.streamSamples = {0: list(samples)}

    def raise_event(code):
        model.push(event_frame(0, code))

    def wait(seconds):
        model.pushes_out()             # what the master was to send is out,
        _sleep(0.02)                   # and has arrived
        lab.clock.sleep(seconds)

    return Peer(
        base=lab.base, target=target, ports=4, port=0,
        device=Device(vid=DEMO_VID, did=DEMO_DID, product=DEMO_PRODUCT, index=DEMO_LEVEL,
                      value=level, new=(750).to_bytes(2, "big"), missing=0x99,
                      error_code=0x8011,
                      others=((18, DEMO_PRODUCT.encode()), (16, b"Demo vendor"))),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=raise_event,
        wait=wait, close=lab.close, reopen=lambda: type(lab.base)(options=dict(lab.options)),
        arm=lambda kind: model.arm(kind, delay=late, before=[
            event_frame(1, 0x1800), model._sample(0, bytes(4)), frame(0x04, 1, b"\x04")]),
        fall_silent=model.fall_silent)
