"""Doubles of the simulated master for tests of the simulated device.

``FakeSimBase`` and ``FakeSimMaster`` are Python subclasses of the real
``SimBaseDriver`` and ``SimMasterDriver`` (so ``isinstance`` checks and the
family name "Sim" hold) that implement, in memory, what the simulated device
uses of them: the list of unplugged devices, the lookup of masters by
address, plug-in of devices onto ports, port configuration, events (recorded,
not queued), data-storage commands (recorded), the per-port lists of the
master core (``FakeSimMasterCore``) and the ISDU read the device driver's
page-1 step goes through.

    setting = sim_setting(monkeypatch)       # registry, statistics with "Sim", API logger
    base = FakeSimBase()                     # registers the family; close() it after the test
    master = FakeSimMaster(base, "sim", numPorts=4)   # connected and plugged in
    master.configure(0, Mode.OPERATE)        # port 0 in operate: _iolMode 2
    dev = Sim(master, 0, IoddModel())        # plugged in at port 0
    dev.connect()
    master.events                            # [(port, code, evtype, mode, source, delay), ...]

The real simulated master (SimMasterDriver, SimMasterCore, SimBaseDriver
bodies) can replace them without changing what the device tests expect.
"""

import threading

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

from helpers.masters import MasterSetting

M = K.IoddMasterDriver
Mode, DioMode, DataStorageCfg = M.Mode, M.DioMode, M.DataStorageCfg
IolVersion, InspectionLevel = M.IolVersion, M.InspectionLevel
EventSource = K.Korrin.EventSource

INVALID_BASE = ("Simulation base and its components are invalid. "
                "Please create new simulation components!")


def sim_setting(monkeypatch):
    """A fresh registry, statistics that know the "Sim" family, and an API logger."""
    return MasterSetting(monkeypatch, families=("Sim",))


class FakeSimBase(S.SimBaseDriver):
    """The simulation base driver: unplugged devices and masters by address."""

    def __init__(self, options=None, portNumbering=0):
        K.IoddBaseDriver.__init__(self, None, options, portNumbering)
        self._version, self._build, self._datum = "1.8.0", "0010", "2025/09/05"
        self._active = True
        self._simMasterDrivers = {}
        self._simUnassignedDeviceDrivers = []
        self._simUnassignedDevices = []
        K.IoddBaseDriver.commonDrivers.addBaseDriver(self)

    def checkValid(self):
        if not self._active:
            raise P.DriverException(INVALID_BASE)

    def close(self):
        if self._active:
            self._active = False
            K.IoddBaseDriver.commonDrivers.removeBaseDriver(type(self), force=True)

    def addUnpluggedSimDevice(self, simdrv):
        if simdrv in self._simUnassignedDeviceDrivers:
            raise P.DriverException("Simulation device already registered")
        self._simUnassignedDeviceDrivers.append(simdrv)
        self._simUnassignedDevices.append(simdrv.iodd)

    def _deleteUnpluggedSimDevice(self, sim):
        if sim not in self._simUnassignedDeviceDrivers:
            raise P.DriverException("Simulation device not found")
        i = self._simUnassignedDeviceDrivers.index(sim)
        del self._simUnassignedDeviceDrivers[i]
        del self._simUnassignedDevices[i]

    def getSimMasterDrivers(self, address=None):
        if address is None:
            return list(self._simMasterDrivers.values())
        found = []
        for a in address if isinstance(address, list) else [address]:
            if a not in self._simMasterDrivers:
                raise P.HalvexException('Simulation master "%s" not found.' % a)
            found.append(self._simMasterDrivers[a])
        return found[0] if len(found) == 1 else found


class FakeSimMasterCore:
    """The per-port state of a simulated master that the device reads and writes."""

    def __init__(self, master, numPorts, eventMode):
        n = numPorts
        self.master = master
        self._valid = True
        self._pluggedin = True
        self._masterEventMode = eventMode.upper()
        self._simDeviceDrivers, self._simDevices = {}, {}
        self.numPorts = n
        self._iolMode = [-1] * n
        self._cfgPortMode = [Mode.INACTIVE] * n
        self._cfgDioMode = [DioMode.INPUT] * n
        self._cfgDsMode = [DataStorageCfg.DISABLED] * n
        self._cfgIolRev = [IolVersion.IOL_11] * n
        self._cfgInspLevel = [InspectionLevel.NO_CHECK] * n
        self._cfgVid, self._cfgDid = [0] * n, [0] * n
        self._cfgPdInBytes, self._cfgPdOutBytes = [32] * n, [32] * n
        self._dataStorage = [None] * n
        self.evPdOutStatus = [[False, True] for _ in range(n)]
        self.pdOut = [bytearray(1) for _ in range(n)]
        self._digitalOutput = [0] * n

    _intVal = staticmethod(S.SimMasterCore._intVal)
    _intBytesVal = staticmethod(S.SimMasterCore._intBytesVal)

    def _getDsConfig(self, port):
        return self._cfgDsMode[port]

    def _isDsInvalid(self, dsCfg, port):
        return bool(dsCfg.hasUpOrDownload()) and self._dataStorage[port] is None

    def _useTmgEvents(self):
        return self._masterEventMode == "TMG"

    def getSimNewPort(self):
        taken = K.IoddBaseDriver.commonDrivers.getPorts(self.master.address) or {}
        for port in range(self.numPorts):
            if port not in self._simDeviceDrivers and port not in taken:
                return port
        raise P.DriverException(f"Maximum number of ports exceeded: {self.numPorts}")

    def _unplugSimDevice(self, sim):
        if sim.port not in self._simDeviceDrivers:
            raise P.DriverException(f"No simulation device available at port {sim.port}")
        del self._simDeviceDrivers[sim.port]
        del self._simDevices[sim.port]
        self.pdOut[sim.port] = bytearray(1)
        self._digitalOutput[sim.port] = 0
        sim.master = sim.core.master = None
        sim.core._pluggedin = False

    def getStatusEventAvailable(self, port=None):
        if port is None:
            return [s[0] for s in self.evPdOutStatus]
        return self.evPdOutStatus[port][0]

    def getWriteProcessData(self, ports, stat):
        single = not isinstance(ports, (list, tuple))
        values = []
        for port in [ports] if single else ports:
            mode = self._cfgPortMode[port]
            n = 0 if mode == Mode.SIO_INPUT else 1 if mode == Mode.SIO_OUTPUT \
                else self._cfgPdOutBytes[port]
            values.append(self.pdOut[port][:n] if n else b"\x00")
        return values[0] if single else values


def _iol_mode(mode):
    if mode in (Mode.PREOPERATE, Mode.PREOPERATE_FALLBACK):
        return 1
    if mode in (Mode.OPERATE, Mode.OPERATE_FALLBACK):
        return 2
    return 0


class FakeSimMaster(S.SimMasterDriver):
    """A simulated master driver over a FakeSimMasterCore; connected and plugged in."""

    def __init__(self, baseDrv, address="sim", numPorts=4, masterEventMode="TMG", connect=True):
        M.__init__(self, baseDrv, address, None, False)
        self.core = FakeSimMasterCore(self, numPorts, masterEventMode)
        self._commThreadLock = threading.Lock()
        self.commands = M._emptyCommands
        self.numPorts = numPorts
        self._portModes = [None] * numPorts
        self._dioModes = [None] * numPorts
        self._inspLevels = [None] * numPorts
        self.events = []      # (port, code, evtype, mode, source, delay)
        self.dsCommands = []  # (port, cmd, iodd)
        self.portConfigs = []  # (port, pinCQ, inBytes, outBytes)
        baseDrv._simMasterDrivers[address] = self
        K.IoddBaseDriver.commonDrivers.addMasterDriver(address, self)
        if connect:
            self.connect()

    @staticmethod
    def getBaseDriverType():
        # The registry keys a family by the class of its base driver.
        return FakeSimBase

    # -------------------------------------------------- state and checks

    def isValid(self):
        return self.core._valid and self.baseDrv.isValid()

    def checkValid(self):
        if not self.core._valid:
            raise P.DriverException("Simulation master instance is invalid")
        self.baseDrv.checkValid()

    def pluggedin(self):
        return self.core._pluggedin

    def plugin(self):
        self.core._pluggedin = True

    def unplug(self, force=False):
        self.core._pluggedin = False

    def connected(self):
        return self._connected

    def connect(self, options=None, check=False, activatePorts=True):
        K.IoddBaseDriver.commonDrivers.addActiveMasterDriver(self.address, self)
        self._connected = True

    def disconnect(self, options=None, force=False, removeDriverOrigin=False, check=False):
        self._connected = False
        self.core._iolMode = [-1] * self.numPorts
        K.IoddBaseDriver.commonDrivers.removeActiveMasterDriver(self.address, force)

    def _checkComm(self):
        if not self._connected:
            raise P.MasterNotConnectedException()
        if not self.core._pluggedin:
            raise P.CommunicationFailedError()

    def getMasterInfo(self):
        if not self._connected:
            return None
        if not self.core._pluggedin:
            raise P.CommunicationFailedError()
        return {"Address": self.address, "Name": "Simulation master", "Vendor ID": 0xFFF0,
                "Device ID": 1, "Vendor": "Velmora UG", "Product Name": "Sim master",
                "Firmware Version": "1.8.0", "Product Code": "SIM", "Serial Number": "00000001",
                "Number Of Ports": self.numPorts, "Event Mode": self.core._masterEventMode}

    # ---------------------------------------------------------- ports

    def configure(self, port, mode=Mode.OPERATE, inspLevel=InspectionLevel.NO_CHECK, vid=0, did=0,
                  dsCfg=DataStorageCfg.DISABLED):
        """Test setup of a port, without the checks and events of setPortConfig."""
        c = self.core
        c._cfgPortMode[port], c._iolMode[port] = mode, _iol_mode(mode)
        c._cfgInspLevel[port], c._cfgVid[port], c._cfgDid[port] = inspLevel, vid, did
        c._cfgDsMode[port] = dsCfg

    def setPortConfig(self, port, pinCQ=None, pinDIO=None, inBytes=32, outBytes=32,
                      dsCfg=DataStorageCfg.DISABLED, iolVer=IolVersion.IOL_11,
                      inspLevel=InspectionLevel.NO_CHECK, vid=0, did=0, lastPort=True,
                      noLock=False):
        self._checkComm()
        self.portConfigs.append((port, pinCQ, inBytes, outBytes))
        c = self.core
        if pinCQ is not None:
            c._cfgPortMode[port] = Mode(pinCQ)
            c._iolMode[port] = _iol_mode(Mode(pinCQ))
        if inBytes is not None:
            c._cfgPdInBytes[port] = inBytes
        if outBytes is not None:
            c._cfgPdOutBytes[port] = outBytes
        c._cfgDsMode[port] = dsCfg
        c._cfgInspLevel[port], c._cfgVid[port], c._cfgDid[port] = inspLevel, vid, did
        dev = c._simDeviceDrivers.get(port)
        if dev is not None and c._cfgPortMode[port].activated():
            c._cfgPdInBytes[port] = dev.core.pdInByteLength
            c._cfgPdOutBytes[port] = dev.core.pdOutByteLength

    def getPortMode(self, port, noLock=False):
        return self.core._cfgPortMode[port]

    def setPortModes(self, ports, pinCQ=None, *args, **kwargs):
        for port in ports if isinstance(ports, list) else [ports]:
            self.setPortConfig(port, pinCQ, inBytes=None, outBytes=None)

    # -------------------------------------------------------- devices

    def addSimDevice(self, simdrv, port=None):
        self.checkValid()
        port = simdrv.port if port is None else port
        if port in self.core._simDeviceDrivers:
            raise P.DriverException(f"Simulation device at port {port} already connected")
        if port < 0 or port >= self.numPorts:
            n = self.baseDrv.portNumbering
            raise P.DriverException(
                f"Port out of range: {port + n} (valid: {n}..{self.numPorts - 1 + n})")
        self.core._simDeviceDrivers[port] = simdrv
        self.core._simDevices[port] = simdrv.iodd
        simdrv.master = simdrv.core.master = self
        simdrv.port = simdrv.core.port = port

    def getSimNewPort(self):
        return self.core.getSimNewPort()

    def read(self, port, index, subIdx=0, stat=None, iodd=None, noLock=False):
        self.checkValid()
        if self.core._iolMode[port] <= 0 or port not in self.core._simDeviceDrivers:
            raise P.IOLinkException(1, iodd)
        return self.core._simDeviceDrivers[port].core.read(index, subIdx)

    def write(self, port, index, subIdx, data, stat, iodd=None):
        self.checkValid()
        if self.core._iolMode[port] <= 0 or port not in self.core._simDeviceDrivers:
            raise P.IOLinkException(1, iodd)
        return self.core._simDeviceDrivers[port].core.write(index, subIdx, data)

    def getWriteProcessData(self, ports, stat):
        self._checkComm()
        return self.core.getWriteProcessData(ports, stat)

    def getStatusEventAvailable(self, port=None):
        self._checkComm()
        return self.core.getStatusEventAvailable(port)

    # ----------------------------------------------- events and storage

    def triggerEvent(self, port, code, evtype, mode, source=EventSource.MASTER, delay=0):
        self.checkValid()
        self.events.append((port, code, evtype, mode, source, delay))

    def dataStorageCommand(self, port, cmd, iodd=None):
        self.dsCommands.append((port, cmd, iodd))


class SimWorld:
    """One test's simulation: process state, a base driver and a master "sim"
    with `numPorts` ports, port 0 in OPERATE. Close it at the end of the test.

        @pytest.fixture
        def world(monkeypatch):
            w = SimWorld(monkeypatch)
            yield w
            w.close()

        dev = world.device(IoddModel())            # a Sim plugged in at port 0
        core = world.core(IoddModel(), port=None)  # a SimCore on no port
    """

    def __init__(self, monkeypatch, numPorts=4, masterEventMode="TMG"):
        self.setting = sim_setting(monkeypatch)
        self.base = FakeSimBase()
        self.master = FakeSimMaster(self.base, "sim", numPorts, masterEventMode)
        self.master.configure(0, Mode.OPERATE)

    @property
    def logger(self):
        return self.setting.logger

    def device(self, iodd=None, port=0, master=True, **kwargs):
        """A Sim on `port` of the master (or of none: master=False or port None)."""
        from helpers.iodd import IoddModel
        return S.Sim(self.master if master else None, port,
                     IoddModel() if iodd is None else iodd, self.base, **kwargs)

    def core(self, iodd=None, port=None):
        """A SimCore, standalone."""
        from helpers.iodd import IoddModel
        return S.SimCore(None, port, IoddModel() if iodd is None else iodd, self.base)

    def close(self):
        self.base.close()
