"""Global communication statistics of Pellisk: selection, views, clearing and reports."""

import inspect
import json

import pytest

from helpers.child import run_child
from helpers.drivers_stat import DRIVER_NAMES, Family, driver_list
from velmora.base import Pellisk as P

TABLES = ["discoveryAllDuration", "discoveryAddrDuration", "discoveryAllRepeats",
          "discoveryAddrRepeats", "masterConnectDuration", "drvConnectDuration",
          "devConnectDuration", "receiveRepeats", "sendRepeats", "receiveDuration",
          "sendReceiveDuration"]
MASTER_TABLES = TABLES[:5]
PORT_TABLES = ["drvConnectDuration", "receiveRepeats", "sendRepeats", "receiveDuration",
               "sendReceiveDuration"]
A, B = "192.168.0.10", "192.168.0.11"


@pytest.fixture
def stats():
    return P.Statistics(driver_list())


@pytest.fixture
def vav():
    return Family("VAV-OD")


@pytest.fixture
def sim():
    return Family("Sim")


def test_class_definitions():
    assert (P.BaseStatistics.__doc__, P.Statistics.__doc__) == ("Base Statistics", "Statisticts")
    assert str(inspect.signature(P.Statistics)) == "(drivers)"
    signatures = {
        "getDevStatistics": "(self, drv, port=None, address=None)",
        "getMasterStatistics": "(self, drv, addr=None)",
        "clear": "(self, addr=None, values=None, driver=None)",
        "getStat": "(self, getPorts=False)",
        "getMasterSel": "(drv, addr=None)",
        "getDeviceSel": "(drv, port=None, address=None)",
    }
    for name, signature in signatures.items():
        assert str(inspect.signature(getattr(P.Statistics, name))) == signature


def test_new_object(stats):
    assert stats.getStat() == {**{t: None for t in TABLES}, "masters": {}}
    assert list(stats.getStat()) == TABLES + ["masters"]
    assert stats._statNames == sorted(TABLES)
    assert stats.active is True
    assert stats._addrPorts == {"sim": []}
    assert stats._driverNames == DRIVER_NAMES
    assert stats._driverStats == [getattr(stats, t) for t in MASTER_TABLES + PORT_TABLES]
    tables = MASTER_TABLES + PORT_TABLES
    assert all(a is getattr(stats, t) for a, t in zip(stats._driverStats, tables))
    assert repr(stats) == json.dumps({"GlobalStatistics": stats.getStat()}, indent=4)


# ---------------------------------------------------------------- selectors

def test_selectors(vav, sim):
    m = vav.master(A)
    d = vav.device(m, 2)
    sel = P.Statistics
    assert sel.getMasterSel(m) == ("VAV-OD", A)
    assert sel.getMasterSel(vav.base, B) == ("VAV-OD", B)
    assert sel.getMasterSel(m, "") == ("VAV-OD", A)
    assert sel.getDeviceSel(d) == ("VAV-OD", A, 2)
    assert sel.getDeviceSel(m, 3) == ("VAV-OD", A, 3)
    assert sel.getDeviceSel(vav.base, 4, B) == ("VAV-OD", B, 4)
    sm = sim.master("sim-master-7")
    assert sel.getMasterSel(sm) == sel.getMasterSel(sim.base, "x") == ("Sim", "sim")
    assert sel.getDeviceSel(sim.device(sm, 3)) == ("Sim", "sim", 0)
    assert sel.getDeviceSel(sim.base, 5, "y") == ("Sim", "sim", 0)


class NoBase:
    @staticmethod
    def driverName():
        return "VAV-OD"


@pytest.mark.parametrize("request_view", [
    lambda s: s.getMasterStatistics(NoBase()),
    lambda s: s.getDevStatistics(NoBase(), 1),
    lambda s: s.getDevStatistics(object(), 1, A),
])
def test_drivers_lacking_what_selection_reads(stats, request_view):
    with pytest.raises(AttributeError):
        request_view(stats)
    assert stats._cache == {} and stats._addrPorts == {"sim": []}
    assert all(getattr(stats, t) == {} for t in TABLES)


# -------------------------------------------------------------------- views

def test_master_view_is_shared_by_master_and_base_driver(stats, vav):
    m = vav.master(A)
    view = stats.getMasterStatistics(m)
    assert stats.getMasterStatistics(m) is view
    assert stats.getMasterStatistics(vav.base, A) is view
    assert stats.getMasterStatistics(vav.base, B) is not view
    assert stats._addrPorts == {"sim": [], A: [], B: []}


def test_device_view_is_shared_by_all_three_driver_levels(stats, vav):
    m = vav.master(A)
    view = stats.getDevStatistics(vav.device(m, 2))
    assert stats.getDevStatistics(m, 2) is view
    assert stats.getDevStatistics(vav.base, 2, A) is view
    assert stats.getDevStatistics(vav.device(vav.master(A), 2)) is view
    assert (view._drvName, view._addr, view._port) == ("VAV-OD", A, 2)
    assert stats._addrPorts == {"sim": [], A: [2]}
    assert list(stats.getStat()["masters"]) == [A]
    assert stats.getStat()["masters"][A]["driver"] == "VAV-OD"


def test_device_view_records(stats, vav):
    view = stats.getDevStatistics(vav.base, 2, A)
    msel = ("VAV-OD", A)
    kinds = {"receiveRepeats": P.Stat, "sendRepeats": P.Stat, "receiveDuration": P.StatMs,
             "sendReceiveDuration": P.StatMs, "drvConnectDuration": P.StatSec}
    for name, cls in kinds.items():
        record = getattr(view, name)
        assert type(record) is cls
        assert getattr(stats, name)[msel] == {2: record}
    assert view.devConnectDuration is stats.devConnectDuration[(A, 2)]
    assert type(view.devConnectDuration) is P.StatSec
    master_kinds = [P.StatMs, P.StatMs, P.Stat, P.Stat, P.StatSec]
    assert [type(getattr(stats, t)[msel]) for t in MASTER_TABLES] == master_kinds
    assert view._statNames == ["devConnectDuration", "drvConnectDuration", "receiveDuration",
                               "receiveRepeats", "sendReceiveDuration", "sendRepeats"]


def test_simulated_devices_share_one_view(stats, sim):
    view = stats.getDevStatistics(sim.device(sim.master("one"), 4))
    assert stats.getDevStatistics(sim.device(sim.master("two"), 1)) is view
    assert view.getStat()["driver"] == "Sim"
    assert (view.getStat()["address"], view.getStat()["port"]) == ("sim", 0)
    assert stats._addrPorts == {"sim": [0]}


def test_records_are_never_replaced(stats, vav):
    m = vav.master(A)
    stats.getDevStatistics(m, 1).receiveRepeats.add(3)
    before = {t: getattr(stats, t)[("VAV-OD", A)] for t in MASTER_TABLES}
    stats.checkMaster(("VAV-OD", A))
    stats.checkDev("VAV-OD", A, 1)
    assert {t: getattr(stats, t)[("VAV-OD", A)] for t in MASTER_TABLES} == before
    assert stats.receiveRepeats[("VAV-OD", A)][1].count == 1


def test_a_sample_shows_in_every_report(stats, vav):
    m = vav.master(A)
    master_view = stats.getMasterStatistics(m)
    assert master_view.getStat()["ports"] == {}
    assert all(master_view.getStat()[t] is None for t in PORT_TABLES)
    dev = stats.getDevStatistics(m, 1)
    dev.receiveDuration.add(0.002)
    one = {"count": 1, "min": "2.000 ms", "max": "2.000 ms"}
    assert dev.getStat()["receiveDuration"] == one
    assert master_view.getStat()["ports"][1]["receiveDuration"] == one
    assert master_view.getStat()["receiveDuration"] == one
    assert stats.getStat()["receiveDuration"] == one
    assert stats.getStat()["masters"][A]["receiveDuration"] == one
    assert '"1": {' in repr(master_view)


# ----------------------------------------------------------------- clearing

def fill(stats, *families_and_addresses):
    """Puts one sample in every record of port 1 of each master."""
    for family, address in families_and_addresses:
        m = family.master(address)
        mv = stats.getMasterStatistics(m)
        dv = stats.getDevStatistics(m, 1)
        for name in MASTER_TABLES:
            getattr(mv, name).add(1)
        for name in PORT_TABLES + ["devConnectDuration"]:
            getattr(dv, name).add(1)


def counts(stats):
    """Sample counts of every record, by table and key."""
    out = {}
    for t in TABLES:
        for key, entry in getattr(stats, t).items():
            if isinstance(entry, dict):
                for port, record in entry.items():
                    out[(t, key, port)] = record.count
            else:
                out[(t, key)] = entry.count
    return out


@pytest.fixture
def filled(stats, vav):
    ifm = Family("ifm-IP")
    fill(stats, (vav, A), (vav, B), (ifm, A))
    return stats


def test_clear_everything(filled):
    filled.clear()
    assert set(counts(filled).values()) == {0}


@pytest.mark.parametrize("kwargs, message", [
    ({"driver": "nobody"}, "Driver not found: nobody"),
    ({"driver": ["VAV-OD", "nobody"], "addr": "10.9.9.9"}, "Driver not found: nobody"),
    ({"addr": [A, "10.9.9.9"]}, "Address not found: 10.9.9.9"),
    ({"addr": A, "values": ["sendRepeats", "noSuchStat"]}, "Statistic not found: noSuchStat"),
])
def test_clear_refuses_unknown_names(filled, kwargs, message):
    before = counts(filled)
    with pytest.raises(KeyError) as err:
        filled.clear(**kwargs)
    assert err.value.args == (message,)
    if "values" not in kwargs:
        assert counts(filled) == before


def test_clear_stops_at_an_unknown_statistic_after_clearing_the_ones_before(filled):
    with pytest.raises(KeyError):
        filled.clear(values=["sendRepeats", "noSuchStat", "receiveRepeats"])
    after = counts(filled)
    assert all(n == 0 for k, n in after.items() if k[0] == "sendRepeats")
    assert all(n == 1 for k, n in after.items() if k[0] == "receiveRepeats")


def cleared(filled, **kwargs):
    filled.clear(**kwargs)
    return {k for k, n in counts(filled).items() if n == 0}


def test_clear_by_address(filled):
    gone = cleared(filled, addr=A)
    assert gone and all(k[1] in (("VAV-OD", A), ("ifm-IP", A), (A, 1)) for k in gone)
    assert ("devConnectDuration", (A, 1)) in gone
    assert ("devConnectDuration", (B, 1)) not in gone
    assert len(gone) == 2 * 10 + 1


def test_clear_by_driver_and_value(filled):
    gone = cleared(filled, values="receiveDuration", driver="VAV-OD")
    assert gone == {("receiveDuration", ("VAV-OD", A), 1), ("receiveDuration", ("VAV-OD", B), 1)}


def test_clear_by_driver_clears_only_its_masters_device_connects(filled):
    gone = cleared(filled, driver=["ifm-IP"])
    assert ("devConnectDuration", (A, 1)) in gone
    assert ("devConnectDuration", (B, 1)) not in gone
    assert ("masterConnectDuration", ("VAV-OD", A)) not in gone


def test_clear_by_driver_and_address(filled):
    gone = cleared(filled, driver="VAV-OD", addr=[B])
    assert {k[1] for k in gone} == {("VAV-OD", B), (B, 1)}


def test_address_of_a_master_view_is_accepted_by_clear(stats, vav):
    stats.getMasterStatistics(vav.master(A)).masterConnectDuration.add(0.5)
    stats.clear(addr=A)
    assert stats.masterConnectDuration[("VAV-OD", A)].count == 0


# ------------------------------------------------------------------ reports

def test_static_helpers():
    s = P.Stat()
    s.add(2)
    assert P.Statistics.stat(None) is None
    assert P.Statistics.stat(s) == s.getStat()
    assert P.Statistics.mergestat({}) is None
    assert P.Statistics.mergestat(None) is None
    assert P.Statistics.mergestat({"a": {1: s}, "b": {}}) == s.getStat()
    nested = {"x": {1: s, 2: {3: s}}}
    P.Statistics._clearStat(nested)
    assert s.count == 0


CLEAR_WALK = """
import json
from velmora.base import Pellisk as P
record = P.Stat()
record.add(1)
{build}
try:
    P.Statistics._clearStat(table)
    print(json.dumps(["cleared", record.count]))
except RecursionError:
    print(json.dumps(["RecursionError", record.count]))
"""


@pytest.mark.parametrize("build, count", [
    ("table = {1: record}\ntable[2] = table", 0),
    ("table = {1: record}\nfor _ in range(100000):\n    table = {0: table}", 1),
], ids=["holds_itself", "nested_100000_deep"])
def test_clearing_a_table_nested_too_deep_raises_recursion_error(build, count):
    # The walk stops at the recursion limit; a record met before it is cleared.
    result = run_child(CLEAR_WALK.format(build=build), env={"PYTHONMALLOC": "debug"})
    assert result == ["RecursionError", count]


def test_ports_in_the_global_report(stats, vav):
    stats.getMasterStatistics(vav.master(A))
    stats.getDevStatistics(vav.master(B), 3)
    masters = stats.getStat(getPorts=True)["masters"]
    assert "ports" not in masters[A]
    assert masters[B]["ports"] == {3: {t: None for t in PORT_TABLES}}
    assert "ports" not in stats.getStat()["masters"][B]


def test_same_address_in_two_families(stats, vav):
    stats.getDevStatistics(vav.master(A), 2)
    stats.getDevStatistics(Family("ifm-IP").master(A), 2)
    assert stats._addrPorts == {"sim": [], A: [2]}
    assert stats.getStat()["masters"][A]["driver"] == "ifm-IP"  # the later entry
