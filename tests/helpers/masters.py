"""A concrete master driver for tests, its base driver and the process state they run in.

``SimpleMaster`` is a Python subclass of ``IoddMasterDriver`` that implements
the abstract operations over ports held in memory (``FakePort``), the way a
master family implements them over its wire. ``FakeBaseDriver`` is the base
driver of its family "Fake" (the real ``IoddBaseDriver`` through
``helpers.base_driver``; its ``getMaster`` makes a SimpleMaster).
``MasterSetting`` gives a test a fresh process state: the load-time class
state of ``IoddBaseDriver``, a new registry in
``IoddBaseDriver.commonDrivers``, statistics for the family in
``IoddBaseDriver.globalStat`` and an API object whose ``_logger`` is a
``RecordingLogger`` in ``CommonDriverManager.iodd``.

    @pytest.fixture
    def setting(monkeypatch):
        return MasterSetting(monkeypatch)

    @pytest.fixture
    def base(setting):
        base = FakeBaseDriver()
        yield base
        base.close()    # else, collected later, it would close the family of another test

    def test_read(setting, base):
        master = SimpleMaster(base, "10.0.0.5", ports=[FakePort(params={(16, 0): b"ACME"})])
        master.connect()
        assert master.read(0, 16) == b"ACME"
        master.disconnect()

What SimpleMaster does:
- construction: runs the ``IoddMasterDriver`` constructor directly (so the
  class can be mixed with transport classes such as ``TcpMasterDriver``),
  sets its own ``_commThreadLock`` and the empty command set, and registers
  itself with ``addMasterDriver`` as the families' ``getMaster`` does;
- ``connect``: the steps every family takes: reads the master info, registers
  as active, sizes the port caches (all none), sets ``_connected``, records the
  duration with ``_connectStat`` and calls ``_setupEventTimer`` holding
  ``_threadLock``;
- ``disconnect``: the five steps in order (refusal check, ``_disconnectDefault``,
  closing the transport, ``_disconnectMaster``);
- port configuration, ISDU ``read``/``write``, process data, digital and SIO
  pins, data storage (the port's ``dsBlob`` through the blob codec), device
  info and events (``FakePort.events``) over the ports;
- every single-port operation takes ``_threadLock`` unless given ``noLock``
  (then it checks that the lock is held), and fails with an AssertionError
  instead of hanging when the lock is not released within ``LOCK_TIMEOUT``;
- operations on a closed transport fail with ``CommException``;
- every operation is appended to ``master.calls`` as a tuple (name, args...).

``getMasterInfo`` answers ``info`` (a copy); results put in ``infoScript`` are
answered first, one per call: a dictionary, none or an exception to raise.

Events: ``readEvent`` answers the items put in ``eventScript`` first, one per
call: a triple (port, DrvEvent, dioEvent), an exception to raise, or a
callable that gives either (so a test can hold a read); then the events of
the ports (``FakePort.events``). ``getStatusEventAvailable`` reports the
ports' events and a non-empty script, or answers ``eventsAvailable`` when that
is set (an exception is raised). Every pass of the event timer counts in
``ticks``; ``waitDrained()`` waits until the script is empty and the pass that
read its last item has ended, ``waitTicks(n)`` until n more passes ended.
Not implemented (still abstract): ``getDevices``, multi-data, streaming
commands and the master event tables.

``PortDevice`` stands for a device driver opened on a port (registered with
``addPort``); its ``disconnect(options)`` runs the master's
``_disconnectDefault`` for its port and releases the port, as device drivers
do. ``ConnectedIodd`` is the higher layer's object of such a device: its
``disconnect()`` closes the device driver.

``EventTimerStub`` is a mix-in for tests that want no event timer thread: its
``_setupEventTimer`` and ``_stopEventTimer`` record their calls and, as the
real ones, refuse to run unless the caller holds ``_threadLock``.

``DISCONNECT_FAULTS`` are the ways the common first half of a master's disconnect
(``_disconnectDefault``) fails midway: a stream stop that raises, Ctrl-C while the event
timer stops. ``fail_disconnect(master, fault, monkeypatch)`` arms one on the master and
returns the exception the disconnect then raises.
"""

import contextlib
import threading
import time
import types

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.base_driver import FakeBaseDriver as FamilyBaseDriver
from helpers.base_driver import base_driver_state
from helpers.drivers_stat import driver_list

M = K.IoddMasterDriver
Mode = M.Mode
DioMode = M.DioMode
DataStorageCfg = M.DataStorageCfg
IolVersion = M.IolVersion
InspectionLevel = M.InspectionLevel

FAMILY = "Fake"
LOCK_TIMEOUT = 5.0  # seconds, real time: a lock held longer is a deadlock in a test

MASTER_INFO = {
    "Vendor Name": "Acme", "Vendor ID": 310, "Device ID": 77, "Product Name": "Acme Master 4",
    "Product Code": "AM4", "Serial Number": "0042", "Firmware Version": "1.0",
}


class RecordingLogger:
    """The API object's logger: records (level, text) per call, the text formatted."""

    LEVELS = ("error", "warning", "info", "rw", "debug", "debugPeriodic", "debugSendRecv")

    def __init__(self):
        self.records = []
        for level in self.LEVELS:
            setattr(self, level, self._writer(level))

    def _writer(self, level):
        def write(msg, *args):
            self.records.append((level, msg % args))
        return write

    def lines(self, level=None):
        return [text for lvl, text in self.records if level in (None, lvl)]


class MasterSetting:
    """A fresh registry, statistics and API object for one test."""

    def __init__(self, monkeypatch, families=(FAMILY,)):
        base_driver_state(monkeypatch)
        self.registry = P.CommonDriverManager()
        monkeypatch.setattr(K.IoddBaseDriver, "commonDrivers", self.registry)
        self.stats = P.Statistics(driver_list(list(families)))
        monkeypatch.setattr(K.IoddBaseDriver, "globalStat", self.stats)
        self.logger = RecordingLogger()
        self.api = types.SimpleNamespace(_logger=self.logger)
        monkeypatch.setattr(P.CommonDriverManager, "iodd", self.api)


class FakeBaseDriver(FamilyBaseDriver):
    """Base driver of the family "Fake", whose getMaster makes a SimpleMaster."""

    family = FAMILY


class FakePort:
    """One master port and the device on it."""

    def __init__(self, mode=Mode.OPERATE, dio=DioMode.INPUT, ds=DataStorageCfg.DISABLED,
                 iolRev="1.1", inspLevel=InspectionLevel.NO_CHECK, vid=0, did=0, inBytes=2,
                 outBytes=2, params=None, errors=None, pdIn=b"\x00\x00", dsBlob=b"",
                 dsIds=(0, 0), events=None):
        self.mode, self.dio, self.ds, self.iolRev = mode, dio, ds, iolRev
        self.inspLevel, self.vid, self.did = inspLevel, vid, did
        self.inBytes, self.outBytes = inBytes, outBytes
        self.params = dict(params or {})   # (index, subindex) -> bytes
        self.errors = dict(errors or {})   # (index, subindex) -> IO-Link error code
        self.pdIn, self.pdOut = pdIn, b""
        self.dioIn, self.dioOut, self.sioIn, self.sioOut = 0, 0, 0, 0
        self.dsBlob, self.dsIds, self.dsChecksum = dsBlob, dsIds, 0
        self.events = list(events or [])   # (DrvEvent, dioEvent)
        self.wrongDevice = None
        self.lostDevice = None


class SimpleMaster(M):
    """A master of the family "Fake" whose ports live in memory."""

    def __init__(self, baseDrv, address, options=None, connect=False, ports=4, info=None):
        M.__init__(self, baseDrv, address, options, connect)
        self._commThreadLock = threading.Lock()
        self.commands = M._emptyCommands
        self.ports = [FakePort() for _ in range(ports)] if isinstance(ports, int) else list(ports)
        self.info = dict(MASTER_INFO if info is None else info)
        self.infoScript = []
        self.transportOpen = False
        self.connectionError = False
        self.calls = []
        self.eventScript = []
        self.eventsAvailable = None
        self.ticks = 0
        self._tickDone = threading.Condition()
        self._drainedAt = None
        K.IoddBaseDriver.commonDrivers.addMasterDriver(self.address, self)

    # ------------------------------------------------------ family identity

    @staticmethod
    def driverName():
        return FAMILY

    @staticmethod
    def getBaseDriverType():
        return FakeBaseDriver

    @staticmethod
    def getDriverType():
        return None

    # ------------------------------------------------------------ helpers

    @contextlib.contextmanager
    def _held(self, noLock=False):
        """The master's lock for one operation, as the families take it."""
        if noLock:
            assert self._threadLock.locked(), "noLock given without holding _threadLock"
            yield
            return
        if not self._threadLock.acquire(timeout=LOCK_TIMEOUT):
            raise AssertionError("_threadLock not released: deadlock")
        try:
            yield
        finally:
            self._threadLock.release()

    def _wire(self):
        if not self.transportOpen:
            raise P.CommException(f"{self.address}: transport closed")

    def _each(self, ports, data=None, islist=False):
        """(port, value for the port) of a port selection."""
        parsed = self._parsePorts(ports, data if islist else None)
        for i, port in enumerate(parsed):
            yield port, self.extractData(data, i, islist, len(data) if islist else 0)

    def _result(self, values, ports):
        return values[0] if self.isSinglePortRet(values, ports) else values

    # ------------------------------------------------------ connection

    def connect(self, options=None, check=False, activatePorts=True):
        t0 = time.time()
        if self._connected:
            raise P.DriverException(f"Master {self.address} already connected.")
        self.calls.append(("connect", options, check, activatePorts))
        self.transportOpen = True
        self._masterInfo = self.getMasterInfo()
        K.IoddBaseDriver.commonDrivers.addActiveMasterDriver(self.address, self)
        self.numPorts = len(self.ports)
        self._portModes = [None] * self.numPorts
        self._dioModes = [None] * self.numPorts
        self._inspLevels = [None] * self.numPorts
        self._connected = True
        self._connectStat(time.time() - t0)
        with self._held():
            self._setupEventTimer()

    def disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False):
        if not removeDriverOrigin and not self._connected:
            raise P.DriverException(f"Master {self.address} not connected.")
        self.calls.append(("disconnect", options, force, removeDriverOrigin, check))
        self._disconnectMaster(options, force, checkOnly=True)
        self._disconnectDefault(None, options, check)
        self.calls.append(("close",))
        self.transportOpen = False
        self._disconnectMaster(options, force, removeDriverOrigin)

    def getMasterInfo(self):
        self.calls.append(("getMasterInfo",))
        if self.infoScript:
            result = self.infoScript.pop(0)
            if isinstance(result, BaseException):
                raise result
            return result
        return dict(self.info)

    def getIoddMasterBridge(self):
        i = self.info
        return K.IoddMasterBridge(self.baseDrv, self.address, self.mac, i.get("Vendor ID"),
                                  i.get("Device ID"), i.get("Product Name"), i.get("Vendor Name"),
                                  i.get("Product Name"), i.get("Product Code"),
                                  i.get("Firmware Version"), i.get("Serial Number"), None, self)

    def hasConnectionError(self):
        return self.connectionError

    def _hasData(self):
        return False, None

    # ------------------------------------------------ port configuration

    def getPortMode(self, port, noLock=False):
        with self._held(noLock):
            self._wire()
            self.calls.append(("getPortMode", port, noLock))
            return self.ports[port].mode

    def getPortConfig(self, port, noLock=False):
        with self._held(noLock):
            self._wire()
            self.calls.append(("getPortConfig", port, noLock))
            p = self.ports[port]
            self._portModes[port] = p.mode
            self._dioModes[port] = p.dio
            self._setCachedInspLevel(port, p.inspLevel, p.vid, p.did)
            return {"modeCQ": p.mode, "modeDIO": p.dio, "iolRev": p.iolRev, "DS": p.ds,
                    "inspLevel": p.inspLevel, "vid": p.vid, "did": p.did,
                    "inBytes": p.inBytes, "outBytes": p.outBytes, "status": "ok"}

    def setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32,
                      dsCfg=DataStorageCfg.DISABLED, iolVer=IolVersion.IOL_11,
                      inspLevel=InspectionLevel.NO_CHECK, vid=0, did=0, lastPort=True,
                      noLock=False, check=True):
        self.checkValidationCfg(inspLevel, vid, did)
        with self._held(noLock):
            self._wire()
            self.calls.append(("setPortConfig", port, dict(
                pinCQ=pinCQ, pinDIO=pinDIO, inBytes=inBytes, outBytes=outBytes, dsCfg=dsCfg,
                iolVer=iolVer, inspLevel=inspLevel, vid=vid, did=did, lastPort=lastPort,
                noLock=noLock, check=check)))
            p = self.ports[port]
            if pinCQ is not None:
                p.mode = self._portModes[port] = Mode(pinCQ)
            if pinDIO is not None:
                p.dio = self._dioModes[port] = DioMode(pinDIO)
            p.inBytes, p.outBytes, p.ds = inBytes, outBytes, dsCfg
            p.iolRev = "1.0" if iolVer == IolVersion.IOL_10 else "1.1"
            p.inspLevel, p.vid, p.did = inspLevel, vid, did
            self._setCachedInspLevel(port, inspLevel, vid, did)

    # -------------------------------------------------- device presence

    def getLostDeviceInfo(self, port):
        return self.ports[port].lostDevice

    def _getWrongDeviceInfo(self, port):
        self.calls.append(("_getWrongDeviceInfo", port))
        return self.ports[port].wrongDevice

    def isWrongDevice(self, iodd):
        return bool(iodd._checkInspectionLevelWrongDev()) and not iodd._checkLostDev()

    # ---------------------------------------------------- ISDU access

    def read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False):
        with self._held(noLock):
            self._wire()
            self.calls.append(("read", port, index, subIdx, stat, iodd, noLock))
            p = self.ports[port]
            if (index, subIdx) in p.errors:
                raise P.IOLinkException(p.errors[(index, subIdx)], iodd)
            if (index, subIdx) not in p.params:
                raise P.IOLinkException(0x8011, iodd)
            return p.params[(index, subIdx)]

    def write(self, port, index, subIdx, data, stat, iodd=None):
        with self._held():
            self._wire()
            self.calls.append(("write", port, index, subIdx, data, stat, iodd))
            p = self.ports[port]
            if (index, subIdx) in p.errors:
                raise P.IOLinkException(p.errors[(index, subIdx)], iodd)
            p.params[(index, subIdx)] = bytes(data)
            return 0

    # ------------------------------------------- process data and pins

    def _get(self, name, ports, noLock=False):
        with self._held(noLock):
            self._wire()
            self.calls.append((name, ports))
            attr = {"readProcessData": "pdIn", "getWriteProcessData": "pdOut",
                    "readDigitalInput": "dioIn", "getWriteDigitalOutput": "dioOut",
                    "readSioInput": "sioIn", "getWriteSioOutput": "sioOut"}[name]
            return self._result([getattr(self.ports[p], attr) for p, _ in self._each(ports)],
                                ports)

    def _set(self, name, attr, ports, value):
        with self._held():
            self._wire()
            self.calls.append((name, ports, value))
            islist = isinstance(value, (list, tuple))
            for p, v in self._each(ports, value, islist):
                setattr(self.ports[p], attr, v)

    def readProcessData(self, ports, stat, noLock=False):
        return self._get("readProcessData", ports, noLock)

    def writeProcessData(self, ports, pdOut, stat):
        self._set("writeProcessData", "pdOut", ports, pdOut)

    def transferProcessData(self, ports, pdOut, stat):
        self.writeProcessData(ports, pdOut, stat)
        return self.readProcessData(ports, stat)

    def getWriteProcessData(self, ports, stat):
        return self._get("getWriteProcessData", ports)

    def readDigitalInput(self, ports, stat):
        return self._get("readDigitalInput", ports)

    def writeDigitalOutput(self, ports, value, stat):
        self._set("writeDigitalOutput", "dioOut", ports, value)

    def getWriteDigitalOutput(self, ports, stat):
        return self._get("getWriteDigitalOutput", ports)

    def readSioInput(self, ports, stat):
        return self._get("readSioInput", ports)

    def writeSioOutput(self, ports, value, stat):
        self._set("writeSioOutput", "sioOut", ports, value)

    def getWriteSioOutput(self, ports, stat):
        return self._get("getWriteSioOutput", ports)

    # --------------------------------------------------- data storage

    def dataStorageCommand(self, port, cmd, iodd=None):
        with self._held():
            self._wire()
            self.calls.append(("dataStorageCommand", port, cmd))
            p = self.ports[port]
            if cmd == M.DataStorageCmd.CLEAR:
                p.dsBlob, p.dsIds = b"", (0, 0)
            elif cmd == M.DataStorageCmd.UPLOAD:
                keys = sorted(k for k in p.params if k[0] != 0)
                dsdata = {}
                for index, sub in keys:
                    dsdata.setdefault(index, {})[sub] = p.params[(index, sub)]
                p.dsBlob = self._encodeDS(keys, dsdata, ">H")
                p.dsIds = (p.vid, p.did)
            elif cmd == M.DataStorageCmd.DOWNLOAD:
                indexList, dsdata = self._decodeDS(p.dsBlob, "big")
                for index, sub in indexList:
                    p.params[(index, sub)] = dsdata[index][sub]

    def getDataStorage(self, port, iodd=None):
        with self._held():
            self._wire()
            self.calls.append(("getDataStorage", port))
            p = self.ports[port]
            indexList, dsdata = self._decodeDS(p.dsBlob, "big")
            return p.dsIds[0], p.dsIds[1], p.dsChecksum, indexList, dsdata, None

    def setDataStorage(self, port, vid, did, chksum, indexList, dsdata, ds0, iodd=None):
        blob = self._encodeDS(indexList, dsdata, ">H")
        with self._held():
            self._wire()
            self.calls.append(("setDataStorage", port))
            p = self.ports[port]
            p.dsBlob, p.dsIds, p.dsChecksum = blob, (vid, did), chksum

    # ------------------------------------------------------- devices

    def getDeviceInfo(self, ports=None, identIndexes=range(16, 25), logger=None):
        if not self._connected:
            return None
        indexes = [identIndexes] if isinstance(identIndexes, int) else list(identIndexes)
        records = []
        for port, _ in self._each(ports):
            params = self.ports[port].params
            records.append({self.getIdentName(i): params[(i, 0)].decode("utf-8", "replace")
                            for i in indexes if (i, 0) in params})
        single = not isinstance(ports, list) and len(records) == 1
        return records[0] if single else records

    # -------------------------------------------------------- events

    def readEvent(self, port=None, timeout=0):
        self.calls.append(("readEvent", port, timeout))
        if self.eventScript:
            item = self.eventScript.pop(0)
            if not self.eventScript:
                with self._tickDone:
                    self._drainedAt = self.ticks
            if callable(item):
                item = item()
            if isinstance(item, BaseException):
                raise item
            return item
        with self._held():
            self._wire()
            ports = range(len(self.ports)) if port is None else [port]
            for p in ports:
                if self.ports[p].events:
                    event, dio = self.ports[p].events.pop(0)
                    return p, event, dio
            return None, None, False

    def getStatusEventAvailable(self, port=None):
        if self.eventsAvailable is not None:
            if isinstance(self.eventsAvailable, BaseException):
                raise self.eventsAvailable
            return self.eventsAvailable
        scripted = bool(self.eventScript)
        if port is None:
            return [bool(p.events) or scripted for p in self.ports]
        return bool(self.ports[port].events) or scripted

    def _eventTimerCallback(self):
        try:
            M._eventTimerCallback(self)
        finally:
            with self._tickDone:
                self.ticks += 1
                self._tickDone.notify_all()

    def waitTicks(self, n=1, timeout=LOCK_TIMEOUT):
        """Waits until n more passes of the event timer have ended."""
        with self._tickDone:
            target = self.ticks + n
            assert self._tickDone.wait_for(lambda: self.ticks >= target, timeout), \
                "event timer passes did not end"

    def waitDrained(self, timeout=LOCK_TIMEOUT):
        """Waits until eventScript is empty and the pass that read its last item has ended."""
        def drained():
            return (not self.eventScript and self._drainedAt is not None
                    and self.ticks > self._drainedAt)
        with self._tickDone:
            assert self._tickDone.wait_for(drained, timeout), "event script not drained"

    def getStatusPdInvalid(self, port):
        return False

    def disableEventChecking(self):
        self.calls.append(("disableEventChecking",))

    def enableEventChecking(self):
        self.calls.append(("enableEventChecking",))


class PortDevice:
    """A device driver open on one port of a master."""

    def __init__(self, master, port, log=None):
        self.master, self.port = master, port
        self.log = [] if log is None else log   # shared with the IODD object: call order
        self._connected = False
        self._connectediodd = None

    def connected(self):
        return self._connected

    def connect(self, iodd=None):
        K.IoddBaseDriver.commonDrivers.addPort(self.master.address, self.port, self)
        self._connected = True
        self._connectediodd = iodd

    def disconnect(self, options=None, iodd=None):
        self.log.append(("device.disconnect", self.port, options))
        if self._connected:
            self.master._disconnectDefault(self.port, options, False, iodd)
        K.IoddBaseDriver.commonDrivers.removePort(self.master.address, self.port, force=None)
        self._connectediodd = None
        self._connected = False


class ConnectedIodd:
    """The higher layer's object of a device opened through a device driver."""

    def __init__(self, device):
        self.device = device
        self._logger = RecordingLogger()

    def disconnect(self):
        self.device.log.append(("iodd.disconnect", self.device.port))
        self.device.disconnect()


class EventTimerStub:
    """Mix-in: the event timer's set-up and stop record their calls, start no thread."""

    def _checkHeld(self):
        if not self._threadLock.locked():
            raise P.DriverException("Application error. Please send report to support team.")

    def _setupEventTimer(self):
        self._checkHeld()
        self.calls.append(("_setupEventTimer",))

    def _stopEventTimer(self, disconnect=False):
        self._checkHeld()
        self.calls.append(("_stopEventTimer", disconnect))
        timer, self._eventTimer = self._eventTimer, None
        if timer is not None:
            timer.cancel()


DISCONNECT_FAULTS = ["stream stop fails", "Ctrl-C"]


def fail_disconnect(master, fault, monkeypatch):
    """Makes a step of the master's next disconnect raise; returns the exception type."""
    if fault == "stream stop fails":
        def stop(ports=None):
            raise RuntimeError("stream stop failed")
        monkeypatch.setattr(master, "isStreamingActive", lambda ports=None: True, raising=False)
        monkeypatch.setattr(master, "streamProcessDataStop", stop, raising=False)
        return RuntimeError

    def interrupted(disconnect=False):
        raise KeyboardInterrupt
    monkeypatch.setattr(master, "_stopEventTimer", interrupted, raising=False)
    return KeyboardInterrupt


FakeBaseDriver.masterClass = SimpleMaster
