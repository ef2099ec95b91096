"""Fake drivers for tests of the driver registry (CommonDriverManager).

A family is made with ``make_family(name, registry)``; it gives a base-driver
class, a master-driver class and a device-driver class that talk to the given
registry the way real drivers talk to ``IoddBaseDriver.commonDrivers``:

    fam = make_family("TMG-USB", registry)
    base = fam.Base()                       # addBaseDriver
    master = fam.Master(base, "COM3")       # addMasterDriver
    master.connect()                        # addActiveMasterDriver
    dev = fam.Device(master, 0)
    dev.connect(ConnectedDev("COM3", 0))    # addPort
    dev.disconnect()                        # removePort(force=None)
    master.disconnect()                     # removeActiveMasterDriver
    base.close()                            # removeBaseDriver(force=True)

They offer only what the registry uses of the real drivers, and they count
the calls the registry makes on them.
"""

import types

from velmora.base import Pellisk

# The registry's tables, in the order its constructor makes them.
TABLES = ["_drivers", "_addresses", "_masters", "_openAddresses", "_openMasters", "_ports",
          "_ioddmasters", "_openDevs"]


def snapshot(registry):
    """The registry's tables with their inner lists and dictionaries copied."""
    def inner(value):
        if isinstance(value, list):
            return list(value)
        return dict(value) if isinstance(value, dict) else value
    return {name: {k: inner(v) for k, v in getattr(registry, name).items()} for name in TABLES}


class FakeBaseDriver:
    """Base driver of one family; registers when constructed."""

    registry = None  # set per family
    family = "Fake"

    def __init__(self):
        self._active = True
        self.closes = 0
        self.registry.addBaseDriver(self)

    @classmethod
    def driverName(cls):
        return cls.family

    def close(self):
        # As the real close: unregister only while the family is still registered.
        self.closes += 1
        self._active = False
        if self.registry.checkBaseDriverActive(type(self)):
            self.registry.removeBaseDriver(type(self), force=True)


class FakeMasterDriver:
    """Master driver; registers when constructed, again when connected."""

    base = FakeBaseDriver  # set per family

    def __init__(self, baseDrv, address, masterInfo=None):
        self.baseDrv = baseDrv
        self.address = address
        self._connected = False
        self._masterInfo = masterInfo
        self.infoReads = 0
        self.disconnects = []  # (options, force, removeDriverOrigin) per call
        self.registry.addMasterDriver(address, self)

    @property
    def registry(self):
        return self.base.registry

    @classmethod
    def getBaseDriverType(cls):
        return cls.base

    @classmethod
    def driverName(cls):
        return cls.base.driverName()

    def connected(self):
        return self._connected

    def connect(self):
        self.registry.addActiveMasterDriver(self.address, self)
        self._connected = True

    def getMasterInfo(self):
        # Reading the master info talks to the master.
        self.infoReads += 1
        return {"Product Name": "read from the wire"}

    def disconnect(self, options=None, force=False, removeDriverOrigin=False):
        self.disconnects.append((options, force, removeDriverOrigin))
        ports = self.registry.getPorts(self.address)
        if ports and not force:
            raise Pellisk.HalvexException(
                f"Master has active connections to devices: {list(ports)}. "
                "Use force to disconnect anyway.")
        for drv in list(ports.values()):
            drv.disconnect()
        self._connected = False
        if not removeDriverOrigin:
            self.registry.removeActiveMasterDriver(self.address, force)


class FakeDevice:
    """Device driver on one port of a master."""

    def __init__(self, master, port):
        self.master = master
        self.port = port
        self.baseDrv = master.baseDrv
        self._connected = False
        self._connectediodd = None
        self.disconnects = 0

    def connected(self):
        return self._connected

    def connect(self, connectedDev=None):
        self.master.registry.addPort(self.master.address, self.port, self)
        self._connected = True
        self._connectediodd = connectedDev

    def disconnect(self):
        # Releases its own port, unchecked, as the real device drivers do.
        self.disconnects += 1
        self.master.registry.removePort(self.master.address, self.port, force=None)
        self._connectediodd = None
        self._connected = False


class ConnectedDev:
    """The higher layer's object of a connected device."""

    def __init__(self, address, port):
        self._port = (address, port)
        self._device = types.SimpleNamespace(_address=address)


class IoddMaster:
    """The higher layer's IoddMaster object."""

    def __init__(self, master, address=None):
        self._master = master
        self.address = master.address if address is None else address


def make_family(name, registry):
    """Base, master and device classes of one driver family bound to `registry`."""
    base = type(f"{name}Base", (FakeBaseDriver,), {"family": name, "registry": registry})
    master = type(f"{name}Master", (FakeMasterDriver,), {"base": base})
    device = type(f"{name}Device", (FakeDevice,), {})
    return types.SimpleNamespace(Base=base, Master=master, Device=device, name=name)
