"""TMG masters on USB-serial: the TMG model behind a pseudo-terminal, listed as USB
vendor 0x2843, a scripted serial handle, and one test's setting of the TMG-USB family.

``TmgPty`` serves a ``helpers.tmg.TmgModel`` on the pseudo-terminal plumbing of
``helpers.usb.PtyMaster`` (``device``, ``info()``, ``unplug()``, ``move()``):
it cuts the binary frames out of the byte stream, writes the model's answers
(with their faults and delays, in real time) and, between requests, its
unsolicited frames (pushed events, stream samples).

    lab = TmgUsbLab(monkeypatch)                 # registry, statistics, logger, listing
    pty = lab.plug(TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice())]))
    master = lab.connect(pty)                    # TmgUsbSerialMasterDriver, connected
    pty.model.requests                           # every frame the master sent

``lab.base`` is the family's base driver (event timers made, not started);
``lab.clock`` the clock given (``clock=True``: a ``FakeClock``; a
``helpers.streaming.TimerClock`` also runs the stream timers): the drivers'
waits are recorded; the serial time-outs stay real, so tests that wait for a
silent master set a short "timeout". ``lab.close()`` disconnects
the masters and closes the base driver and the pseudo-terminals.

``ModelSerial`` stands for an open pyserial port with a ``TmgModel`` behind it that
answers at once: each request frame written is handed to the model, and its answer (faults
included, delays not waited for) has then arrived; a read takes at most the size asked for
of what has arrived, or returns empty at once when nothing has (a read time-out that costs
no time); ``reset_input_buffer`` drops what has arrived. Neither stand-in has a descriptor,
so the driver reads through ``read``.

``ScriptedSerial`` stands for an open pyserial port: each read takes from its
script (bytes, or None for a read that times out empty) at most the size
asked for, and records that size in ``reads``; ``in_waiting`` is what the
next script entry holds; writes are kept in ``writes``; ``reset_input_buffer``
drops the bytes that have arrived, those ahead of the next None. ``answer(*script)``
makes the script the master's answer to the next request: it arrives once that
request is written (until then nothing waits in the input, and a reset drops nothing).
"""

import os
import select
from time import sleep as _sleep

from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.masters import MasterSetting
from helpers.tmg import TmgModel
from helpers.usb import PortListing, PtyMaster, port_info

FAMILY = "TMG-USB"
VID, PID = 0x2843, 0x0001
SERIAL = "TMG0001"


class TmgPty(PtyMaster):
    """A TMG master behind a pseudo-terminal."""

    def __init__(self, model=None, serial_number=SERIAL, pid=PID):
        self.model = model if model is not None else TmgModel()
        super().__init__(identity={}, ports=0, serial_number=serial_number, vid=VID, pid=pid)

    def info(self, **fields):
        defaults = dict(manufacturer="TMG", description="TMG IO-Link master", product="TMG USB")
        return port_info(self.device, **{**self.usb, **defaults, **fields})

    def fall_silent(self):
        self.model.fall_silent()

    def _serve(self, fd, stop):
        buf = b""
        while not stop.is_set():
            try:
                for data in self.model.tick():
                    os.write(fd, data)
                ready, _, _ = select.select([fd], [], [], 0.005)
                if not ready:
                    continue
                buf += os.read(fd, 4096)
                while len(buf) >= 2:
                    size = max(int.from_bytes(buf[:2], "little"), 2)
                    if len(buf) < size:
                        break
                    request, buf = buf[:size], buf[size:]
                    for delay, data in self.model.handle(request):
                        if delay:
                            _sleep(delay)
                        os.write(fd, data)
            except OSError:
                return


class ModelSerial:
    """A stand-in for an open serial port with the TMG model answering at once."""

    def __init__(self, model, timeout=2.3):
        self.model, self.timeout = model, timeout
        self.arrived = bytearray()
        self.is_open = True
        self._written = b""

    @property
    def in_waiting(self):
        return len(self.arrived)

    def read(self, size=1):
        data = bytes(self.arrived[:size])
        del self.arrived[:size]
        return data

    def write(self, data):
        self._written += bytes(data)
        while len(self._written) >= 2:
            size = max(int.from_bytes(self._written[:2], "little"), 2)
            if len(self._written) < size:
                break
            request, self._written = self._written[:size], self._written[size:]
            for _delay, answer in self.model.handle(request):
                self.arrived += answer
        return len(data)

    def reset_input_buffer(self):
        self.arrived.clear()

    def close(self):
        self.is_open = False


class ScriptedSerial:
    """A stand-in for an open serial port with scripted reads."""

    def __init__(self, *script):
        self.script = list(script)
        self.reads, self.writes = [], []
        self.resets = 0
        self.is_open = True
        self.timeout = 2.3
        self._answer = False   # the script arrives with the next write

    def answer(self, *script):
        """The script is the answer to the next request written."""
        self.script, self._answer = list(script), True
        return self

    @property
    def in_waiting(self):
        if self._answer:
            return 0
        return len(self.script[0]) if self.script and self.script[0] else 0

    def read(self, size=1):
        self.reads.append(size)
        if not self.script:
            return b""
        chunk = self.script.pop(0)
        if chunk is None:
            return b""
        if len(chunk) > size:
            self.script.insert(0, chunk[size:])
        return chunk[:size]

    def write(self, data):
        self.writes.append(bytes(data))
        self._answer = False
        return len(data)

    def reset_input_buffer(self):
        """Drops what has arrived: the bytes ahead of the next read that times out."""
        self.resets += 1
        while not self._answer and self.script and self.script[0] is not None:
            self.script.pop(0)

    def close(self):
        self.is_open = False


class TmgUsbLab:
    """One test's TMG-USB family: process state, port listing, base driver, masters."""

    def __init__(self, monkeypatch, clock=False, options=None):
        self.setting = MasterSetting(monkeypatch, families=(FAMILY,))
        # discovery names vendors from the master class's list: loaded for this test only
        for name in ("_vendors", "_vendorsVersion"):
            monkeypatch.setattr(K.IoddMasterDriver, name, getattr(K.IoddMasterDriver, name))
        self.logger = self.setting.logger
        self.listing = PortListing().install(monkeypatch)
        if clock is True:
            clock = FakeClock()
        self.clock = clock.install(monkeypatch) if clock else None
        self.options = {"debugEventTimer": 1, **(options or {})}
        self.base = K.TmgUsbSerialBaseDriver(options=dict(self.options))
        self.ptys, self.masters = [], []

    def plug(self, model=None, **kw):
        pty = TmgPty(model, **kw)
        self.ptys.append(pty)
        self.listing.plug(pty.info())
        return pty

    def connect(self, pty, options=None):
        """The master connected: the one discovery made, else a new one."""
        registry = K.IoddBaseDriver.commonDrivers
        if registry.checkMasterDriver(pty.device):
            master = registry.getMasterDriver(pty.device)
            master.connect(options)
        else:
            master = self.base.connect(pty.device, options)
        if master not in self.masters:
            self.masters.append(master)
        return master

    def master(self, pty, options=None):
        """A master driver made as discovery makes it: identity read, port closed."""
        master = self.base.getMaster(pty.device, options)
        self.masters.append(master)
        return master

    def close(self):
        for master in self.masters:
            try:
                if master.connected():
                    master.disconnect(force=True)
            except Exception:
                pass
        self.base.close()
        for pty in self.ptys:
            pty.close()
