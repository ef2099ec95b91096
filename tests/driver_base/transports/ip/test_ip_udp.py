"""UDP base driver: the family's socket, draining it, and UDP discovery."""

import socket
import threading
import time

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _KorrinBase as K

from helpers.ip_drivers import (DISCOVER, FAMILIES, UdpFamily, UdpHooklessFamily,
                                answer_datagram)
from helpers.masters import MasterSetting
from helpers.net import UdpMaster, free_port, loopback_bind
from helpers.switching import switch_only_at_waits

LOOPBACK_IF = {"addr": "127.0.0.1", "netmask": "8"}


@pytest.fixture
def setting(monkeypatch):
    loopback_bind(monkeypatch)   # the driver's socket binds to 127.0.0.1, not to all interfaces
    return MasterSetting(monkeypatch, families=FAMILIES)


@pytest.fixture
def port():
    return free_port("127.0.0.2", socket.SOCK_DGRAM)


@pytest.fixture
def drv(setting, port):
    drv = UdpFamily(port, options={"interfaces": [LOOPBACK_IF]})
    setting.logger.records.clear()
    yield drv
    drv.close()


def answering(**fields):
    return lambda data, sender: [answer_datagram(**fields)] if data == DISCOVER else []


def debug(setting):
    return [t for level, t in setting.logger.records if level == "debug"]


def fast_clock(monkeypatch, step):
    """time.monotonic runs `step` seconds further at every read."""
    start, reads = time.monotonic(), [0]

    def monotonic():
        reads[0] += 1
        return start + reads[0] * step
    monkeypatch.setattr(time, "monotonic", monotonic)


class TestSocket:
    def test_opened_bound_and_drained(self, setting, port):
        drv = UdpFamily(port, options={"interfaces": [LOOPBACK_IF]}, timeout=0.7)
        try:
            udp = drv._udp
            assert isinstance(udp, socket.socket) and udp.type == socket.SOCK_DGRAM
            assert udp.getsockname()[0] == "127.0.0.1"
            assert udp.getsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT) == 1
            assert udp.gettimeout() == 0.7
            assert drv._udpport == port and drv._udpTimeout == 0.7
            assert f"Fake-UDP: Using UDP socket {udp.fileno()}" in debug(setting)
        finally:
            drv.close()

    def test_constructor_state_before_the_socket(self, setting):
        drv = object.__new__(UdpFamily)
        K.UdpBaseDriver.__init__(drv, 1234)
        assert (drv._udp, drv._udpport, drv._udpTimeout, drv._addresses) == (None, 1234, 2.3, [])

    def test_bind_failure_keeps_the_previous_socket(self, drv):
        before = drv._udp
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
            taken.bind(("127.0.0.1", 0))
            with pytest.raises(OSError):
                drv.initUdp(taken.getsockname()[1])
        assert drv._udp is before and not drv._threadLock.locked()

    @pytest.mark.short_timeout
    def test_timeouts(self, drv):
        drv.setUdpTimeout(0.0)
        assert drv._udp.gettimeout() == 0.0
        drv.setUdpTimeout()
        assert drv._udp.gettimeout() == 0.2
        drv._udpTimeout = 1.5
        drv.setUdpTimeout(None)
        assert drv._udp.gettimeout() == 1.5

    def test_close(self, setting, drv):
        udp = drv._udp
        fd = udp.fileno()
        drv.close()
        assert udp.fileno() == -1 and drv._udp is None
        # the family leaves the registry (its masters closed) before the socket closes
        assert debug(setting) == ['Closed base driver "Fake-UDP".',
                                  f"Fake-UDP: Closing UDP socket {fd}"]
        assert not drv.isValid() and not setting.registry.checkBaseDriverActive(UdpFamily)
        setting.logger.records.clear()
        drv.close()
        assert not any("Closing" in line for line in debug(setting))

    class LastExchange:
        """A connected master of the family whose disconnect sends on the family's socket
        (a stream's stop, the disconnect frame) and may fail."""

        def __init__(self, drv, address, fails):
            self.drv, self.address, self.fails, self.sent = drv, address, fails, []
            self._connected = True
            drv.commonDrivers.addMasterDriver(address, self)
            drv.commonDrivers.addActiveMasterDriver(address, self)

        def getBaseDriverType(self):
            return UdpFamily

        def driverName(self):
            return "Fake-UDP"

        def connected(self):
            return self._connected

        def disconnect(self, options=None, force=False, removeDriverOrigin=False):
            self.sent.append(self.drv._udp.fileno() != -1)   # the socket is still open
            if self.fails:
                raise RuntimeError("stream stop failed")
            self._connected = False

    def test_close_closes_the_socket_of_the_receive_it_woke(self, drv):
        """A receive waiting on the socket is woken by the close, which returns with the
        socket closed (so its port is free): the interpreter switches to the woken thread
        only where the close gives the GIL away."""
        drv._udpTimeout = 5.0
        drv._discoverRetries = 1
        udp = drv._udp
        ended = []

        def discover():
            try:
                ended.append(drv._udpDiscover(DISCOVER, "127.0.0.2"))
            except Exception as e:
                ended.append(type(e))

        waiter = threading.Thread(target=discover)
        waiter.start()
        threading.Event().wait(0.2)                       # the receive waits for a reply
        with switch_only_at_waits():
            drv.close()
            closed = udp.fileno() == -1
        waiter.join(10)
        assert closed and not waiter.is_alive() and len(ended) == 1

    @pytest.mark.parametrize("fails", [False, True])
    def test_close_disconnects_the_masters_before_the_socket(self, setting, drv, port, fails):
        udp = drv._udp
        masters = [self.LastExchange(drv, address, fails) for address in ("127.0.0.7", "127.0.0.8")]
        if fails:
            with pytest.raises(RuntimeError, match="stream stop failed"):
                drv.close()
        else:
            drv.close()
        assert [m.sent for m in masters] == [[True], [True]]
        assert udp.fileno() == -1 and not drv.isValid()
        assert not setting.registry.checkBaseDriverActive(UdpFamily)
        assert setting.registry.getMasterAddresses() == []
        UdpFamily(port, options={"interfaces": [LOOPBACK_IF]}).close()  # the family opens again

    @pytest.mark.parametrize("call", [
        lambda d: d.setUdpTimeout(0.5),
        lambda d: d._clearBuffer(),
        lambda d: d.discover("127.0.0.2"),
    ], ids=["timeout", "drain", "discover"])
    def test_a_closed_socket_is_an_aborted_connection(self, drv, call):
        drv.close()
        with pytest.raises(ConnectionAbortedError):
            call(drv)

    def test_close_without_api_object(self, setting, drv, monkeypatch):
        monkeypatch.setattr(P.CommonDriverManager, "iodd", None)
        udp = drv._udp
        drv.close()
        assert udp.fileno() == -1 and setting.logger.records == []


@pytest.mark.short_timeout  # the drain's own time-out and the socket's after it
class TestDrain:
    def send_from(self, host, count, size=8):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((host, 0))
            for _ in range(count):
                s.sendto(b"x" * size, self.drv._udp.getsockname())

    @pytest.fixture(autouse=True)
    def keep(self, drv):
        self.drv = drv

    def test_nothing_waiting(self, setting, drv):
        drv._clearBuffer()
        assert setting.logger.records == [] and drv._udp.gettimeout() == 0.2

    @pytest.mark.parametrize("logInfo", [True, False])
    def test_senders_reported(self, setting, drv, logInfo):
        self.send_from("127.0.0.2", 2)
        self.send_from("127.0.0.3", 1, size=3000)   # longer than a read: counts once
        drv._clearBuffer(logInfo)
        expected = [("warning", "Fake-UDP: clear buffer 3 messages received from "
                     + str({"127.0.0.2", "127.0.0.3"}))]
        text = [(lvl, t) for lvl, t in setting.logger.records]
        if logInfo:
            assert text[0][1].startswith("Fake-UDP: clear buffer 3 messages received from {")
            assert set(eval(text[0][1].split("from ", 1)[1])) == {"127.0.0.2", "127.0.0.3"}
            assert len(text) == 1 and text[0][0] == expected[0][0]
        else:
            assert text == []
        assert drv._udp.gettimeout() == 0.2
        drv._udp.settimeout(0)
        with pytest.raises(BlockingIOError):
            drv._udp.recvfrom(10)

    def test_a_flood_is_cut_off(self, setting, drv, monkeypatch):
        stop = threading.Event()

        def flood():
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.bind(("127.0.0.2", 0))
                while not stop.is_set():
                    s.sendto(b"f", drv._udp.getsockname())
                    time.sleep(0.001)
        sender = threading.Thread(target=flood)
        sender.start()
        try:
            time.sleep(0.05)
            fast_clock(monkeypatch, 0.1)
            drv._clearBuffer()
        finally:
            stop.set()
            sender.join()
        (level, line), = setting.logger.records
        assert level == "warning" and int(line.split()[3]) <= 10

    def test_a_closed_socket_fails(self, drv):
        drv._udp.close()
        with pytest.raises(OSError):
            drv._clearBuffer()


class TestUnicast:
    def test_one_address(self, setting, drv, port):
        with UdpMaster("127.0.0.2", port, answering()) as m:
            for target in ("127.0.0.2", ["127.0.0.2"]):
                bridge = drv.discover(target, None, "ignored match")
                assert isinstance(bridge, K.IoddMasterBridge)
                assert (bridge.address, bridge.mac, bridge.vendorId, bridge.deviceId,
                        bridge.name, bridge.vendor, bridge.productName, bridge.productCode,
                        bridge.fwVersion, bridge.serial) == (
                    "127.0.0.2", "00:02:01:aa:bb:cc", 888, 0x0101, "udp-master", "Acme",
                    "UDP Master", "UM-1", "1.2", "SN7")
            assert m.count(2) == 2 and [d for d, _ in m.received] == [DISCOVER, DISCOVER]
        assert debug(setting)[:2] == [
            "Fake-UDP 127.0.0.2: send discovery request",
            "Fake-UDP discover: 127.0.0.2, Acme UDP Master (UM-1), fw 1.2, serial SN7"]
        stat = drv._getStat("127.0.0.2")
        assert stat.discoveryAddrDuration.count == 2 and stat.discoveryAllDuration.count == 0
        assert (stat.discoveryAddrRepeats.count, stat.discoveryAddrRepeats.max) == (2, 0)
        assert drv.streamChecks == [None, None]

    @pytest.mark.short_timeout  # an attempt for several addresses ends at the time-out
    def test_two_addresses_answering(self, drv, port):
        with UdpMaster("127.0.0.2", port, answering(serial="A")) as a, \
                UdpMaster("127.0.0.3", port, answering(serial="B")) as b:
            found = drv.discover(["127.0.0.3", "127.0.0.2"])
            assert sorted(x.serial for x in found) == ["A", "B"]
            assert a.count(1) == b.count(1) == 1

    @pytest.mark.short_timeout
    def test_silent_address_asked_in_every_attempt(self, drv, port):
        with UdpMaster("127.0.0.2", port, answering()) as a, UdpMaster("127.0.0.3", port) as b:
            found = drv.discover(["127.0.0.2", "127.0.0.3"])
            assert [x.address for x in found] == ["127.0.0.2"]
            assert (a.count(1), b.count(3)) == (1, 3)

    def test_address_check(self, setting, drv):
        assert drv.discover("not-an-address") == []
        assert drv.streamChecks == [None] and debug(setting) == []

    def test_failed_send_is_not_repeated(self, setting, drv):
        assert drv.discover("bad\x00name", {"addrCheck": False}) == []
        lines = debug(setting)
        assert lines[0] == "Fake-UDP bad\x00name: send discovery request"
        assert lines[1].startswith("Fake-UDP bad\x00name: send discovery failed: ")
        assert len(lines) == 2 and drv.streamChecks == [None]

    @pytest.mark.short_timeout
    def test_host_name_as_resolved(self, drv, port):
        with UdpMaster("127.0.0.1", port, answering()):
            bridge = drv.discover("localhost", {"addrCheck": False})
        assert bridge.address == "127.0.0.1"

    def test_no_targets(self, drv):
        drv._addresses = []
        assert drv.discover() == [] and drv.streamChecks == [None]

    def test_impostor_reaches_only_the_first_hook(self, drv, port):
        with UdpMaster("127.0.0.3", port) as impostor:
            def reply(data, sender):
                impostor.send(answer_datagram(serial="FAKE"), sender)
                time.sleep(0.02)
                return [answer_datagram(serial="REAL")]
            with UdpMaster("127.0.0.2", port, reply):
                bridge = drv.discover("127.0.0.2")
        assert bridge.serial == "REAL"
        assert [c[2] for c in drv.hookCalls if c[0] == "ret"][:2] == ["127.0.0.3", "127.0.0.2"]
        assert [c[2] for c in drv.hookCalls if c[0] == "data"] == ["127.0.0.2"]

    def test_hooks_run_under_the_lock(self, drv, port):
        held = []
        drv.retHook = lambda data, addr: held.append(drv._threadLock.locked()) or (data, True)
        with UdpMaster("127.0.0.2", port, answering()):
            drv.discover("127.0.0.2")
        assert held == [True] and not drv._threadLock.locked()


@pytest.mark.short_timeout  # a broadcast's attempts end at the time-out
class TestBroadcast:
    def test_one_master_gives_a_list(self, setting, drv, port):
        with UdpMaster("127.0.0.3", port, answering(), broadcast=True) as m:
            found = drv.discover()
            assert [b.address for b in found] == ["127.0.0.3"]
            assert m.count(1) == 1      # answered: no broadcast on that interface again
        assert debug(setting)[0] == "Fake-UDP 127.255.255.255: send discovery broadcast"
        stat = drv._getStat("127.0.0.3")
        assert stat.discoveryAllDuration.count == 1 and stat.discoveryAddrDuration.count == 0
        assert drv._udp.getsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST) == 0

    def test_two_masters_on_one_network(self, drv, port):
        with UdpMaster("127.0.0.3", port, answering(serial="A"), broadcast=True), \
                UdpMaster("127.0.0.4", port, answering(serial="B"), broadcast=True):
            assert sorted(b.serial for b in drv.discover()) == ["A", "B"]

    def test_failed_broadcast_is_repeated(self, setting, drv, port):
        drv._addresses = [
            {"addr": "127.0.0.1", "netmask": "8", "broadcast": "127.255.255.255"},
            {"addr": "10.99.0.1", "netmask": "24", "broadcast": "10.99.0.255"}]
        real = drv._udp
        sent = []

        class Unreachable:
            def __getattr__(self, name):
                return getattr(real, name)

            def sendto(self, data, address):
                sent.append(address[0])
                if address[0] == "10.99.0.255":
                    raise OSError(101, "Network is unreachable")
                return real.sendto(data, address)
        drv._udp = Unreachable()
        try:
            assert drv.discover() == []
        finally:
            drv._udp = real
        assert sent == ["127.255.255.255", "10.99.0.255"] * 3
        assert debug(setting)[1:3] == [
            "Fake-UDP 10.99.0.255: send discovery broadcast",
            "Fake-UDP 10.99.0.255: send discovery broadcast failed: Network is unreachable "
            "(Error [Errno 101] Network is unreachable)"]
        assert real.getsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST) == 0

    def test_only_failing_broadcasts_end_the_discovery(self, drv):
        drv._addresses = [{"addr": "10.99.0.1", "netmask": "24", "broadcast": "10.99.0.255"}]
        real = drv._udp

        class Unreachable:
            def __getattr__(self, name):
                return getattr(real, name)

            def sendto(self, data, address):
                raise OSError(101, "Network is unreachable")
        drv._udp = Unreachable()
        try:
            assert drv.discover() == [] and drv.streamChecks == [None]
        finally:
            drv._udp = real

    def test_other_send_errors_propagate(self, drv):
        real = drv._udp

        class Broken:
            def __getattr__(self, name):
                return getattr(real, name)

            def sendto(self, data, address):
                raise ValueError("bad datagram")
        drv._udp = Broken()
        try:
            with pytest.raises(ValueError):
                drv.discover()
        finally:
            drv._udp = real
        assert not drv._threadLock.locked()
        assert real.getsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST) == 0


class TestHooks:
    def test_repeated_answers_are_recorded_once(self, drv, port):
        with UdpMaster("127.0.0.2", port, lambda d, s: [answer_datagram()] * 3):
            bridge = drv.discover("127.0.0.2")
        assert bridge.address == "127.0.0.2"
        assert sum(1 for c in drv.hookCalls if c[0] == "data") == 1
        assert sum(1 for c in drv.hookCalls if c[0] == "ret") == 1

    def test_five_non_answers_end_an_attempt(self, drv, port):
        drv.retHook = lambda data, addr: (None, True)
        with UdpMaster("127.0.0.2", port, lambda d, s: [b"event"] * 8):
            assert drv.discover("127.0.0.2") == []
        # Four are passed over, the fifth ends the attempt; the count starts anew.
        assert sum(1 for c in drv.hookCalls if c[0] == "ret") == 5 * 3

    @pytest.mark.short_timeout
    def test_dropped_answers_are_not_counted(self, drv, port):
        drv.retHook = lambda data, addr: (data, False)
        with UdpMaster("127.0.0.2", port, lambda d, s: [b"noise"] * 7):
            assert drv.discover("127.0.0.2") == []
        assert sum(1 for c in drv.hookCalls if c[0] == "ret") == 21

    def test_found_without_data_ends_the_attempt(self, drv, port):
        drv.retHook = lambda data, addr: (b"", True)
        with UdpMaster("127.0.0.2", port, lambda d, s: [b"a", b"b"]) as m:
            assert drv.discover("127.0.0.2") == []
            assert m.count(3) == 3

    @pytest.mark.short_timeout
    def test_declined_answer_is_decoded_again(self, drv, port):
        drv.dataHook = lambda data, addr, options: None
        with UdpMaster("127.0.0.2", port, answering()):
            assert drv.discover("127.0.0.2", {"x": 1}) == []
        assert [c[3] for c in drv.hookCalls if c[0] == "data"] == [{"x": 1}] * 3

    @pytest.mark.parametrize("serial, code, shown", [
        (None, None, "Acme UDP Master, fw 1.2, serial unknown"),
        ("", "", "Acme UDP Master, fw 1.2, serial unknown"),
        ("S", "C", "Acme UDP Master (C), fw 1.2, serial S")])
    def test_unknown_serial_and_code(self, setting, drv, port, serial, code, shown):
        with UdpMaster("127.0.0.2", port, answering(serial=serial, code=code)):
            bridge = drv.discover("127.0.0.2")
        assert bridge.serial == (serial or "unknown")
        assert f"Fake-UDP discover: 127.0.0.2, {shown}" in debug(setting)

    def test_wrong_record_length(self, drv, port):
        drv.dataHook = lambda data, addr, options: ("mac", "fw")
        with UdpMaster("127.0.0.2", port, answering()):
            with pytest.raises(ValueError):
                drv.discover("127.0.0.2")
        assert not drv._threadLock.locked()

    def test_family_without_hooks_finds_nothing(self, setting, port):
        drv = UdpHooklessFamily(port)
        try:
            with UdpMaster("127.0.0.2", port, answering()):
                assert drv._udpDiscover(DISCOVER, "127.0.0.2") == []
        finally:
            drv.close()

    def test_family_without_decoder_fails(self, setting, port):
        class Half(UdpHooklessFamily):
            def _processDiscoverRet(self, data, addr):
                return data, True
        drv = Half(port)
        try:
            with UdpMaster("127.0.0.2", port, answering()):
                with pytest.raises(P.NotImplementedAbstract):
                    drv._udpDiscover(DISCOVER, "127.0.0.2")
        finally:
            drv.close()

    def test_a_flood_cannot_hold_an_attempt(self, drv, port, monkeypatch):
        drv.retHook = lambda data, addr: (data, False)
        drv._discoverRetries = 1
        stop = threading.Event()

        def flood(data, sender):
            def run():
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    s.bind(("127.0.0.2", 0))
                    while not stop.is_set():
                        s.sendto(b"noise", sender)
                        time.sleep(0.0005)
            threading.Thread(target=run, daemon=True).start()
            return []
        with UdpMaster("127.0.0.2", port, flood):
            fast_clock(monkeypatch, 0.25)
            try:
                assert drv.discover("127.0.0.2") == []
            finally:
                stop.set()
        assert len(drv.hookCalls) < 40


@settings(max_examples=50, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(datagrams=st.lists(st.binary(min_size=1, max_size=1500), max_size=8),
       marked=st.lists(st.booleans(), max_size=8))
def test_any_datagrams_from_a_peer(drv, port, datagrams, marked):
    """Whatever a peer sends, discovery ends with masters of the asked address or none."""
    drv._discoverRetries = 1
    drv.setUdpTimeout(0.02)
    drv.hookCalls.clear()
    drv.retHook = lambda data, addr: (data if data[:1] in (b"H", b"h") else None,
                                      bool(marked) and marked[len(drv.hookCalls) % len(marked)])
    drv.dataHook = lambda data, addr, options: ("m", "fw", 1, 2, "n", "v", "p", "c", None)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
        peer.bind(("127.0.0.2", 0))
        for datagram in datagrams:
            peer.sendto(datagram, drv._udp.getsockname())
        found = drv.discover("127.0.0.2")
    found = found if isinstance(found, list) else [found]
    assert all(b.address == "127.0.0.2" and b.serial == "unknown" for b in found)
    assert all(len(c[1]) <= 1024 for c in drv.hookCalls)
    drv._udp.settimeout(0)                   # what the attempt left unread goes
    try:
        while True:
            drv._udp.recvfrom(2048)
    except BlockingIOError:
        pass
