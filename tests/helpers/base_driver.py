"""A driver family built on the real IoddBaseDriver, the way concrete base drivers are.

    Fake = make_base_driver("Fake-IP")
    drv = Fake(options={"Fake-IP": {"debugEventTimer": 1}})  # registers with the registry
    drv.found = [("192.168.0.5", "00:02:01:00:00:01")]       # what discover() answers
    drv.discover()                                           # IoddMasterBridge records
    drv.close()                                              # unregisters

The constructor runs the steps every concrete base driver runs: refuse a second
instance of the family ("<name> already active."), the IoddBaseDriver
constructor, version fields, options, then mark active and register with
``IoddBaseDriver.commonDrivers``. The discovery contract records its calls in
``calls``; a fake family with master drivers sets ``masterClass`` and extends
``getMaster``.

``base_driver_state`` (a fixture factory) restores the process-wide class state
of IoddBaseDriver after a test, and ``closing`` closes every fake base driver
that a test left open.
"""

import contextlib

from velmora.base import Pellisk
from velmora.base import _KorrinBase as K

IoddBaseDriver = K.IoddBaseDriver


class FakeBaseDriver(IoddBaseDriver):
    """Base driver of a fake family; subclasses made by make_base_driver name it."""

    family = "Fake"
    version, build, date = "1.2.3", "0042", "2024/05/17"
    masterClass = None
    existAnswer = (True, False, None, None)

    def __init__(self, driverPaths=None, options=None, portNumbering=0):
        self._active = False
        if IoddBaseDriver.commonDrivers.checkBaseDriverActive(type(self)):
            raise Pellisk.DriverException(self.driverName() + " already active.")
        super().__init__(driverPaths, options, portNumbering)
        self._version, self._build, self._datum = self.version, self.build, self.date
        self.calls = []
        self.found = []  # (address, mac) pairs that discover() reports
        self.refreshOptions(self.getOptions(options) if options else options)
        self._active = True
        IoddBaseDriver.commonDrivers.addBaseDriver(self)

    # identity: answered on the class and on an object
    @classmethod
    def driverName(cls):
        return cls.family

    @classmethod
    def getMasterDriverType(cls):
        return cls.masterClass

    @classmethod
    def exist(cls, searchPaths=None):
        return cls.existAnswer

    # discovery contract
    def getMaster(self, target, options=None, connect=False):
        self.calls.append(("getMaster", target, options, connect))
        address = self._targetToAddress(target)
        if self.masterClass is None:
            raise Pellisk.DriverException(f"No master at {address}")
        return self.masterClass(self, address, options, connect)

    def discover(self, address=None, options=None, match=None):
        self.calls.append(("discover", address, options, match))
        records = [self._genMasterBridge(a, mac, 888, 0x0101, f"master-{i}", "Fake vendor",
                                         "Fake master", "FM-1", "1.0", f"SN{i}")
                   for i, (a, mac) in enumerate(self.found) if address in (None, a)]
        if address is not None:
            return records[0] if records else None
        return records

    def discoveryBlink(self, target):
        self.calls.append(("discoveryBlink", self._targetToAddress(target)))
        return True


def make_base_driver(name, base=FakeBaseDriver, **attrs):
    """A fake base-driver class of the family `name`."""
    return type(f"FakeBaseDriver[{name}]", (base,), {"family": name, **attrs})


def closing(*drivers):
    """Closes the drivers at the end of a with-block, open or not."""
    @contextlib.contextmanager
    def manager():
        try:
            yield drivers
        finally:
            for drv in drivers:
                if drv._active:
                    drv.close()
    return manager()


# Class attributes of IoddBaseDriver that tests change, with their load-time values.
def _initial_state():
    return {
        "_masterIps": {}, "_basemaster": None, "dbgLocks": False, "globalStat": None,
        "_plotBackend": K.PlotBackendEnum.AUTO, "_numPlotApps": 0, "_numStreamingActive": 0,
        "_numStreamPlottingActive": 0, "FigureCanvas": None, "QtCore": None,
    }


def base_driver_state(monkeypatch):
    """Gives IoddBaseDriver its load-time class state for one test and restores it after."""
    for name, value in _initial_state().items():
        monkeypatch.setattr(IoddBaseDriver, name, value)
    # No `tk` during the test (a selection makes it) and none left after it.
    monkeypatch.setattr(IoddBaseDriver, "tk", None, raising=False)
    monkeypatch.delattr(IoddBaseDriver, "tk")
    return IoddBaseDriver
