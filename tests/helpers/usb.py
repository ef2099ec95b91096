"""USB-serial doubles: the host's port listing, a fake master on a pseudo-terminal
and the family "Line-USB" whose master driver speaks to it over real pyserial.

``PortListing`` replaces ``serial.tools.list_ports.comports``; its entries are
real ``ListPortInfo`` records made by ``port_info`` and can be plugged and
unplugged while a test runs, so the listing re-enumerates::

    listing = PortListing().install(monkeypatch)
    pty = PtyMaster(ports=[LinePort(mode=Mode.OPERATE, params={(0, 0): make_page1()})])
    listing.plug(pty.info())                 # vid 0x1209, pid 0x4C49, serial "LN0001"
    base = LineBaseDriver()
    bridge = base.discover(pty.device)       # one master: a bridge
    master = base.connect(pty.device)        # LineMaster, connected at 115200 Bd
    pty.requests                             # ["ID", "PORTS", "GETCFG 0", ...]
    listing.unplug(pty.device); pty.move(); listing.plug(pty.info())   # a new device name
    master.reconnect()                       # found again under pty.device

``PtyMaster`` serves one master behind ``os.openpty()`` (raw mode) on a thread.
Requests are lines of ASCII words, each answered by one line "OK ..." or
"ERR <text>":

    ID                         OK <identity as JSON>
    PORTS                      OK <number of ports>
    GETCFG <p>                 OK <C/Q mode> <DIO mode>
    SETCFG <p> <cq> <dio>      OK
    READ <p> <index> <sub>     OK <hex> | ERR <IO-Link error code>
    WRITE <p> <index> <sub> <hex>   OK
    PD <p>                     OK <hex>
    EVENTS                     OK <hex frame> ...   (the frames queued in `events`)

``idScript`` answers ID first, one entry per request: a dictionary, "EMPTY"
(an empty record), "ERR <text>" or "SILENT" (no answer). ``failing`` maps a
request word to "ERR <text>" or "SILENT" for every such request; after
``fall_silent()`` no request is answered. ``unplug()``
closes the pseudo-terminal (its device name disappears, an open port object
fails); ``move()`` opens a new one under a new device name, as a replugged
master gets, and serves it with the same state (``move(device)``: under a name
that an unplugged master had before, as /dev/ttyUSB0 comes back).
``SilentPty(vid=..., pid=...)`` is a master of any family that reads every request
and answers none.

``LineMaster`` is the vendor master driver of the family, built as the USB
vendors build theirs: bases ``UsbSerialMasterDriver``, ``UsbCommDriver``,
``IoddMasterDriver``; its constructor probes the master (``connect`` with
check) unless asked to connect, then registers itself. It reads its answers
through the toolkit's one blocking wait (``_tk_spike_wait.read_some``, the
serial read the USB families use), one deadline of the port's time-out per
line; a disconnect meanwhile ends the read with ConnectionAbortedError. Requests take
``_threadLock`` unless given ``noLock`` (then the lock must be held); a lock
not released within ``LOCK_TIMEOUT`` fails with AssertionError instead of
hanging. ``_checkUpdateEvents`` asks for EVENTS (while event checking is not
suspended) and hands each frame to ``_processEventTmg``. Hooks record their
calls in ``master.calls``.

``LineBaseDriver`` is the family's base driver on ``SerialBaseDriver``; its
``discover`` searches the vendor IDs in ``usbvid`` (class attribute, default
[0x1209]) with product ID ``usbpid`` (default 0).

``LoopPort(answer, timeout)`` is an open port as ``serial.serial_for_url("loop://")``
makes it: like the socket:// and rfc2217:// ports it has no descriptor (``fd``) of its
own, so a driver reads it through its ``read``. What is written goes to
``answer(data)``, whose bytes become the port's input; put in place of a master's
``handle``, it lets a family's fake answer. Its read time-out counts on ``time.time``:
under a ``FakeClock`` a read that waits for bytes that never come does not end.
"""

import atexit
import itertools
import json
import os
import select
import shutil
import tempfile
import threading
import time
import tty

import serial
import serial.tools.list_ports
from serial.tools.list_ports_common import ListPortInfo
from serial.urlhandler import protocol_loop

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.common_master import make_page1
from helpers.silence import unanswered

M = K.IoddMasterDriver
Mode, DioMode = M.Mode, M.DioMode

FAMILY = "Line-USB"
VID, PID = 0x1209, 0x4C49
SERIAL = "LN0001"
LOCK_TIMEOUT = 5.0  # seconds, real time
_monotonic = time.monotonic  # the real clock of the line reads, untouched by a faked time module

IDENTITY = {
    "Vendor Name": "Line Labs", "Vendor ID": 1234, "Device ID": 42,
    "Product Name": "Line Master 4", "Product Code": "LM-4", "Firmware Version": "2.1",
}

__all__ = ["FAMILY", "VID", "PID", "SERIAL", "IDENTITY", "port_info", "PortListing", "LinePort",
           "PtyMaster", "SilentPty", "LineMaster", "LineBaseDriver", "LineUsbSerial", "SerialSpy",
           "LoopPort", "make_page1", "Mode", "DioMode"]


def port_info(device, vid=VID, pid=PID, serial_number=SERIAL, manufacturer=" Line Labs ",
              description="Line master (USB)", product="LM-4", name=None):
    """A port as pyserial lists it."""
    info = ListPortInfo(device, skip_link_detection=True)
    info.name = os.path.basename(device) if name is None else name
    info.vid, info.pid, info.serial_number = vid, pid, serial_number
    info.manufacturer, info.description, info.product = manufacturer, description, product
    return info


class PortListing:
    """Stands for serial.tools.list_ports.comports: the ports a test has plugged."""

    def __init__(self, *ports):
        self.ports = list(ports)
        self.calls = 0

    def __call__(self, include_links=False):
        self.calls += 1
        return list(self.ports)

    def plug(self, info):
        self.ports.append(info)
        return info

    def unplug(self, device):
        self.ports = [p for p in self.ports if p.device != device]

    def install(self, monkeypatch):
        monkeypatch.setattr(serial.tools.list_ports, "comports", self)
        return self


class LinePort:
    """One port of a pty master and its device."""

    def __init__(self, mode=Mode.INACTIVE, dio=DioMode.INPUT, params=None, errors=None,
                 pdIn=b"\x00\x00"):
        self.mode, self.dio = int(mode), int(dio)
        self.params = dict(params or {})   # (index, subindex) -> bytes
        self.errors = dict(errors or {})   # (index, subindex) -> IO-Link error code
        self.pdIn = pdIn


# Device names of the pseudo-terminal masters: links in a folder of this
# process to the /dev/pts/N they stand for. A closed pseudo-terminal's number
# goes to the next one opened, maybe by another test worker; the link of an
# unplugged master is removed, so its name can never open another one's.
_link_names = itertools.count()
_link_folder = None


def _device_link(pts, link=None):
    """A new device name for `pts`, or `link` (a name this process made and gave up) again."""
    global _link_folder
    if _link_folder is None:
        _link_folder = tempfile.mkdtemp(prefix="velmora-pty-")
        atexit.register(shutil.rmtree, _link_folder, True)
    if link is None:
        link = os.path.join(_link_folder, f"pty{next(_link_names)}")
    os.symlink(pts, link)
    return link


class PtyMaster:
    """A USB IO-Link master behind a pseudo-terminal."""

    def __init__(self, identity=None, ports=4, serial_number=SERIAL, vid=VID, pid=PID):
        self.identity = dict(IDENTITY if identity is None else identity)
        self.idScript = []
        self.failing = {}
        self.ports = [LinePort() for _ in range(ports)] if isinstance(ports, int) else list(ports)
        self.events = []      # raw TMG event frames handed out on EVENTS
        self.requests = []
        self.mute = False      # True: no request is answered from now on (fall_silent)
        self.usb = dict(vid=vid, pid=pid, serial_number=serial_number)
        self._fds = None
        self._open()

    def fall_silent(self):
        """The master stops answering: every request from now on is read, none answered."""
        self.mute = True

    # ------------------------------------------------------------ plugging

    def info(self, **fields):
        """The listing entry of this master under its current device name."""
        return port_info(self.device, **{**self.usb, **fields})

    def unplug(self):
        """Pulls the master: the device name disappears, open ports fail."""
        self._stop.set()
        self._thread.join(LOCK_TIMEOUT)
        if self._fds:
            os.unlink(self.device)
            for fd in self._fds:
                os.close(fd)
            self._fds = None

    def move(self, device=None):
        """Plugs the master in again under a new device name, or under `device`, a name an
        unplugged master of this process had (as a replugged master may get its old name)."""
        old = self._fds and (self._stop, self._thread, self._fds, self.device)
        self._open(device)
        if old:
            stop, thread, fds, device = old
            stop.set()
            thread.join(LOCK_TIMEOUT)
            os.unlink(device)
            for fd in fds:
                os.close(fd)
        return self.device

    close = unplug

    def _open(self, device=None):
        master_fd, slave_fd = os.openpty()
        tty.setraw(master_fd)
        tty.setraw(slave_fd)
        # The slave end stays open here, so the master end never reads EIO
        # while no driver has the port open.
        self._fds = (master_fd, slave_fd)
        self.device = _device_link(os.ttyname(slave_fd), device)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, args=(master_fd, self._stop),
                                        name=f"pty master {self.device}", daemon=True)
        self._thread.start()

    # ------------------------------------------------------------- serving

    def _serve(self, fd, stop):
        buf = b""
        while not stop.is_set():
            ready, _, _ = select.select([fd], [], [], 0.02)
            if not ready:
                continue
            try:
                data = os.read(fd, 4096)
            except OSError:
                return
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                answer = self._answer(line.decode("ascii", "replace").strip())
                if self.mute:
                    unanswered(line)
                elif answer is not None:
                    os.write(fd, answer.encode("ascii") + b"\n")

    def _answer(self, request):
        self.requests.append(request)
        words = request.split()
        if not words:
            return "ERR empty request"
        word, args = words[0], words[1:]
        if word in self.failing:
            return None if self.failing[word] == "SILENT" else self.failing[word]
        try:
            return getattr(self, "_do_" + word)(*args)
        except AttributeError:
            return f"ERR unknown request {word}"
        except (TypeError, ValueError, IndexError) as e:
            return f"ERR {e}"

    def _do_ID(self):
        reply = self.idScript.pop(0) if self.idScript else self.identity
        if reply == "SILENT":
            return None
        if reply == "EMPTY":
            return "OK {}"
        if isinstance(reply, str):
            return reply
        return "OK " + json.dumps(reply)

    def _do_PORTS(self):
        return f"OK {len(self.ports)}"

    def _do_GETCFG(self, p):
        port = self.ports[int(p)]
        return f"OK {port.mode} {port.dio}"

    def _do_SETCFG(self, p, cq, dio):
        port = self.ports[int(p)]
        port.mode, port.dio = int(cq), int(dio)
        return "OK"

    def _do_READ(self, p, index, sub):
        port, key = self.ports[int(p)], (int(index), int(sub))
        if key in port.errors:
            return f"ERR {port.errors[key]}"
        if key not in port.params:
            return "ERR 32785"   # 0x8011: index not available
        return "OK " + port.params[key].hex()

    def _do_WRITE(self, p, index, sub, data):
        self.ports[int(p)].params[(int(index), int(sub))] = bytes.fromhex(data)
        return "OK"

    def _do_PD(self, p):
        return "OK " + self.ports[int(p)].pdIn.hex()

    def _do_EVENTS(self):
        frames, self.events = self.events, []
        return " ".join(["OK"] + [f.hex() for f in frames])


class SilentPty(PtyMaster):
    """A master that takes every request and answers none, listed with the USB IDs given
    (a family's own: ``SilentPty(vid=0x2843, pid=1)`` is a TMG-USB master that says
    nothing). ``received`` holds the bytes it was sent."""

    def __init__(self, **usb):
        self.received = b""
        super().__init__(identity={}, ports=0, **usb)

    def _serve(self, fd, stop):
        while not stop.is_set():
            ready, _, _ = select.select([fd], [], [], 0.02)
            if ready:
                try:
                    self.received += os.read(fd, 4096)
                except OSError:
                    return


class LineBaseDriver(K.SerialBaseDriver):
    """Base driver of the family "Line-USB"."""

    usbvid = [VID]
    usbpid = 0

    def __init__(self, driverPaths=None, options=None, portNumbering=0):
        super().__init__(driverPaths, options, portNumbering)
        self._version, self._build, self._datum = "0.9", "7", "2025/01/31"
        self._active = True
        K.IoddBaseDriver.commonDrivers.addBaseDriver(self)

    @staticmethod
    def driverName():
        return FAMILY

    @staticmethod
    def getMasterDriverType():
        return LineMaster

    def discover(self, address=None, options=None, match=None, info=None, noLock=False):
        return self._getSerialMasters(self.usbvid, self.usbpid, address, options, match, info,
                                      noLock)

    def discoveryBlink(self, target):
        return False


class LineMaster(K.UsbSerialMasterDriver, K.UsbCommDriver, M):
    """Master driver of the family "Line-USB": the line protocol over `handle`."""

    def __init__(self, baseDrv, address, options=None, connect=False):
        self.calls = []
        K.UsbCommDriver.__init__(self)
        M.__init__(self, baseDrv, address, options, connect)
        K.UsbSerialMasterDriver.__init__(self, baseDrv, address, options, connect)
        self.commands = M._emptyCommands
        self.connect(options, check=not connect)
        if not connect and self._connected:
            self.disconnect(options, check=True)
        K.IoddBaseDriver.commonDrivers.addMasterDriver(self.address, self)

    @staticmethod
    def driverName():
        return FAMILY

    @staticmethod
    def getBaseDriverType():
        return LineBaseDriver

    # -------------------------------------------------------------- wire

    def _exchange(self, request, noLock=False):
        if noLock:
            assert self._threadLock.locked(), "noLock given without holding _threadLock"
            return self._exchangeHeld(request)
        if not self._threadLock.acquire(timeout=LOCK_TIMEOUT):
            raise AssertionError("_threadLock not released: deadlock")
        try:
            return self._exchangeHeld(request)
        finally:
            self._threadLock.release()

    def _exchangeHeld(self, request):
        handle = self.handle
        if handle is None:
            raise P.CommException(f"{self.address}: serial port closed")
        self._lastEventCheckTime = time.time()
        try:
            handle.write(request.encode("ascii") + b"\n")
            self._hasConnErr = False
        except serial.SerialException as e:
            self._hasConnErr = True
            raise P.CommException(f"{self.address}: {e}") from e
        try:
            for _ in range(self._recvRetries):
                line = self._readline(handle)
                if line:
                    break
            else:
                raise P.CommException(f"{self.address}: no answer to {request.split()[0]}")
        except serial.SerialException as e:
            raise P.CommException(f"{self.address}: {e}") from e
        word, _, rest = line.decode("ascii").strip().partition(" ")
        if word != "OK":
            raise P.CommException(f"{self.address}: {rest}")
        return rest

    @staticmethod
    def _readline(handle):
        """One answer line (fewer bytes when the port's time-out passes first); bytes
        read past the line wait on the port object for the next one."""
        import _tk_spike_wait  # a test module of the build tree: only the Line-USB family needs it

        line = getattr(handle, "_lineRest", b"")
        end = None if handle.timeout is None else _monotonic() + handle.timeout
        while b"\n" not in line:
            left = None if end is None else max(end - _monotonic(), 0.0)
            more = _tk_spike_wait.read_some(handle, 256, left)
            if not more:
                break
            line += more
        line, newline, handle._lineRest = line.partition(b"\n")
        return line + newline

    # ---------------------------------------------------------- identity

    def getMasterInfo(self, noLock=False):
        self.calls.append(("getMasterInfo", noLock))
        return json.loads(self._exchange("ID", noLock))

    def _getNumPorts(self, options=None):
        self.calls.append(("_getNumPorts", options))
        self.numPorts = int(self._exchange("PORTS"))
        self._portModes = [None] * self.numPorts
        self._dioModes = [None] * self.numPorts
        self._inspLevels = [None] * self.numPorts

    def _readPortModes(self):
        self.calls.append(("_readPortModes",))
        for port in range(self.numPorts):
            self.getPortConfig(port)

    def _activatePorts(self, ports=None, options=None, noLock=False):
        self.calls.append(("_activatePorts", ports, options))

    # ---------------------------------------------------- port configuration

    def getPortConfig(self, port, noLock=False):
        self.calls.append(("getPortConfig", port, noLock))
        cq, dio = (int(v) for v in self._exchange(f"GETCFG {port}", noLock).split())
        self._portModes[port], self._dioModes[port] = Mode(cq), DioMode(dio)
        return {"modeCQ": Mode(cq), "modeDIO": DioMode(dio)}

    def getPortMode(self, port, noLock=False):
        self.calls.append(("getPortMode", port, noLock))
        return Mode(int(self._exchange(f"GETCFG {port}", noLock).split()[0]))

    def setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32,
                      dsCfg=M.DataStorageCfg.DISABLED, iolVer=M.IolVersion.IOL_11,
                      inspLevel=M.InspectionLevel.NO_CHECK, vid=0, did=0, lastPort=True,
                      noLock=False, check=True):
        self.calls.append(("setPortConfig", port, pinCQ, pinDIO, lastPort, noLock))
        cq = int(self._portModes[port] if pinCQ is None else pinCQ)
        dio = int(self._dioModes[port] if pinDIO is None else pinDIO)
        self._exchange(f"SETCFG {port} {cq} {dio}", noLock)
        self._portModes[port], self._dioModes[port] = Mode(cq), DioMode(dio)

    # ------------------------------------------------------- device access

    def read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False):
        self.calls.append(("read", port, index, subIdx, noLock))
        try:
            return bytes.fromhex(self._exchange(f"READ {port} {index} {subIdx}", noLock))
        except P.CommException as e:
            code = str(e).rsplit(" ", 1)[-1]
            if code.isdigit():
                raise P.IOLinkException(int(code), iodd) from None
            raise

    def write(self, port, index, subIdx, data, stat, iodd=None):
        self.calls.append(("write", port, index, subIdx, bytes(data)))
        self._exchange(f"WRITE {port} {index} {subIdx} {bytes(data).hex()}")
        return 0

    def readProcessData(self, ports, stat, noLock=False):
        self.calls.append(("readProcessData", ports, stat, noLock))
        return bytes.fromhex(self._exchange(f"PD {ports}", noLock))

    def getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None):
        self.calls.append(("getDeviceInfo", ports))
        info = {}
        for index in identIndexes:
            try:
                info[self.getIdentName(index)] = self.read(ports, index).decode("utf-8", "replace")
            except P.IOLinkException:
                pass
        return info

    # ------------------------------------------------------------ events

    def _checkUpdateEvents(self, address=None):
        self.calls.append(("_checkUpdateEvents",))
        if self._eventCheckDisabled != 0 or self.handle is None:
            return
        for frame in self._exchange("EVENTS").split():
            self._processEventTmg(bytes.fromhex(frame), self.address)

    def readEvent(self, port=None, timeout=0):
        port, event = self._readEventBuffer(port)
        return port, event, False

    def getLostDeviceInfo(self, port):
        return self._lostDevice.get(port, False)


class LineUsbSerial(K.UsbSerial):
    """Device driver of one port of a LineMaster, as the USB vendors derive theirs."""

    @staticmethod
    def getBaseDriverType():
        return LineBaseDriver

    @staticmethod
    def getMasterDriverType():
        return LineMaster

    def setWriteProcessDataValid(self, valid=True):
        self.pdValid = valid


class SerialSpy:
    """Replaces serial.Serial with a subclass of the real one that records what it does.

    ``ports`` holds every port object made, ``opens`` the settings in force at
    each ``open()`` (port, baudrate, timeout, rts, dtr, exclusive), ``closes``
    the names of the ports closed. ``closeError`` set to an exception makes the
    next close raise it after closing; ``openError`` makes the next open raise
    it instead of opening.
    """

    def __init__(self):
        self.ports, self.opens, self.closes = [], [], []
        self.closeError = self.openError = None
        spy = self

        class Serial(serial.Serial):
            def __init__(this, *args, **kwargs):
                this.made = (args, kwargs)
                spy.ports.append(this)
                super().__init__(*args, **kwargs)

            def open(this):
                spy.opens.append(dict(port=this.port, baudrate=this.baudrate, timeout=this.timeout,
                                      rts=this.rts, dtr=this.dtr, exclusive=this.exclusive))
                error, spy.openError = spy.openError, None
                if error is not None:
                    raise error
                super().open()

            def close(this):
                spy.closes.append(this.port)
                super().close()
                error, spy.closeError = spy.closeError, None
                if error is not None:
                    raise error

        self.Serial = Serial

    def install(self, monkeypatch):
        monkeypatch.setattr(serial, "Serial", self.Serial)
        return self


class LoopPort(protocol_loop.Serial):
    """A loop:// port whose written bytes are answered by `answer` instead of coming back."""

    def __init__(self, answer, timeout=0.5):
        super().__init__("loop://", timeout=timeout)
        self.answer = answer

    def write(self, data):
        reply = self.answer(bytes(data))
        if reply:
            super().write(reply)
        return len(data)
