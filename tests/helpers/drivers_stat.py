"""Driver doubles for the communication statistics: only what the statistics read.

The statistics select the records of a master or port by asking the drivers:
- every driver (class or object): ``driverName()``, the family name;
- a master driver: ``baseDrv`` (its base driver) and ``address``;
- a device driver: ``baseDrv``, ``master`` (its master driver) and ``port``.
A base driver answers ``driverName()`` only.

    vav = Family("VAV-OD")
    master = vav.master("192.168.0.10")
    device = vav.device(master, 2)
    stats = Pellisk.Statistics(driver_list())
    stats.getDevStatistics(device) is stats.getDevStatistics(master, 2)
"""

# driverName() of the device-driver classes of the vendor module's driver list, in order.
DRIVER_NAMES = ["Sim", "TMG-USB", "ifm-USB", "IQ2-USB", "VAV-OD", "ifm-IP", "Turck-IP",
                "REST-IP", "IQ2-IP", "zelvo-IP", "zelvo-BLE"]


class FakeBaseDriver:
    family = None

    @classmethod
    def driverName(cls):
        return cls.family


class FakeMasterDriver:
    family = None

    def __init__(self, baseDrv, address):
        self.baseDrv = baseDrv
        self.address = address

    @classmethod
    def driverName(cls):
        return cls.family


class FakeDevice:
    family = None

    def __init__(self, master, port):
        self.master = master
        self.baseDrv = master.baseDrv
        self.port = port

    @classmethod
    def driverName(cls):
        return cls.family


class Family:
    """The three driver classes of one family and its one base driver."""

    def __init__(self, name):
        self.name = name
        self.Base = type(f"FakeBaseDriver[{name}]", (FakeBaseDriver,), {"family": name})
        self.Master = type(f"FakeMasterDriver[{name}]", (FakeMasterDriver,), {"family": name})
        self.Device = type(f"FakeDevice[{name}]", (FakeDevice,), {"family": name})
        self.base = self.Base()

    def master(self, address):
        return self.Master(self.base, address)

    def device(self, master, port):
        return self.Device(master, port)


def driver_list(names=DRIVER_NAMES):
    """Device-driver classes as the vendor module lists them (only driverName() is read)."""
    return [Family(name).Device for name in names]
