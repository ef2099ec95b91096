"""CommonDriverManager: ports, connected devices, IODD masters and address renaming."""

import types

import pytest

from velmora.base import Pellisk as P
from helpers.registry import ConnectedDev, IoddMaster, make_family, snapshot


@pytest.fixture
def reg():
    return P.CommonDriverManager()


@pytest.fixture
def fam(reg):
    return make_family("TMG-USB", reg)


@pytest.fixture
def two(reg, fam):
    """Connected masters A and B of one family, each with a device on port 0."""
    base = fam.Base()
    a, b = fam.Master(base, "A"), fam.Master(base, "B")
    a.connect()
    b.connect()
    da, db = fam.Device(a, 0), fam.Device(b, 0)
    ca, cb = ConnectedDev("A", 0), ConnectedDev("B", 0)
    da.connect(ca)
    db.connect(cb)
    reg.addConnectedDev(("A", 0), ca)
    reg.addConnectedDev(("B", 0), cb)
    ia, ib = IoddMaster(a), IoddMaster(b)
    reg.addIoddMaster(ia)
    reg.addIoddMaster(ib)
    return types.SimpleNamespace(base=base, a=a, b=b, da=da, db=db, ca=ca, cb=cb, ia=ia, ib=ib)


# ------------------------------------------------------------------- ports

def test_check_active_ports(reg, fam):
    master = fam.Master(fam.Base(), "A")
    assert reg.checkActivePorts("A", 0) is None  # not active
    master.connect()
    table = reg.checkActivePorts("A", 0)
    assert table == {} and table is reg._ports["A"]  # active, no port: the empty table
    fam.Device(master, 0).connect()
    assert reg.checkActivePorts("A", 0) is True
    assert reg.checkActivePorts("A", 1) is False


def test_get_ports(reg, two):
    assert reg.getPorts("A") is reg._ports["A"]
    fresh = reg.getPorts("X")
    fresh[0] = "x"
    assert reg.getPorts("X") == {} and "X" not in reg._ports


def test_port_lookups(reg, fam, two):
    assert reg.getPortDriver("A", 0) is two.da
    ports, drv = reg._getPort("B", 0)
    assert ports is reg._ports["B"] and drv is two.db
    # active master with no open port: the "inactive" text, not "not available"
    two.da.disconnect()
    with pytest.raises(P.DriverException, match=r"^Cannot access port for inactive A\.$"):
        reg.getPortDriver("A", 0)


def test_add_port(reg, fam, two):
    other = fam.Device(two.a, 0)
    with pytest.raises(P.DriverException, match=r"^Master A has already active port 0\.$"):
        other.connect()
    assert reg.getPortDriver("A", 0) is two.da
    master_c = fam.Master(two.base, "C")
    with pytest.raises(KeyError):
        reg.addPort("C", 0, fam.Device(master_c, 0))
    assert "C" not in reg._ports


@pytest.mark.parametrize("force, asked", [(None, 0), (True, 1)])
def test_remove_port(reg, two, force, asked):
    reg.removePort("A", 0, force)
    assert reg.getPorts("A") == {}
    assert two.da.disconnects == asked  # None: the driver is not asked
    assert two.da.connected() is (force is None)
    assert reg.getPortDriver("B", 0) is two.db


def test_remove_port_of_a_driver_that_is_not_connected(reg, two):
    two.da._connected = False
    reg.removePort("A", 0)
    assert reg.getPorts("A") == {} and two.da.disconnects == 0


def test_port_drivers(reg, fam, two):
    extra = fam.Device(two.a, 3)
    extra.connect()
    assert reg.getPortDrivers() == [two.da, extra, two.db]  # first-connected master first
    assert reg.getPortDrivers("") == [two.da, extra, two.db]
    assert reg.getPortDrivers("A") == [two.da, extra]
    assert reg.getPortDrivers("X") == []
    listed = reg.getPortDrivers("A")
    listed.clear()
    assert reg.getPortDrivers("A") == [two.da, extra]


# ------------------------------------------------------- connected devices

def test_connected_devices(reg):
    first, second, other = object(), object(), object()
    reg.addConnectedDev(("A", 1), first)
    reg.addConnectedDev(("B", 0), other)
    reg.addConnectedDev(("A", 1), second)  # replaces, keeps its place
    reg.addConnectedDev(("A", 0), first)
    assert reg.getConnectedDev(("A", 1)) is second
    assert reg.getConnectedDev(("A", 2)) is None
    assert reg.getConnectedDevs() == [second, other, first]
    assert reg.getConnectedDevPorts("A") == [1, 0]
    assert reg.getConnectedDevPorts("C") == []
    pairs = [("A", 1), ("B", 0), ("A", 0)]
    assert reg.getConnectedDevPorts() == reg.getConnectedDevPorts("") == pairs
    assert reg.removeConnectedDev(("A", 1)) is second
    with pytest.raises(KeyError):
        reg.removeConnectedDev(("A", 1))
    assert P.CommonDriverManager.addConnectedDev.__doc__ == "aName: tuple of address, port"


# ------------------------------------------------------------ IODD masters

def test_iodd_masters(reg, fam, two):
    other = make_family("Other", reg)
    assert reg.getIoddMaster(other.Base, "A") is None  # family not registered
    assert reg.getIoddMaster(fam.Base, "C") is None
    assert reg.getIoddMaster(fam.Base, "A") is two.ia
    assert reg.getIoddMasters() == [two.ia, two.ib]
    with pytest.raises(P.DriverException, match=r"^Master already registered for A\.$"):
        reg.addIoddMaster(IoddMaster(two.a))
    with pytest.raises(KeyError):
        reg.addIoddMaster(IoddMaster(other.Master.__new__(other.Master), "Z"))
    reg.removeIoddMaster(IoddMaster(two.a))  # whatever stands under the address goes
    assert reg.getIoddMasters() == [two.ib]
    with pytest.raises(P.DriverException, match=r"^No master registered for A\.$"):
        reg.removeIoddMaster(two.ia)


def test_family_removal_drops_its_iodd_masters(reg, fam, two):
    reg.removeBaseDriver(fam.Base, force=True)
    assert reg.getIoddMasters() == [] and reg._ioddmasters == {}
    # connected-device entries belong to the higher layer and stay
    assert reg.getConnectedDevPorts() == [("A", 0), ("B", 0)]


# ---------------------------------------------------------------- renaming

def test_rename_address(reg, fam, two):
    two.a.address = "A2"  # the master sets its own address first
    reg.renameAddress("A", "A2")
    assert reg.getConnectedDevPorts() == [("B", 0), ("A2", 0)]
    assert reg.getConnectedDev(("A2", 0)) is two.ca
    assert (two.ca._port, two.ca._device._address) == (("A2", 0), "A2")
    assert (two.cb._port, two.cb._device._address) == (("B", 0), "B")
    assert reg.getPortDriver("A2", 0) is two.da
    assert not reg.checkMasterDriver("A") and not reg.checkActiveMasterDriver("A")
    assert reg.getMasterAddresses() == reg.getActiveMasterAddresses() == ["B", "A2"]
    assert reg.getDriverAddresses(fam.Base) == reg.getActiveDriverAddresses(fam.Base) == ["B", "A2"]
    assert reg.getPortDrivers() == [two.db, two.da]
    assert list(reg._ioddmasters[fam.Base]) == ["B", "A2"]
    assert reg.getIoddMaster(fam.Base, "A2") is two.ia
    assert two.da.port == 0 and two.da.master is two.a  # device drivers unchanged
    # the renamed master disconnects and is removed under its new name
    reg.removeBaseDriver(fam.Base, force=True)
    assert snapshot(reg)["_masters"] == {} and two.a.disconnects == [(None, True, True)]


def test_rename_device_without_higher_layer_object(reg, fam, two):
    two.da._connectediodd = None
    reg.renameAddress("A", "A2")
    assert reg.getPortDriver("A2", 0) is two.da
    assert two.ca._port == ("A", 0)  # not reached through the driver


def test_rename_of_an_inactive_address(reg, fam, two):
    fam.Master(two.base, "C")
    before = snapshot(reg)
    for old in ("C", "X"):
        with pytest.raises(KeyError):
            reg.renameAddress(old, "N")
    assert snapshot(reg) == before


@pytest.mark.parametrize("holder", ["master", "active", "iodd master", "device"])
def test_rename_onto_a_taken_address(reg, fam, two, holder):
    """Moving onto an address another master holds would drop its entries."""
    new = "B"
    if holder == "master":
        fam.Master(two.base, new := "C")
    elif holder == "iodd master":
        reg.addIoddMaster(IoddMaster(two.a, new := "C"))
    elif holder == "device":
        reg.addConnectedDev((new := "C", 5), object())
    before = snapshot(reg)
    with pytest.raises(P.DriverException, match=rf"^Master already registered for {new}\.$"):
        reg.renameAddress("A", new)
    assert snapshot(reg) == before
    assert two.ca._port == ("A", 0)


def test_rename_to_the_same_name_changes_nothing(reg, two):
    before = snapshot(reg)
    reg.renameAddress("A", "A")
    assert snapshot(reg) == before
    assert list(reg._masters) == ["A", "B"]


@pytest.mark.parametrize("adict, old, new, after", [
    ({"a": 1, "b": 2}, "a", "c", {"b": 2, "c": 1}),  # moved entries stand last
    ({"a": 1, "b": 2}, "x", "c", {"a": 1, "b": 2}),
    ({"a": 1, "b": 2}, "a", "b", {"b": 1}),  # replaces an entry there
    ({"a": 1, "b": 2}, "a", "a", {"a": 1, "b": 2}),  # equal names keep the entry
    ({("A", 0): 1}, ("A", 0), ("B", 0), {("B", 0): 1}),
])
def test_rename_key(adict, old, new, after):
    assert P.CommonDriverManager._renameKey(adict, old, new) is None
    assert adict == after and list(adict) == list(after)


def test_tables_untouched_by_lookups(reg, two):
    before = snapshot(reg)
    reg.getPorts("X")
    reg.getPortDrivers()
    reg.getConnectedDevPorts("A")
    reg.getIoddMaster(two.base.__class__, "X")
    reg.checkActivePorts("X", 0)
    assert snapshot(reg) == before
