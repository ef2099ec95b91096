"""Discovery of HTTP masters: by address, and by ping or MAC scans of subnets."""

import collections
import ipaddress
import pathlib
import threading
import time

import pytest
import urllib3

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.child import netns_refusal, run_child
from helpers.clock import FakeClock
from helpers.ip_drivers import FAMILIES, HttpFamily
from helpers.masters import MasterSetting
from helpers.net import FakeGetmac, FakePing

H = K.HttpBaseDriver
_real_sleep = time.sleep
TESTS = pathlib.Path(__file__).resolve().parents[3]
NO_ICMP = ("No permission to send ping ICMP packets. Allow unprivileged ICMP echo sockets for "
           "the process's group (Linux: sysctl net.ipv4.ping_group_range) or raw sockets "
           "(Linux: the capability CAP_NET_RAW).")


def info(name="Master A", vendor="Acme", fw="2.1", serial="S1", **extra):
    return {"Vendor Name": vendor, "Product Name": name, "Firmware Version": fw,
            "Serial Number": serial, **extra}


@pytest.fixture
def setting(monkeypatch):
    return MasterSetting(monkeypatch, families=FAMILIES)


@pytest.fixture
def drv(setting):
    drv = HttpFamily(options={"interfaces": "192.168.5.1"})
    setting.logger.records.clear()
    yield drv
    drv.close()


def fields(bridge):
    return (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId, bridge.name,
            bridge.vendor, bridge.productName, bridge.productCode, bridge.fwVersion,
            bridge.serial, bridge.special, bridge._base)


def debug(setting):
    return [t for level, t in setting.logger.records if level == "debug"]


class TestAddressEntries:
    def test_one_address_gives_the_record_itself(self, setting, drv):
        drv.infos["192.168.0.20"] = info()
        for address in ("192.168.0.20", ["192.168.0.20"], ("192.168.0.20",)):
            bridge = drv.discover(address)
            assert fields(bridge) == ("192.168.0.20", None, 310, 0, None, "Acme", "Master A",
                                      "Master A", "2.1", "S1", None, drv)
        assert debug(setting)[0] == "Fake-HTTP discover: 192.168.0.20, Acme Master A (Master A), fw 2.1"

    def test_statistics_of_an_address(self, setting, drv, monkeypatch):
        clock = iter([100.0, 100.25])
        monkeypatch.setattr(K.time, "time", lambda: next(clock))
        drv.infos["192.168.0.20"] = info()
        drv.discover("192.168.0.20")
        stat = drv._getStat("192.168.0.20")
        assert (stat.discoveryAddrDuration.count, stat.discoveryAddrDuration.max) == (1, 0.25)
        assert (stat.discoveryAddrRepeats.count, stat.discoveryAddrRepeats.max) == (1, 0)
        assert stat.discoveryAllDuration.count == 0

    def test_no_master(self, drv):
        assert drv.discover("192.168.0.20") == []
        assert drv.infoCalls == [("192.168.0.20", "MainThread")]   # no retry

    @pytest.mark.parametrize("failure", [
        P.DriverException("x"), urllib3.exceptions.MaxRetryError(None, "/"), ValueError("x")])
    def test_failures_drop_the_entry_without_retry(self, drv, failure):
        drv.infos["192.168.0.20"] = failure
        drv.infos["192.168.0.21"] = info(name="B")
        found = drv.discover(["192.168.0.20", "192.168.0.21"])
        assert [b.address for b in found] == ["192.168.0.21"]
        assert [a for a, _ in drv.infoCalls] == ["192.168.0.20", "192.168.0.21"]

    def test_two_addresses_in_entry_order(self, drv):
        drv.infos = {"10.0.0.2": info(name="B"), "10.0.0.1": info(name="A")}
        assert [b.productName for b in drv.discover(["10.0.0.2", "10.0.0.1"])] == ["B", "A"]

    def test_host_names(self, drv):
        drv.infos["master.local"] = info()
        assert drv.discover("master.local") == [] and drv.infoCalls == []
        assert drv.discover("master.local", {"addrCheck": False}).address == "master.local"

    def test_no_attempts(self, drv):
        drv._discoverRetries = 0
        drv.infos["10.0.0.1"] = info()
        assert drv.discover("10.0.0.1") == [] and drv.infoCalls == []

    def test_missing_info_key_fails_and_releases_the_lock(self, drv):
        drv.infos["10.0.0.1"] = {"Vendor Name": "Acme"}
        with pytest.raises(KeyError):
            drv.discover("10.0.0.1")
        assert not drv._threadLock.locked()

    def test_empty_product_gives_no_brackets(self, setting, drv):
        drv.infos["10.0.0.1"] = info(name="")
        drv.discover("10.0.0.1")
        assert debug(setting)[-1] == "Fake-HTTP discover: 10.0.0.1, Acme , fw 2.1"

    def test_holds_the_lock(self, drv):
        def check(address, stat=None):
            assert drv._threadLock.locked()
            return info()
        drv.getMasterInfo = check
        assert drv.discover("10.0.0.1").address == "10.0.0.1"


class TestPingScan:
    def test_a_24(self, setting, drv, monkeypatch):
        ping = FakePing(alive={"192.168.5.10", "192.168.5.20"}).install(monkeypatch)
        first = []
        ping.on_ping = lambda a: first.append(threading.current_thread().name) if not first else 0
        drv.infos["192.168.5.10"] = info()
        found = drv.discover([{"addr": "192.168.5.77", "netmask": "24"}])
        assert [b.address for b in found] == ["192.168.5.10"]
        assert sorted(ping.addresses, key=ipaddress.ip_address) == [
            f"192.168.5.{i}" for i in range(256)]
        assert ping.calls[0] == ("192.168.5.0", 1, 0.5, False)
        assert first == ["MainThread"] and drv._firstPing is False
        assert sorted(a for a, _ in drv.infoCalls) == ["192.168.5.10", "192.168.5.20"]
        assert debug(setting)[0] == "Fake-HTTP 192.168.5.255: scanning 256 IPs"
        stat = drv._getStat("192.168.5.10")
        assert (stat.discoveryAllRepeats.count, stat.discoveryAllRepeats.max) == (1, 0)

    def test_later_scans_start_in_workers(self, drv, monkeypatch):
        ping = FakePing().install(monkeypatch)
        drv._firstPing = False
        threads = []
        ping.on_ping = lambda a: threads.append(threading.current_thread().name)
        drv._discoverRetries = 1
        drv.discover([{"addr": "10.1.1.1", "netmask": "/30"}])
        assert len(threads) == 4 and "MainThread" not in threads

    def test_blacklist_spares_later_attempts(self, drv, monkeypatch):
        ping = FakePing(alive={"192.168.5.20"}).install(monkeypatch)
        drv.infos["192.168.5.20"] = urllib3.exceptions.ConnectTimeoutError("no http")
        assert drv.discover() == []      # the host interfaces of the options
        assert len(ping.calls) == 256 + 255 + 255
        assert drv.infoCalls[0][0] == "192.168.5.20" and len(drv.infoCalls) == 1

    @pytest.mark.parametrize("netmask", ["24", "/24", "255.255.255.0"])
    def test_netmask_forms(self, drv, monkeypatch, netmask):
        ping = FakePing().install(monkeypatch)
        drv._discoverRetries = 1
        drv.discover([{"addr": "10.3.3.3", "netmask": netmask}])
        assert min(ping.addresses, key=ipaddress.ip_address) == "10.3.3.0"
        assert len(ping.calls) == 256

    @pytest.mark.parametrize("netmask, probes", [("255.255.254.0", 512), ("/22", 0)])
    def test_size_limit(self, setting, drv, monkeypatch, netmask, probes):
        ping = FakePing().install(monkeypatch)
        drv._discoverRetries = 1
        assert drv.discover([{"addr": "10.3.3.3", "netmask": netmask}]) == []
        assert len(ping.calls) == probes
        if not probes:
            assert debug(setting) == [
                "Fake-HTTP 10.3.3.255: discard scanning (too much addresses: 1024)"]

    def test_scanning_line_on_every_attempt(self, setting, drv, monkeypatch):
        FakePing().install(monkeypatch)
        drv.discover([{"addr": "10.3.3.3", "netmask": "/30"}])
        assert debug(setting) == ["Fake-HTTP 10.3.3.3: scanning 4 IPs"] * 3

    @pytest.mark.parametrize("entry, error", [
        ({"addr": "10.0.0.1"}, KeyError), ({"netmask": "8"}, KeyError),
        ({"addr": "10.0.0.300", "netmask": "8"}, ipaddress.AddressValueError),
        ({"addr": "10.0.0.1", "netmask": "/99"}, ipaddress.NetmaskValueError)])
    def test_bad_interface_entries(self, drv, monkeypatch, entry, error):
        FakePing().install(monkeypatch)
        with pytest.raises(error):
            drv.discover([entry])
        assert not drv._threadLock.locked()

    def test_refused_icmp_reaches_the_caller_every_time(self, drv, monkeypatch):
        FakePing(refuse=True).install(monkeypatch)
        for _ in range(2):
            with pytest.raises(P.DriverException,
                               match="^No permission to send ping ICMP packets. ") as err:
                drv.discover()
            assert isinstance(err.value.__cause__, K.icmplib.SocketPermissionError)
            assert drv._firstPing is True

    # The kinds of ICMP socket the host refuses (`privileged` values of icmplib.ping), the
    # kinds a probe tries, in order, and whether the scan finds the master.
    SOCKETS = {"unprivileged": (set(), [False], True),
               "raw-where-unprivileged-is-refused": ({False}, [False, True], True),
               "both-refused": ({False, True}, [False, True], False)}

    @pytest.mark.parametrize("refused, tried, finds", SOCKETS.values(), ids=SOCKETS)
    def test_the_raw_socket_where_the_unprivileged_one_is_refused(self, drv, monkeypatch,
                                                                 refused, tried, finds):
        # A /30: the first probe in the caller's thread, the other three in workers.
        ping = FakePing(alive={"10.0.0.1"}, refuse=refused).install(monkeypatch)
        drv.infos["10.0.0.1"] = info()
        scan = [{"addr": "10.0.0.1", "netmask": "/30"}]
        if finds:
            assert [b.address for b in drv.discover(scan)] == ["10.0.0.1"]
            assert drv._firstPing is False
            probed = ["10.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.3"]
        else:
            with pytest.raises(P.DriverException) as err:
                drv.discover(scan)
            assert str(err.value) == NO_ICMP
            raw, unprivileged = err.value.__cause__, err.value.__cause__.__context__
            assert [type(raw), type(unprivileged)] == [K.icmplib.SocketPermissionError] * 2
            assert str(raw) == str(K.icmplib.SocketPermissionError(True))
            assert str(unprivileged) == str(K.icmplib.SocketPermissionError(False))
            probed = ["10.0.0.0"]   # the first probe's refusal ends the scan
        # Each probe tries the kinds one after the other, with the same echo request.
        calls = collections.defaultdict(list)
        for address, count, timeout, privileged in ping.calls:
            calls[address].append((count, timeout, privileged))
        assert calls == {a: [(1, 0.5, p) for p in tried] for a in probed}

    def test_other_failures_in_workers_go_to_the_thread_hook(self, drv, monkeypatch):
        def odd(address):
            raise RuntimeError("odd")

        FakePing(on_ping=odd).install(monkeypatch)
        drv._firstPing = False
        drv._discoverRetries = 1
        seen = []
        monkeypatch.setattr(threading, "excepthook", lambda args: seen.append(args.exc_type))
        assert drv.discover([{"addr": "10.0.0.1", "netmask": "/30"}]) == []
        assert seen == [RuntimeError] * 4

    def test_other_info_failures_are_passed_over(self, drv, monkeypatch):
        FakePing(alive={"10.0.0.1", "10.0.0.2"}).install(monkeypatch)
        drv.infos = {"10.0.0.1": RuntimeError("odd"), "10.0.0.2": info()}
        found = drv.discover([{"addr": "10.0.0.1", "netmask": "/30"}])
        assert [b.address for b in found] == ["10.0.0.2"]

    def test_semaphore_bounds_the_workers(self, drv, monkeypatch):
        busy, most, lock = [0], [0], threading.Lock()

        def probe(address):
            with lock:
                busy[0] += 1
                most[0] = max(most[0], busy[0])
            _real_sleep(0.005)
            with lock:
                busy[0] -= 1

        FakePing(on_ping=probe).install(monkeypatch)
        drv._firstPing = False
        drv._maxNumParallelDiscoveries = 3
        drv._discoverRetries = 1
        drv.discover([{"addr": "10.0.0.1", "netmask": "/27"}])
        assert 1 < most[0] <= 3

    def test_a_late_worker_never_writes_the_result(self, drv, monkeypatch):
        release = threading.Event()
        FakePing(alive={"10.0.0.1", "10.0.0.2"},
                 on_ping=lambda a: release.wait(10) if a == "10.0.0.2" else None
                 ).install(monkeypatch)
        drv.infos = {"10.0.0.1": info(name="A"), "10.0.0.2": info(name="B")}
        drv._firstPing = False
        clock = FakeClock().install(monkeypatch)
        infos = drv._checkPing([ipaddress.ip_address("10.0.0.1"), ipaddress.ip_address("10.0.0.2")])
        assert list(infos) == ["10.0.0.1"]
        assert sum(clock.sleeps) >= 10.0
        release.set()
        for _ in range(500):
            if len(drv.infoCalls) == 2:
                break
            _real_sleep(0.01)
        _real_sleep(0.05)
        assert list(infos) == ["10.0.0.1"]


# A refused ICMP fails any scan once, in the caller's thread: the ping scan's
# own first probe, its workers (once the first probe passed) and the MAC scan.
# (_firstPing, macStart, probes of a /29)
REFUSING_SCANS = {"ping-first-probe": (True, None, 1), "ping-workers": (False, None, 8),
                  "mac": (True, "00:02:01:", 6)}


@pytest.mark.parametrize("firstPing, macStart, probes", REFUSING_SCANS.values(),
                         ids=REFUSING_SCANS)
def test_refused_icmp_fails_the_scan_once(drv, monkeypatch, firstPing, macStart, probes):
    ping = FakePing(refuse=True).install(monkeypatch)
    FakeGetmac({}).install(monkeypatch)
    drv._firstPing = firstPing
    hooked = []
    monkeypatch.setattr(threading, "excepthook", lambda args: hooked.append(args.exc_type))
    with pytest.raises(P.DriverException, match="^No permission to send ping ICMP packets. ") as err:
        drv.discover([{"addr": "10.0.0.1", "netmask": "/29"}], None, None, macStart)
    assert isinstance(err.value.__cause__, K.icmplib.SocketPermissionError)
    assert hooked == [] and not drv._threadLock.locked()
    assert drv._firstPing is firstPing
    # each probe tried the unprivileged socket, then the raw one
    assert collections.Counter(c[3] for c in ping.calls) == {False: probes, True: probes}


# A real ping scan as root on a host that lets no group open unprivileged ICMP echo
# sockets (ping_group_range "1 0", set in a network namespace of the child's own).
REAL_PING_SCAN = """
import json, os, socket, sys
sys.path.insert(0, os.environ["TESTS"])
import pytest
from velmora.base import Pellisk as P
from helpers.ip_drivers import FAMILIES, HttpFamily
from helpers.masters import MasterSetting

try:
    with open("/proc/sys/net/ipv4/ping_group_range", "w") as f:
        f.write("1 0")
    socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP).close()
except OSError as e:
    print(json.dumps({"skip": f"no raw ICMP socket or ping_group_range here: {e}"}))
    sys.exit()
with pytest.MonkeyPatch.context() as mp:
    MasterSetting(mp, families=FAMILIES)
    drv = HttpFamily(options={"interfaces": "127.0.0.1"})
    drv.infos["127.0.0.1"] = {"Vendor Name": "Acme", "Product Name": "Master A",
                              "Firmware Version": "2.1", "Serial Number": "S1"}
    try:
        found = [b.address for b in drv.discover([{"addr": "127.0.0.1", "netmask": "/30"}])]
    except P.DriverException as e:
        found = str(e)
    drv.close()
print(json.dumps({"found": found}))
"""


def test_real_ping_scan_as_root_without_unprivileged_icmp():
    refusal = netns_refusal()
    if refusal:
        pytest.skip(refusal)
    answer = run_child(REAL_PING_SCAN, netns=True, env={"TESTS": str(TESTS)})
    if "skip" in answer:
        pytest.skip(answer["skip"])
    assert answer == {"found": ["127.0.0.1"]}


class TestMacScan:
    MACS = {"192.168.5.10": "00:02:01:aa:bb:cc", "192.168.5.11": "00:07:46:aa:bb:cc",
            "192.168.5.12": "00:02:01:dd:ee:ff", "192.168.5.13": "00:0A:01:00:00:01"}

    @pytest.fixture
    def lan(self, drv, monkeypatch):
        ping = FakePing(alive=set(self.MACS) | {"192.168.5.50"}).install(monkeypatch)
        FakeGetmac(self.MACS).install(monkeypatch)
        drv.infos = {a: info(name=a) for a in self.MACS}
        return ping

    def test_prefix(self, drv, lan):
        found = drv.discover(None, None, None, "00:02:01:")
        assert sorted(b.address for b in found) == ["192.168.5.10", "192.168.5.12"]
        assert sorted(lan.addresses, key=ipaddress.ip_address) == [
            f"192.168.5.{i}" for i in range(1, 255)]
        assert {t for _, t in drv.infoCalls} == {"MainThread"}
        assert drv._firstPing is True

    def test_prefix_letter_case_counts(self, drv, lan):
        assert drv.discover(None, None, None, "00:0a:01:") == []
        assert [b.address for b in drv.discover(None, None, None, "00:0A:01:")] == ["192.168.5.13"]

    def test_other_family_masters_are_skipped(self, drv, lan, monkeypatch):
        monkeypatch.setattr(K.IoddBaseDriver, "_masterIps", {"Other": ["192.168.5.10"],
                                                             "Fake-HTTP": ["192.168.5.12"]})
        found = drv.discover(None, None, None, "00:02:01:")
        assert [b.address for b in found] == ["192.168.5.12"]

    def test_unreachable_masters_go_on_the_blacklist(self, drv, lan):
        drv.infos["192.168.5.10"] = urllib3.exceptions.MaxRetryError(None, "/")
        drv.infos["192.168.5.12"] = urllib3.exceptions.MaxRetryError(None, "/")
        assert drv.discover(None, None, None, "00:02:01:") == []
        assert len(lan.calls) == 254 + 252 + 252
        assert sorted(a for a, _ in drv.infoCalls) == ["192.168.5.10", "192.168.5.12"]

    @pytest.mark.parametrize("netmask", ["/31", "/32"])
    def test_tiny_networks_probe_nothing(self, drv, lan, netmask):
        assert drv.discover([{"addr": "192.168.5.10", "netmask": netmask}], None, None,
                            "00:02:01:") == []
        assert lan.calls == []

    def test_nothing_found_ends_the_entry(self, drv, monkeypatch):
        ping = FakePing().install(monkeypatch)
        FakeGetmac({}).install(monkeypatch)
        assert drv.discover(None, None, None, "00:02:01:") == []
        assert len(ping.calls) == 254

    @pytest.mark.parametrize("answer, mac", [
        ("00:02:01:aa:bb:cc", "00:02:01:aa:bb:cc"), ("00:00:00:00:00:00", None),
        (None, None), ("", None)])
    def test_getMac(self, monkeypatch, answer, mac):
        getmac = FakeGetmac({"10.0.0.1": answer}).install(monkeypatch)
        assert H._getMac("10.0.0.1") == mac
        assert getmac.calls == ["10.0.0.1"]

    def test_checkMacs_snapshot_and_blacklist(self, monkeypatch):
        FakePing(alive={"10.0.0.1", "10.0.0.2", "10.0.0.3"}).install(monkeypatch)
        FakeGetmac({"10.0.0.1": "aa", "10.0.0.3": "cc"}).install(monkeypatch)
        macs = H._checkMacs(ipaddress.ip_address("10.0.0.0"), range(1, 4), ["10.0.0.3"], 2)
        assert macs == {"10.0.0.1": "aa"}
