"""Master, device and connection statistics views of Pellisk."""

import inspect
import json

import pytest

from helpers.drivers_stat import Family, driver_list
from velmora.base import Pellisk as P

PORT_TABLES = ["drvConnectDuration", "receiveRepeats", "sendRepeats", "receiveDuration",
               "sendReceiveDuration"]
MASTER_RECORDS = ["discoveryAllDuration", "discoveryAddrDuration", "discoveryAllRepeats",
                  "discoveryAddrRepeats", "masterConnectDuration"]
A = "192.168.0.10"


@pytest.fixture
def stats():
    return P.Statistics(driver_list())


@pytest.fixture
def master():
    return Family("VAV-OD").master(A)


@pytest.fixture
def master_view(stats, master):
    """A master view with device views on ports 0, 1 and 3, every record holding one sample."""
    view = stats.getMasterStatistics(master)
    for name in MASTER_RECORDS:
        getattr(view, name).add(1)
    for port in (0, 1, 3):
        dev = stats.getDevStatistics(master, port)
        for name in PORT_TABLES + ["devConnectDuration"]:
            getattr(dev, name).add(port + 1)
    return view


def port_counts(view):
    return {(name, port): record.count
            for name in PORT_TABLES for port, record in getattr(view, name).items()}


@pytest.mark.parametrize("cls, doc, signature", [
    (P.MasterStatistics, "Master driver statisticts", "(stat, drv, addr=None)"),
    (P.DevStatistics, "Device statistics", "(stat, drv, port=None, address=None)"),
    (P.ConnStatistics, "Connection statistics", "()"),
])
def test_class_definitions(cls, doc, signature):
    assert cls.__doc__ == doc
    assert str(inspect.signature(cls)) == signature


def test_master_view_refers_to_the_global_records(stats, master_view):
    sel = ("VAV-OD", A)
    assert (master_view._drvName, master_view._addr) == sel
    for name in MASTER_RECORDS:
        assert getattr(master_view, name) is getattr(stats, name)[sel]
    for name in PORT_TABLES:
        assert getattr(master_view, name) is getattr(stats, name)[sel]
    assert master_view._addrStats == [getattr(master_view, n) for n in MASTER_RECORDS]
    assert master_view._statNames == sorted(MASTER_RECORDS + PORT_TABLES)
    assert stats._addrPorts == {"sim": [], A: [0, 1, 3]}


def test_master_view_report(master_view):
    report = master_view.getStat()
    assert list(report) == ["driver", "address", "discoveryAllDuration", "discoveryAllRepeats",
                            "discoveryAddrDuration", "discoveryAddrRepeats",
                            "masterConnectDuration"] + PORT_TABLES + ["ports"]
    assert report["discoveryAllRepeats"] == {"count": 1, "min": "1", "max": "1"}
    assert report["discoveryAllDuration"] == {"count": 1, "min": "1000.000 ms",
                                              "max": "1000.000 ms"}
    assert report["receiveRepeats"] == {"count": 3, "min": "1", "max": "4",
                                        "mean": "2.3333333333333335"}
    assert list(report["ports"]) == [0, 1, 3]
    assert report["ports"][3] == master_view.getPortStat(3) == master_view.getStat(3)
    assert list(report["ports"][3]) == PORT_TABLES
    assert report["ports"][3]["sendRepeats"] == {"count": 1, "min": "4", "max": "4"}
    assert master_view.getStat(2) == {t: None for t in PORT_TABLES}
    assert repr(master_view) == json.dumps({"MasterStatistics": report}, indent=4)


@pytest.mark.parametrize("ports, cleared_ports", [
    (3, {3}), (0, {0}), ([1, 3, 7], {1, 3}), (None, {0, 1, 3}), ([], {0, 1, 3}),
])
def test_master_view_clear_ports(master_view, ports, cleared_ports):
    master_view.clear(ports=ports)
    assert all(getattr(master_view, n).count == 0 for n in MASTER_RECORDS)
    assert {k for k, n in port_counts(master_view).items() if n == 0} == {
        (name, port) for name in PORT_TABLES for port in cleared_ports}


def test_master_view_clear_values(master_view):
    master_view.clear(values="masterConnectDuration")
    assert master_view.masterConnectDuration.count == 0
    assert all(getattr(master_view, n).count == 1 for n in MASTER_RECORDS[:4])
    assert set(port_counts(master_view).values()) == {1}
    master_view.clear(ports=1, values=["receiveDuration"])
    assert {k for k, n in port_counts(master_view).items() if n == 0} == {("receiveDuration", 1)}


def test_master_view_clear_unknown_value(master_view):
    with pytest.raises(KeyError, match="Statistic not found: bogus"):
        master_view.clear(values=["masterConnectDuration", "bogus"])
    assert master_view.masterConnectDuration.count == 0


def test_device_view_report_and_clear(stats, master, master_view):
    dev = stats.getDevStatistics(master, 1)
    report = dev.getStat()
    assert list(report) == ["driver", "address", "port", "drvConnectDuration",
                            "devConnectDuration", "sendRepeats", "receiveRepeats",
                            "receiveDuration", "sendReceiveDuration"]
    assert (report["driver"], report["address"], report["port"]) == ("VAV-OD", A, 1)
    assert report["devConnectDuration"] == {"count": 1, "min": "2.000 s", "max": "2.000 s"}
    assert repr(dev) == json.dumps({"DeviceStatistics": report}, indent=4)
    dev.clear(values="sendRepeats")
    assert dev.sendRepeats.count == 0 and dev.receiveRepeats.count == 1
    dev.clear()
    assert all(dev.getStat()[n] is None for n in dev._statNames)
    assert master_view.getStat(0)["sendRepeats"]["count"] == 1
    with pytest.raises(KeyError, match="Statistic not found: nope"):
        dev.clear(values="nope")


def test_get_statistic(stats, master_view):
    assert master_view.getStatistic("receiveRepeats") is master_view.receiveRepeats
    assert stats.getStatistic("_cache") is stats._cache
    with pytest.raises(KeyError) as err:
        stats.getStatistic("missing")
    assert err.value.args == ("Statistic not found: missing",)


def test_connection_statistics():
    c = P.ConnStatistics()
    assert repr(c) == '{\n    "duration": null,\n    "repeats": null,\n    "errors": 0\n}'
    assert c._statNames == ["duration", "repeats"]
    assert (type(c.repeats), type(c.duration), c.duration.hist) == (P.Stat, P.StatSec, None)
    assert c.repeats.hist.maxlen == 10
    c.repeats.add(2)
    c.duration.add(0.5)
    c.duration.add(1.5)
    c.errors += 1
    assert c.getStat() == {"duration": {"count": 2, "min": "0.500 s", "max": "1.500 s",
                                        "mean": "1.000 s"},
                           "repeats": {"count": 1, "min": "2", "max": "2"}, "errors": 1}
    c.clear()
    assert c.getStat() == {"duration": None, "repeats": None, "errors": 0}


def test_python_subclass_of_a_view_lists_its_own_statistics(stats, master):
    class Extra(P.DevStatistics):
        def __init__(self, *args):
            self.custom = P.Stat()
            super().__init__(*args)

    view = Extra(stats, master, 5)
    assert "custom" in view._statNames
    view.custom.add(1)
    view.clear(values="custom")
    assert view.custom.count == 0


GOLDEN = """\
{
    "GlobalStatistics": {
        "discoveryAllDuration": {
            "count": 2,
            "min": "100.000 ms",
            "max": "300.000 ms",
            "mean": "200.000 ms"
        },
        "discoveryAddrDuration": null,
        "discoveryAllRepeats": {
            "count": 1,
            "min": "2",
            "max": "2"
        },
        "discoveryAddrRepeats": null,
        "masterConnectDuration": {
            "count": 1,
            "min": "1.250 s",
            "max": "1.250 s"
        },
        "drvConnectDuration": {
            "count": 1,
            "min": "0.500 s",
            "max": "0.500 s"
        },
        "devConnectDuration": null,
        "receiveRepeats": {
            "count": 3,
            "min": "0",
            "max": "1",
            "mean": "0.3333333333333333"
        },
        "sendRepeats": null,
        "receiveDuration": {
            "count": 3,
            "min": "2.000 ms",
            "max": "6.000 ms",
            "mean": "4.000 ms"
        },
        "sendReceiveDuration": null,
        "masters": {
            "192.168.0.10": {
                "driver": "VAV-OD",
                "discoveryAllDuration": {
                    "count": 1,
                    "min": "300.000 ms",
                    "max": "300.000 ms"
                },
                "discoveryAddrDuration": null,
                "discoveryAllRepeats": {
                    "count": 1,
                    "min": "2",
                    "max": "2"
                },
                "discoveryAddrRepeats": null,
                "masterConnectDuration": {
                    "count": 1,
                    "min": "1.250 s",
                    "max": "1.250 s"
                },
                "drvConnectDuration": {
                    "count": 1,
                    "min": "0.500 s",
                    "max": "0.500 s"
                },
                "receiveRepeats": {
                    "count": 2,
                    "min": "0",
                    "max": "1",
                    "mean": "0.5"
                },
                "sendRepeats": null,
                "receiveDuration": {
                    "count": 2,
                    "min": "2.000 ms",
                    "max": "6.000 ms",
                    "mean": "4.000 ms"
                },
                "sendReceiveDuration": null
            },
            "sim": {
                "driver": "Sim",
                "discoveryAllDuration": {
                    "count": 1,
                    "min": "100.000 ms",
                    "max": "100.000 ms"
                },
                "discoveryAddrDuration": null,
                "discoveryAllRepeats": null,
                "discoveryAddrRepeats": null,
                "masterConnectDuration": null,
                "drvConnectDuration": null,
                "receiveRepeats": {
                    "count": 1,
                    "min": "0",
                    "max": "0"
                },
                "sendRepeats": null,
                "receiveDuration": {
                    "count": 1,
                    "min": "4.000 ms",
                    "max": "4.000 ms"
                },
                "sendReceiveDuration": null
            }
        }
    }
}"""


def test_golden_report_of_a_small_scenario(stats):
    vav, sim = Family("VAV-OD"), Family("Sim")
    # A discovery finds one master, which then connects.
    stats.getMasterStatistics(vav.base, A).discoveryAllDuration.add(0.3)
    stats.getMasterStatistics(vav.base, A).discoveryAllRepeats.add(2)
    master = vav.master(A)
    stats.getMasterStatistics(master).masterConnectDuration.add(1.25)
    # A device on port 1 connects and reads twice.
    dev = stats.getDevStatistics(vav.device(master, 1))
    dev.drvConnectDuration.add(0.5)
    for repeats, seconds in ((1, 0.002), (0, 0.006)):
        dev.receiveRepeats.add(repeats)
        dev.receiveDuration.add(seconds)
    # The simulator: one discovery and one read.
    stats.getMasterStatistics(sim.base, "anything").discoveryAllDuration.add(0.1)
    sim_dev = stats.getDevStatistics(sim.device(sim.master("sim-1"), 2))
    sim_dev.receiveRepeats.add(0)
    sim_dev.receiveDuration.add(0.004)
    assert repr(stats) == GOLDEN


def test_json_keeps_non_ascii_text(stats):
    view = stats.getMasterStatistics(Family("VAV-OD").master("gerät-µ"))
    assert '"address": "gerät-µ"' in repr(view)
    assert '"gerät-µ": {' in repr(stats)
