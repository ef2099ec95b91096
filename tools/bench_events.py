"""Cost per event of one pass of a master's event timer with 0, 1 and 2 callbacks, against the
same pass written in pure Python.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_events.py
Each pass drains a batch of waiting events: every event is offered to the wait
requests, named (a device event through the connected device's IODD, a time
text), logged at info level (a logger that prints warnings only, as in
production), stored in its port's collection and handed to the callbacks.
A ratio below 1.0 means the C++ pass is faster than the Python one.
"""

import collections
import datetime
import time
import timeit

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

ADDR = "10.0.0.5"
PORTS = 4
BATCH = 1000
EventType, EventMode, EventSource = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource


def make_events():
    return [(i % PORTS, (0x4210 + i % 3, EventType.WARNING, EventMode.APPEARED,
                         EventSource.DEVICE if i % 2 else EventSource.PORT, i,
                         1_700_000_000.0 + i / 1000, None), False)
            for i in range(BATCH)]


class Iodd:
    names = {0x4210: ("Overtemp", "Temperature over limit"), 0x4211: ("Undertemp", ""),
             0x4212: ("Supply", "Supply voltage low")}

    def _getEventNameDescr(self, code):
        return self.names.get(code, ("", ""))


class Holder:
    """The higher layer's object registered with a callback."""
    connected = True

    def _parseEvent(self, event, port, dioEvent, count):
        return (port,) + event[:6], None


def callback(port, code, type_, mode, source, counter, time_):
    pass


class Source:
    """readEvent and getStatusEventAvailable of a master holding a batch of events."""

    def load(self):
        self.waiting = collections.deque(make_events())

    def readEvent(self, port=None, timeout=0):
        if self.waiting:
            return self.waiting.popleft()
        return None, None, False

    def getStatusEventAvailable(self, port=None):
        return [bool(self.waiting)] * PORTS

    def hasConnectionError(self):
        return False


class Master(Source, K.IoddMasterDriver):
    def __init__(self):
        K.IoddMasterDriver.__init__(self, None, ADDR, {"eventCheckPeriod": 0})
        self.numPorts = PORTS
        self._connected = True

    @staticmethod
    def driverName():
        return "Bench"


class PyMaster(Source):
    """The same pass in pure Python."""

    def __init__(self):
        self.address = ADDR
        self.numPorts = PORTS
        self._connected = True
        self._threadLock = __import__("threading").Lock()
        self._eventCallback = None
        self._eventCallbacks = None
        self._eventCollectionSizes = 10
        self._eventCollections = None
        self.eventCollectionFifo = None
        self.eventCollectionOrder = collections.deque()
        self._eventTimerCbActive = False
        self._waitEvents = {}
        self._waitEventRets = {}
        self._nConnErr = 0

    def isSpeedSlow(self):
        return False

    def isMasterEventCode(self, code):
        return False

    def _getEventCollectionSize(self, port=None):
        sizes = self._eventCollectionSizes
        return sizes[port] if port is not None and isinstance(sizes, list) else sizes

    @staticmethod
    def _timeText(t):
        if isinstance(t, datetime.timedelta):
            s = str(t)
            return (s[:-3] if t.microseconds else s) + " after startup"
        if isinstance(t, datetime.datetime):
            return t.time().isoformat(timespec="milliseconds" if t.microsecond else "seconds")
        if isinstance(t, datetime.time):
            return t.isoformat(timespec="milliseconds" if t.microsecond else "seconds") + \
                " after startup"
        return time.strftime("%H:%M:%S", time.localtime(t)) + ".%03d" % round((t - int(t)) * 1000)

    def _parseEvent(self, drvev, dioEvent, iodd=None):
        code, type_, mode, source, counter, t, text = drvev
        device = source is not None and source == EventSource.DEVICE
        name = descr = ""
        if iodd and device:
            name, descr = iodd._getEventNameDescr(code)
        elif not device and (text or self.isMasterEventCode(code)):
            name = text if text else self.getMasterEventName(code, mode)
        if dioEvent:
            name += " (pin2)"
        return (name, code, str(type_) if type_ else None, str(mode), str(source), counter,
                self._timeText(t)), descr

    def _processWaitEvent(self, port, drvev, dioEvent):
        iodd = K.IoddBaseDriver.commonDrivers.getConnectedDev((self.address, port))
        record = self._waitEvents.get(port)
        if record is not None:
            (c, m, s), _, own = record
            if (c is None or c == drvev[0]) and (m is None or m == drvev[2]) and \
                    (s is None or s == drvev[3]):
                result = self._parseEvent(drvev, dioEvent, own or iodd)
                del self._waitEvents[port]
                self._waitEventRets[port] = result
                return result
        return self._parseEvent(drvev, dioEvent, iodd)

    def logEvent(self, port, event, description=None, logger=None):
        logger = logger or P.CommonDriverManager.iodd._logger
        if isinstance(event, tuple) and len(event) == 7:
            event = event[:6]
        suffix = ": " + description if description else ""
        logger.info("%s port %s: Read event %s%s", self.address, port, event, suffix)

    def _eventTimerCallback(self):
        with self._threadLock:
            self._eventTimerCbActive = True
        try:
            logger = P.CommonDriverManager.iodd._logger
            logger.debugPeriodic("Event callback triggered: %s", self.address)
            if not self._connected:
                return
            self.hasConnectionError()
            try:
                port, event, dio = self.readEvent(None, 2.0)
                self._nConnErr = 0
            except Exception as e:
                logger.debug("Failed to read event: %s", e)
                event = None
            while event is not None and self._connected:
                with self._threadLock:
                    size = self._getEventCollectionSize(port)
                    parsed, descr = self._processWaitEvent(port, event, dio)
                    self.logEvent(port, parsed, descr)
                    if size > 0:
                        if not self._eventCollections:
                            self._eventCollections = [None] * self.numPorts
                        if not self.eventCollectionFifo:
                            self.eventCollectionFifo = [0] * self.numPorts
                        coll = self._eventCollections[port]
                        if coll is None:
                            coll = self._eventCollections[port] = []
                        coll.append((event, dio))
                        self.eventCollectionOrder.append(port)
                        if len(coll) > size:
                            del coll[0]
                            self.eventCollectionOrder.remove(port)
                            if self.eventCollectionFifo[port] > 0:
                                self.eventCollectionFifo[port] -= 1
                    entries = [self._eventCallback]
                    if self._eventCallbacks:
                        entries.append(self._eventCallbacks[port])
                    for entry in entries:
                        if entry is None:
                            continue
                        cb, obj = entry
                        count = len(__import__("inspect").signature(cb).parameters)
                        if obj is None or not obj.connected:
                            continue
                        args, _ = obj._parseEvent(event, port, dio, count)
                        if not isinstance(args, tuple):
                            cb(args)
                        elif count == 6:
                            cb(*args[:-1])
                        else:
                            cb(*args)
                try:
                    if self.isSpeedSlow() or not any(self.getStatusEventAvailable()) or \
                            not self._connected:
                        event = None
                    else:
                        port, event, dio = self.readEvent()
                except Exception as e:
                    logger.warning("Failed to read event: %s", e)
                    event = None
        finally:
            with self._threadLock:
                self._eventTimerCbActive = False

    def setEventCallback(self, port=None, callback=None, iodd=None):
        entry = (callback, iodd) if callback is not None else None
        if port is None:
            self._eventCallback = entry
        else:
            if self._eventCallbacks is None:
                self._eventCallbacks = [None] * self.numPorts
            self._eventCallbacks[port] = entry


def per_event(master, callbacks, repeat=7):
    master.setEventCallback(None, callback if callbacks >= 1 else None, Holder())
    for port in range(PORTS):
        master.setEventCallback(port, callback if callbacks >= 2 else None, Holder())

    def run():
        master.load()
        t0 = time.perf_counter()
        master._eventTimerCallback()
        return time.perf_counter() - t0

    run()  # warm-up
    return min(run() for _ in range(repeat)) / BATCH


def main():
    registry = K.IoddBaseDriver.commonDrivers
    api = type("Api", (), {})()
    api._logger = P.Logger(2)        # warnings only: info lines are dropped
    P.CommonDriverManager.iodd = api
    for port in range(PORTS):
        registry.addConnectedDev((ADDR, port), Iodd())

    cxx, py = Master(), PyMaster()
    print(f"{'callbacks':>9}  {'C++ us/event':>12}  {'Python us/event':>15}  {'ratio':>6}")
    for n in (0, 1, 2):
        a, b = per_event(cxx, n), per_event(py, n)
        print(f"{n:>9}  {a * 1e6:>12.2f}  {b * 1e6:>15.2f}  {a / b:>6.2f}")


if __name__ == "__main__":
    main()
