"""CommonDriverManager: base drivers, masters, connected masters, the removal cascade."""

import inspect
import types

import pytest

from velmora.base import Pellisk as P
from helpers.registry import TABLES, ConnectedDev, IoddMaster, make_family, snapshot


class RecordingLogger:
    """The API object's logger: records each debug call as (format, args)."""

    def __init__(self):
        self.calls = []

    def debug(self, msg, *args):
        self.calls.append((msg, args))

    @property
    def lines(self):
        return [msg % args for msg, args in self.calls]


@pytest.fixture
def api(monkeypatch):
    """Stand-in for the higher layer's API object in CommonDriverManager.iodd."""
    api = types.SimpleNamespace(_logger=RecordingLogger())
    monkeypatch.setattr(P.CommonDriverManager, "iodd", api)
    return api


@pytest.fixture
def reg():
    return P.CommonDriverManager()


@pytest.fixture
def fam(reg):
    return make_family("TMG-USB", reg)


@pytest.fixture
def busy(reg, fam):
    """Family K with masters A, B, C; A and B connected; devices on A:0, A:1 and B:0."""
    base = fam.Base()
    a, b, c = (fam.Master(base, x) for x in "ABC")
    a.connect()
    b.connect()
    devs = [fam.Device(a, 0), fam.Device(a, 1), fam.Device(b, 0)]
    for d in devs:
        d.connect(ConnectedDev(d.master.address, d.port))
    return types.SimpleNamespace(base=base, a=a, b=b, c=c, devs=devs)


def test_class_and_tables():
    assert P.CommonDriverManager.__doc__ == "Manager for commonly used drivers."
    assert P.CommonDriverManager.iodd is None
    reg = P.CommonDriverManager()
    assert list(vars(reg)) == TABLES
    assert all(getattr(reg, t) == {} for t in TABLES)
    assert len({id(getattr(reg, t)) for t in TABLES}) == 8
    assert str(inspect.signature(P.CommonDriverManager.removeBaseDriver)) == \
        "(self, drvType, force=False)"
    assert str(inspect.signature(P.CommonDriverManager.getPortDrivers)) == "(self, address=None)"


def test_fresh_registry(reg, fam):
    K = fam.Base
    assert list(reg.getBaseDrivers()) == []
    for getter in ("getMasterAddresses", "getMasterDrivers", "getActiveMasterAddresses",
                   "getInactiveMasterAddresses", "getActiveMasterDrivers"):
        assert getattr(reg, getter)() == []
    a, b = reg.getDriverAddresses(K), reg.getDriverAddresses(K)
    assert a == [] and a is not b  # new lists
    assert reg.getActiveDriverAddresses(K) == []
    assert reg.checkBaseDriverActive(K) is False
    with pytest.raises(P.DriverException, match=r"^No driver registered for TMG-USB\.$"):
        reg.getBaseDriver(K)


def test_base_driver_registration(reg, fam, api):
    view = reg.getBaseDrivers()
    base = fam.Base()
    assert list(view) == [base]  # a live view
    assert reg.getBaseDriver(fam.Base) is base and reg.checkBaseDriverActive(fam.Base)
    for table in ("_addresses", "_openAddresses", "_ioddmasters"):
        assert getattr(reg, table) == {fam.Base: type(getattr(reg, table)[fam.Base])()}
    assert api._logger.calls == [('Opened base driver "%s".', ("TMG-USB",))]

    with pytest.raises(P.DriverException, match=r"^Driver already registered: TMG-USB\.$"):
        fam.Base()
    assert reg.getBaseDriver(fam.Base) is base

    sub = type("Sub", (fam.Base,), {})()  # a subclass is another family
    assert list(view) == [base, sub]


def test_master_without_family_is_refused(reg, fam):
    before = snapshot(reg)
    with pytest.raises(KeyError):
        fam.Master(None, "A")
    assert snapshot(reg) == before


def test_master_tables(reg, fam, busy):
    assert reg.getMasterAddresses() == ["A", "B", "C"]
    assert reg.getMasterDrivers() == [busy.a, busy.b, busy.c]
    assert reg.getActiveMasterAddresses() == ["A", "B"]
    assert reg.getActiveMasterDrivers() == [busy.a, busy.b]
    assert reg.getInactiveMasterAddresses() == ["C"]
    assert reg.getMasterDriver("C") is busy.c and reg.getActiveMasterDriver("B") is busy.b
    assert (reg.checkMasterDriver("C"), reg.checkActiveMasterDriver("C")) == (True, False)
    stored = reg.getDriverAddresses(fam.Base)
    assert stored is reg._addresses[fam.Base] and stored == ["A", "B", "C"]
    assert reg.getActiveDriverAddresses(fam.Base) is reg._openAddresses[fam.Base]
    listed = reg.getMasterAddresses()
    listed.append("X")  # a copy
    assert reg.getMasterAddresses() == ["A", "B", "C"]


# (call on the busy registry, exact text of the DriverException)
REFUSALS = [
    (lambda r, f: r.getBaseDriver(make_family("Other", r).Base), "No driver registered for Other."),
    (lambda r, f: r.removeBaseDriver(make_family("Other", r).Base),
     "No driver registered for Other."),
    (lambda r, f: f.Base(), "Driver already registered: TMG-USB."),
    (lambda r, f: r.removeBaseDriver(f.Base), "Cannot remove active driver TMG-USB."),
    (lambda r, f: r.getMasterDriver("X"), "No master registered for X."),
    (lambda r, f: r.removeMasterDriver("X", True), "No master registered for X."),
    (lambda r, f: r.addMasterDriver("C", object()), "Master already registered for C."),
    (lambda r, f: r.getActiveMasterDriver("C"), "No active master registered for C."),
    (lambda r, f: r.removeActiveMasterDriver("C", True), "No active master registered for C."),
    (lambda r, f: r.addActiveMasterDriver("B", r.getMasterDriver("B")),
     "Active master already registered for B."),
    (lambda r, f: r.removeActiveMasterDriver("A"), "Cannot remove active master A."),
    (lambda r, f: r.removeMasterDriver("A"), "Cannot remove active master A."),
    (lambda r, f: r.removePort("A", 0), "Cannot remove active master A."),
    (lambda r, f: r.removePort("A", 0, False), "Cannot remove active master A."),
    (lambda r, f: r.getPortDriver("C", 0), "Cannot access port for inactive C."),
    (lambda r, f: r.removePort("X", 0, True), "Cannot access port for inactive X."),
    (lambda r, f: r._getPort("A", 7), "Port 7 not available for A."),
    (lambda r, f: r.removePort("B", 1, None), "Port 1 not available for B."),
    (lambda r, f: r.addPort("A", 1, object()), "Master A has already active port 1."),
    (lambda r, f: r.removeIoddMaster(IoddMaster(r.getMasterDriver("A"))),
     "No master registered for A."),
]


@pytest.mark.parametrize("call, text", REFUSALS)
def test_refusals_change_nothing(reg, fam, busy, api, call, text):
    before = snapshot(reg)
    api._logger.calls.clear()
    with pytest.raises(P.DriverException) as caught:
        call(reg, fam)
    assert type(caught.value) is P.DriverException
    assert str(caught.value) == caught.value.message == text
    assert snapshot(reg) == before
    assert api._logger.calls == []  # refusals are not logged
    assert [d.connected() for d in busy.devs] == [True] * 3
    assert busy.a.disconnects == busy.b.disconnects == []


def test_scenario_refused_renamed_forced(reg, fam, busy, api):
    for refused, text in [(lambda: reg.removeBaseDriver(fam.Base), "Cannot remove active driver"),
                          (lambda: reg.removeMasterDriver("B"), "Cannot remove active master B")]:
        with pytest.raises(P.DriverException, match=f"^{text}"):
            refused()
    busy.b.address = "B2"  # found again under another serial-port name
    reg.renameAddress("B", "B2")
    assert reg.getMasterAddresses() == ["A", "C", "B2"]
    api._logger.calls.clear()

    reg.removeBaseDriver(fam.Base, force=True)
    assert snapshot(reg) == {t: {} for t in TABLES}
    assert [d.disconnects for d in busy.devs] == [1, 1, 1]
    assert [d._connectediodd for d in busy.devs] == [None] * 3
    # the registry started the removal: no options, the force flag, removeDriverOrigin
    assert busy.a.disconnects == busy.b.disconnects == [(None, True, True)]
    assert busy.c.disconnects == []
    assert (busy.base.closes, busy.base._active) == (1, False)
    assert api._logger.lines == [
        'TMG-USB master "A" disconnected', 'TMG-USB master "A" removed',
        'TMG-USB master "C" removed',
        'TMG-USB master "B2" disconnected', 'TMG-USB master "B2" removed',
        'Closed base driver "TMG-USB".',
    ]


def test_close_of_the_base_driver_runs_the_cascade_once(reg, fam, busy, api):
    busy.base.close()
    assert busy.base.closes == 1  # the removal does not close it again
    assert snapshot(reg) == {t: {} for t in TABLES}
    assert api._logger.lines[-1] == 'Closed base driver "TMG-USB".'


def test_removal_of_a_family_without_connected_masters(reg, fam, api):
    base = fam.Base()
    fam.Master(base, "A")
    base._active = False  # already closed: not closed again, still reported
    reg.removeBaseDriver(fam.Base)
    assert base.closes == 0 and reg.getMasterAddresses() == []
    assert api._logger.lines[-2:] == ['TMG-USB master "A" removed', 'Closed base driver "TMG-USB".']


def test_forced_master_removal(reg, busy, api):
    api._logger.calls.clear()
    reg.removeMasterDriver("A", True)
    assert [d.disconnects for d in busy.devs] == [1, 1, 0]
    assert busy.a.disconnects == [(None, True, True)] and not busy.a.connected()
    assert reg.getMasterAddresses() == ["B", "C"]
    assert reg.getActiveMasterAddresses() == ["B"]
    assert list(reg._ports) == ["B"]
    assert reg.getDriverAddresses(busy.base.__class__) == ["B", "C"]
    assert api._logger.lines == ['TMG-USB master "A" disconnected', 'TMG-USB master "A" removed']


def test_master_disconnects_itself(reg, busy, api):
    """The master's own disconnect unregisters it from the active tables only."""
    for d in busy.devs[:2]:
        d.disconnect()
    busy.a.disconnect()
    assert busy.a.disconnects == [(None, False, False)]
    assert reg.getActiveMasterAddresses() == ["B"] and "A" not in reg._ports
    assert reg.getMasterAddresses() == ["A", "B", "C"]
    assert reg.getInactiveMasterAddresses() == ["A", "C"]


@pytest.mark.parametrize("force", [False, True])
def test_removal_of_a_master_that_lost_its_connection(reg, fam, busy, force):
    """A master whose own flag is down but which the registry lists as active
    leaves no stale active entries or ports behind."""
    busy.b._connected = False
    busy.devs[2].disconnect()
    reg.removeMasterDriver("B", force)
    assert "B" not in reg._openMasters and "B" not in reg._ports
    assert reg._openAddresses[fam.Base] == ["A"]
    assert busy.b.disconnects == []  # not connected: not asked to disconnect


def test_lost_master_with_open_ports(reg, fam, busy):
    busy.a._connected = False
    before = snapshot(reg)
    with pytest.raises(P.DriverException, match=r"^Cannot remove active master A\.$"):
        reg.removeMasterDriver("A")
    assert snapshot(reg) == before
    reg.removeBaseDriver(fam.Base, force=True)
    assert snapshot(reg) == {t: {} for t in TABLES}
    assert [d.disconnects for d in busy.devs] == [1, 1, 1]


def test_failed_master_disconnect_keeps_it_active(reg, busy):
    def broken(*args, **kwargs):
        raise OSError("link down")

    busy.b.disconnect = broken
    with pytest.raises(OSError, match="link down"):
        reg.removeActiveMasterDriver("B", True)
    # its port was released before; the master stays in every table
    assert busy.devs[2].disconnects == 1 and reg.getPorts("B") == {}
    assert reg.checkActiveMasterDriver("B") and reg.checkMasterDriver("B")


# --------------------------------------------------------- the connect line

@pytest.mark.parametrize("info, line", [
    ({"Product Name": "AL1350", "Serial Number": "000123"},
     'TMG-USB master connected to "A": AL1350, S/N: 000123'),
    ({"Product Name": "AL1350", "Serial Number": ""}, 'TMG-USB master connected to "A": AL1350'),
    ({"Product Name": "", "Product Code": "AL13"}, 'TMG-USB master connected to "A": AL13'),
    ({"Product Code": "AL13", "Serial Number": 42}, 'TMG-USB master connected to "A": AL13, S/N: 42'),
    ({"Serial Number": "9"}, 'TMG-USB master connected to "A": None, S/N: 9'),
    ({}, 'TMG-USB master connected to "A": None'),
    (None, 'TMG-USB master connected to "A": None'),
])
def test_connect_line_from_cached_info(reg, fam, api, info, line):
    master = fam.Master(fam.Base(), "A", info)
    master.connect()
    assert api._logger.lines[-1] == line
    assert api._logger.calls[-1][0] == '%s master connected to "%s": %s%s'
    assert master.infoReads == 0  # never asks the master


def test_connect_without_api_object_reads_no_info(reg, fam):
    class Untouchable(fam.Master):
        @property
        def _masterInfo(self):
            raise AssertionError("master info read")

        @_masterInfo.setter
        def _masterInfo(self, value):
            pass

    master = Untouchable(fam.Base(), "A")
    master.connect()
    assert reg.getActiveMasterAddresses() == ["A"] and reg.getPorts("A") == {}
    assert master.infoReads == 0


class BrokenInfo(dict):
    def get(self, key, default=None):
        raise RuntimeError("bad record")


@pytest.mark.parametrize("broken", ["info", "logger"])
def test_failed_connect_line_registers_nothing(reg, fam, api, broken):
    master = fam.Master(fam.Base(), "A", BrokenInfo(x=1) if broken == "info" else {})
    if broken == "logger":
        def debug(*args):
            raise RuntimeError("bad record")
        api._logger.debug = debug
    before = snapshot(reg)
    with pytest.raises(RuntimeError, match="bad record"):
        master.connect()
    assert snapshot(reg) == before and not reg.checkActiveMasterDriver("A")


def test_active_master_without_family(reg, fam):
    master = fam.Master(fam.Base(), "A")
    other = make_family("Other", reg).Master
    before = snapshot(reg)
    with pytest.raises(KeyError):
        reg.addActiveMasterDriver("A", other.__new__(other))
    assert snapshot(reg) == before
    assert not master.connected()


@pytest.mark.parametrize("failing", ["a device", "a master", "the base driver"])
def test_forced_removal_of_a_family_completes_whatever_a_driver_raises(reg, fam, busy, api,
                                                                      failing):
    """A forced removal (a base driver's close) leaves nothing of the family registered,
    and a step that failed reaches the caller once the rest is done."""
    def broken(*args, **kwargs):
        raise OSError("link down")

    if failing == "a device":
        busy.devs[0].disconnect = broken
    elif failing == "a master":
        busy.a.disconnect = broken
    else:
        busy.base.close = broken
    with pytest.raises(OSError, match="link down"):
        reg.removeBaseDriver(fam.Base, force=True)
    assert snapshot(reg) == {t: {} for t in TABLES}
    assert busy.b.disconnects == [(None, True, True)] and not busy.b.connected()
    assert api._logger.lines[-1] == 'Closed base driver "TMG-USB".'
    fam.Base()  # the family may open again
    assert reg.checkBaseDriverActive(fam.Base)


def test_driver_errors_pass_through(reg, busy):
    def broken():
        raise ValueError("device gone")

    busy.devs[0].disconnect = broken
    with pytest.raises(ValueError, match="device gone"):
        reg.removePort("A", 0, True)
    assert reg.getPortDriver("A", 0) is busy.devs[0]
