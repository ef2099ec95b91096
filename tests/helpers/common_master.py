"""A scripted vendor master on CommonMasterDriver, and the device driver that opens its ports.

``ScriptedMaster`` is a Python subclass of ``CommonMasterDriver`` that acts as
a vendor master over a table of ``ScriptPort`` objects: it implements the
activation hooks (``_activatePorts``, ``_isPortActive``,
``_checkAndReactivateIolinkMode``), a ``setPortConfig`` that ends with
``_updatePortCfg`` as the TMG, REST and ifm masters do, and the transport's
``clearStatus``. Everything else (connection, ISDU ``read``/``write``, process
data, pins, device info, events) is that of ``helpers.masters.SimpleMaster``.
Its event timer is ``EventTimerStub``: no thread is started.

    setting = MasterSetting(monkeypatch)             # registry, statistics, API logger
    clock = FakeClock().install(monkeypatch)         # waits are recorded, not slept
    base = FakeBaseDriver()
    master = ScriptedMaster(base, "10.0.0.5", ports=[
        ScriptPort(device=make_page1(vid=310, did=7)),   # a device that answers
        ScriptPort(),                                    # no device
        ScriptPort(device=make_page1(), refuseMode=True),# the port keeps its mode
        ScriptPort(device=make_page1(), fellOut=True),   # dropped out of IO-Link
        ScriptPort(dio=True),                            # used as digital I/O
    ])
    master.connect({"activatePorts": "off"})         # options as a caller gives them
    master._activatePorts()                          # -> [0, 3], waits in clock.sleeps
    dev = DeviceDriver(master, 0)
    dev.connect()                                    # reads page 1, registers the port

A port's device answers page 1 (index 0) and its identification indexes;
``readyAfter`` polls pass before ``_isPortActive`` reports its device, and
``pageFailures`` reads of index 0 fail first. Every call of the hooks and
operations is recorded in ``master.calls`` as (name, args...).

``DeviceDriver`` is a concrete ``CommonDrv`` of the family "Fake", built as
the vendor device classes are: ``connect`` reads page 1 through
``_connectReadPage1`` before registering the port, records the connect time,
and ``_updateTimeout`` raises its ``timeout`` (the calls are kept in
``timeouts``). ``RecordingMaster`` is a master stand-in that records what a
device driver forwards to it.

``ds_entries(area)`` is data-storage content (indexList, dsdata) whose entries
take exactly ``area`` bytes when encoded: a blob of that size, or a container of
that size with the container's header added.
"""

import threading
import time

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.masters import MASTER_INFO, EventTimerStub, FakeBaseDriver, FakePort, SimpleMaster

M = K.IoddMasterDriver
Mode, DioMode, DataStorageCfg = M.Mode, M.DioMode, M.DataStorageCfg
IolVersion, InspectionLevel = M.IolVersion, M.InspectionLevel

NO_DEVICE = 0x1000  # "Master - communication error"


def make_page1(vid=300, did=258, pdIn=0x82, pdOut=0x81, mseq=0x0B, rev=0x11, cycle=0x28):
    """Direct parameter page 1 of a device (16 bytes)."""
    return bytes([0, cycle, 0x1E, mseq, rev, pdIn, pdOut, vid >> 8, vid & 0xFF,
                  (did >> 16) & 0xFF, (did >> 8) & 0xFF, did & 0xFF, 0, 0, 0, 0])


def ds_entries(area):
    """(indexList, dsdata) of entries from index 16 on whose encoding takes `area` bytes:
    4 header bytes and up to 255 data bytes each."""
    indexList, dsdata, index = [], {}, 16
    while area:
        n = min(255, area - 4)
        assert n >= 0, "no entry fits the bytes left"
        indexList.append((index, 0))
        dsdata[index] = {0: bytes([index & 0xFF]) * n}
        area -= 4 + n
        index += 1
    return indexList, dsdata


class ScriptPort(FakePort):
    """One port of a scripted master and its device (or none)."""

    def __init__(self, device=None, mode=Mode.INACTIVE, refuseMode=False, fellOut=False,
                 dio=False, readyAfter=0, pageFailures=0, ident=None, **kw):
        super().__init__(mode=mode, **kw)
        self.device = device            # page-1 bytes, none: no device on the port
        self.refuseMode = refuseMode    # setPortConfig leaves the mode as it is
        self.fellOut = fellOut          # out of IO-Link until re-activated
        self.dio = dio                  # re-activation gives the port up as digital I/O
        self.readyAfter = readyAfter    # polls before the device is reported
        self.pageFailures = pageFailures
        if device is not None:
            self.params[(0, 0)] = device
        for index, text in (ident or {}).items():
            self.params[(index, 0)] = text.encode()

    @property
    def deviceId(self):
        return int.from_bytes(self.device[9:12], "big") if self.device else 0


class ScriptedMaster(EventTimerStub, K.CommonMasterDriver):
    family = "Fake"

    def __init__(self, baseDrv, address, options=None, connect=False, ports=4, info=None):
        ports = [ScriptPort() for _ in range(ports)] if isinstance(ports, int) else list(ports)
        super().__init__(baseDrv, address, options or {}, connect, len(ports))
        self._commThreadLock = threading.Lock()
        self.commands = M._emptyCommands
        self.ports = ports
        self.info = dict(MASTER_INFO if info is None else info)
        self.infoScript = []
        self.transportOpen = False
        self.connectionError = False
        self.calls = []
        K.IoddBaseDriver.commonDrivers.addMasterDriver(self.address, self)

    @classmethod
    def driverName(cls):
        return cls.family

    @staticmethod
    def getBaseDriverType():
        return FakeBaseDriver

    @staticmethod
    def getDriverType():
        return None

    def connect(self, options=None, check=False, activatePorts=True):
        SimpleMaster.connect(self, options, check, activatePorts)
        if activatePorts:
            self._activatePorts(None, options)

    # ------------------------------------------------------------ activation hooks

    def _activatePorts(self, ports=None, options=None, noLock=False):
        return self._activatePortsEx(ports, options, "auto", noLock)

    def _isPortActive(self, port, noLock=False):
        with self._held(noLock):
            self.calls.append(("_isPortActive", port, noLock))
            p = self.ports[port]
            active = Mode(p.mode).activated()
            present = active and p.device is not None
            if present and p.readyAfter > 0:
                p.readyAfter -= 1
                present = False
            status = f"{Mode(p.mode)}, {'device' if present else 'no device'}"
            return active, p.deviceId if present else 0, status

    def _checkAndReactivateIolinkMode(self, port, portMode, dsCfg=DataStorageCfg.DISABLED,
                                      outBytes=32, checkConn=False, noLock=False):
        self.calls.append(("_checkAndReactivateIolinkMode", port, portMode, dsCfg, outBytes,
                           checkConn, noLock))
        p = self.ports[port]
        if p.dio:
            if port not in self._dioPorts:
                self._dioPorts.append(port)
            return 0
        if p.fellOut:
            p.fellOut = False
            self.setPortConfig(port, pinCQ=portMode, dsCfg=dsCfg, outBytes=outBytes,
                               lastPort=False, noLock=noLock)
            return 1
        return 0

    # --------------------------------------------------------- port configuration

    def setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32,
                      dsCfg=DataStorageCfg.DISABLED, iolVer=IolVersion.IOL_11,
                      inspLevel=InspectionLevel.NO_CHECK, vid=0, did=0, lastPort=True,
                      noLock=False, check=True):
        with self._held(noLock):
            self._wire()
            self.calls.append(("setPortConfig", port, dict(
                pinCQ=pinCQ, pinDIO=pinDIO, inBytes=inBytes, outBytes=outBytes, dsCfg=dsCfg,
                iolVer=iolVer, inspLevel=inspLevel, vid=vid, did=did, lastPort=lastPort,
                noLock=noLock, check=check)))
            p = self.ports[port]
            if pinCQ is not None and not p.refuseMode:
                p.mode = Mode(pinCQ)
            if pinDIO is not None:
                p.dio_mode = DioMode(pinDIO)
            p.inBytes, p.outBytes = inBytes, outBytes
        # Without the lock: the device check reads the device (and locks unless noLock).
        self._updatePortCfg(port, pinCQ, pinDIO, lastPort, noLock, check)

    def clearStatus(self, port):
        self.calls.append(("clearStatus", port))

    # ---------------------------------------------------------------- ISDU

    def read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False):
        p = self.ports[port]
        if index == 0 and p.pageFailures > 0:
            with self._held(noLock):
                self.calls.append(("read", port, index, subIdx, stat, iodd, noLock))
                p.pageFailures -= 1
                raise P.IOLinkException(NO_DEVICE, iodd)
        if index == 0 and p.device is None:
            with self._held(noLock):
                self.calls.append(("read", port, index, subIdx, stat, iodd, noLock))
                raise P.IOLinkException(NO_DEVICE, iodd)
        return SimpleMaster.read(self, port, index, subIdx, stat, iodd, noLock)

    def names(self, kind=None):
        """The names of the recorded calls, all or those of one kind."""
        return [c[0] for c in self.calls if kind is None or c[0] == kind]


# What the scripted master does as SimpleMaster does.
for _name in ("_held", "_wire", "_each", "_result", "disconnect", "getMasterInfo",
              "hasConnectionError", "_hasData", "getPortMode",
              "getPortConfig", "getLostDeviceInfo", "_getWrongDeviceInfo", "isWrongDevice",
              "write", "_get", "_set", "readProcessData", "writeProcessData",
              "transferProcessData", "getWriteProcessData", "readDigitalInput",
              "writeDigitalOutput", "getWriteDigitalOutput", "readSioInput", "writeSioOutput",
              "getWriteSioOutput", "getDeviceInfo", "readEvent", "getStatusEventAvailable",
              "getStatusPdInvalid", "disableEventChecking", "enableEventChecking"):
    setattr(ScriptedMaster, _name, vars(SimpleMaster)[_name])
del _name


class DeviceDriver(K.CommonDrv):
    """Device driver of the family "Fake" on one port of a master."""

    def __init__(self, master, port, iodd=None, baseDrv=None):
        super().__init__(master, port, iodd, baseDrv)
        self.timeout = 1.0
        self.timeouts = []
        self.pdValid = []

    @staticmethod
    def getBaseDriverType():
        return FakeBaseDriver

    @staticmethod
    def getMasterDriverType():
        return ScriptedMaster

    def connected(self):
        return self._connected

    def connect(self, options=None, iodd=None):
        t0 = time.time()
        self._connectReadPage1()
        K.IoddBaseDriver.commonDrivers.addPort(self.master.address, self.port, self)
        self._connectediodd = iodd
        self._connected = True
        self.stat.drvConnectDuration.add(time.time() - t0)

    def disconnect(self, options=None, iodd=None):
        K.IoddBaseDriver.commonDrivers.removePort(self.master.address, self.port, force=None)
        self._connectediodd = None
        self._connected = False

    def read(self, index, subIdx=0, simAccessRightsCheck=True, data=None):
        if not self.connected():
            raise P.NotConnectedException()
        return self.master.read(self.port, index, subIdx, self.stat, self.iodd)

    def write(self, index, subIdx, data, simAccessRightsCheck=True, simWriteValueCheck=True):
        if not self.connected():
            raise P.NotConnectedException()
        return self.master.write(self.port, index, subIdx, data, self.stat, self.iodd)

    def setWriteProcessDataValid(self, pdValid):
        self.pdValid.append(pdValid)

    def _updateTimeout(self, minTimeout):
        self.timeouts.append(minTimeout)
        self.timeout = max(self.timeout, minTimeout)


class RecordingMaster:
    """A stand-in master for device drivers: every operation called on it is
    recorded in ``calls`` as (name, args, kwargs) and answers ``answers[name]``
    (an exception instance is raised), or the tuple (name, args) by default."""

    def __init__(self, baseDrv, address="10.0.0.9"):
        self.baseDrv = baseDrv
        self.address = address
        self.calls = []
        self.answers = {}

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def operation(*args, **kwargs):
            self.calls.append((name, args, kwargs))
            answer = self.answers.get(name, (name, args))
            if isinstance(answer, BaseException):
                raise answer
            return answer
        return operation
