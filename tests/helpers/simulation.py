"""The real simulated master in a test: the IODD object as the simulated master
uses it, and one test's simulation on the real classes.

``SimIodd`` is ``helpers.iodd.IoddModel`` with what the simulated master and the
higher layer add to it: the back-references (``_simdrv``, bound by ``bind``;
``_dev``, the device core of that driver; ``_mastercore``, the core of the
master the device sits on), the identification and page-1 reads of a device
listing, the inspection hooks of ``isWrongDevice`` (``wrongDev``, ``lostDev``),
the device operations of multi-data entries, and the data-storage helpers:
``dataStorage`` reads the device's content (``readDevice``), its checksum and
writes an image into the device (``writeDevice``, images kept in ``written``);
``master.dataStorage._genDs`` builds the image from a stored record (its calls
kept in ``calls``): a list of (index, subindex, bytes).

    lab = SimLab(monkeypatch)                 # registry, statistics, API logger,
    master = lab.master                       # SimBaseDriver with master "sim", 4 ports
    master.connect()
    dev = lab.device(1, demo_iodd_kwargs...)  # Sim on port 1, its SimIodd bound
    dev.connect()
    ...
    lab.close()

``SimLab(monkeypatch, clock=True)`` also installs a ``TimerClock``
(``lab.clock``, whose timers are of a class standing in for
``Pellisk.RepeatTimer``): the event polling timer, stream timers and the
simulated sample generator then run only when the clock sleeps. ``options`` go to the
base driver (and so to the first master); ``{"eventCheckPeriod": 0}`` keeps
event polling off.
"""

import types

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

from helpers.iodd import IoddModel, demo_iodd
from helpers.sim_world import sim_setting
from helpers.streaming import TimerClock


class DeviceDataStorage:
    """iodd.dataStorage: the data-storage content of the device behind the object."""

    def __init__(self, iodd):
        self.iodd = iodd
        self.written = []

    def _core(self):
        return self.iodd._dev

    @property
    def checksum(self):
        return int.from_bytes(self._core().read(3)[6:10], "big")

    def readDevice(self):
        core = self._core()
        data = {}
        for index, sub in self.iodd._dsIndexes:
            data.setdefault(index, {})[sub] = bytes(core.read(index, sub))
        return types.SimpleNamespace(vendorId=core.vendorId, deviceId=core.deviceId,
                                     checksum=self.checksum, indexList=list(self.iodd._dsIndexes),
                                     _data=data, _ds0=0)

    def writeDevice(self, image):
        self.written.append(image)
        for index, sub, value in image:
            self._core().write(index, sub, value)


class ImageBuilder:
    """master.dataStorage of the higher layer: builds the image of a stored record."""

    def __init__(self):
        self.calls = []

    def _genDs(self, dsdata, iodd, indexList, chksum, vid, did, port, spare, ds0):
        self.calls.append((dsdata, iodd, indexList, chksum, vid, did, port, spare, ds0))
        return [(index, sub, dsdata[index][sub]) for index, sub in indexList]


class SimIodd(IoddModel):
    """The IODD object of a simulated device, bound to its device driver."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._simInit()

    @classmethod
    def adopt(cls, model):
        """A SimIodd holding the description of an IoddModel."""
        obj = cls.__new__(cls)
        state = dict(vars(model))
        state.pop("_dev", None)
        obj.__dict__.update(state)
        obj._simInit()
        return obj

    def _simInit(self):
        self._simdrv = None
        self.wrongDev = False
        self.lostDev = False
        self.dataStorage = DeviceDataStorage(self)
        self.master = types.SimpleNamespace(dataStorage=ImageBuilder())

    def bind(self, simdrv):
        self._simdrv = simdrv
        return simdrv

    # The device core and the master core follow the bound driver.
    @property
    def _dev(self):
        return None if self._simdrv is None else self._simdrv.core

    @_dev.setter
    def _dev(self, value):
        pass

    @property
    def _mastercore(self):
        sim = self._simdrv
        return None if sim is None or sim.master is None else sim.master.core

    # ------------------------------------------------------- device listing

    def _readDeviceIdentification(self, identIndexes=None):
        return self._dev.getDeviceInfo(range(16, 25) if identIndexes is None else identIndexes)

    def _readPage1(self):
        return K.Korrin.parseDirectParameterPage(self._dev.read(0))[0]

    # ------------------------------------------------------ inspection

    def _checkInspectionLevelWrongDev(self):
        return self.wrongDev

    def _checkLostDev(self):
        return self.lostDev

    # ------------------------------------------- multi-data device entries

    def read(self, index, subIdx=0):
        return self._simdrv.read(index, subIdx)

    def write(self, index, subIdx, value):
        return self._simdrv.write(index, subIdx, value)

    def readProcessDataRaw(self):
        return self._simdrv.readProcessData()

    def readProcessData(self):
        return self._parseProcessDataIn(self.readProcessDataRaw())

    def readDigitalInput(self):
        return self._dev.readDigitalInput()

    def writeProcessDataRaw(self, value):
        return self._simdrv.writeProcessData(value)

    writeProcessData = writeProcessDataRaw

    def writeDigitalOutput(self, value):
        sim = self._simdrv
        return sim.master.writeDigitalOutput(sim.port, value, None)


def sim_iodd(**overrides):
    """A SimIodd of the demo level sensor (helpers.iodd.demo_iodd)."""
    return SimIodd.adopt(demo_iodd(**overrides))


class SimLab:
    """One test's simulation on the real classes."""

    def __init__(self, monkeypatch, options=None, clock=False, numPorts=4):
        # The process-wide serial counter is as before once the test ends.
        monkeypatch.setattr(S.SimBaseDriver, "_masterSerial", S.SimBaseDriver._masterSerial)
        self.setting = sim_setting(monkeypatch)
        self.logger = self.setting.logger
        self.clock = TimerClock().install(monkeypatch) if clock else None
        options = dict(options or {})
        options.setdefault("initMaster", None)
        self.base = S.SimBaseDriver(options=options)
        self.options = options
        self.master = self.base.createSimMasterDriver("sim", numPorts, "TMG", options)

    def new_master(self, address, numPorts=4, masterEventMode="TMG", options=None):
        return self.base.createSimMasterDriver(address, numPorts, masterEventMode,
                                               self.options if options is None else options)

    def device(self, port=0, iodd=None, master=None):
        """A simulated device created on a port of a master, its IODD object bound."""
        iodd = sim_iodd() if iodd is None else iodd
        master = self.master if master is None else master
        return iodd.bind(master.createSimDevice(port, iodd))

    def close(self):
        if self.base._active:
            self.base.close()
