"""The VAV-OD datagram exchange on the family's one socket: retries and statistics, what
arrives meanwhile (events, streams, other masters' replies, strangers), the confirmation check,
the event poll and the stop of streams nobody here runs."""

import collections
import socket
import threading
import time
from queue import Queue

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.overrides import FRAME_LOGGERS, open_debug_levels
from helpers.timeouts import bound
from helpers.tmg import (Mode, StatSpy, TmgDevice, TmgModel, TmgPort, event_frame, frame,
                         info_payload)
from helpers.tmg_udp import VavLab

INFO = bytes.fromhex("0500026700")
REPLY = frame(0x67, 0, info_payload())


@pytest.fixture
def lab(monkeypatch):
    lab = VavLab(monkeypatch)
    yield lab
    lab.close()


def network():
    return TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(params={(16, 0): b"ACME"})),
                           TmgPort()], network=True)


@pytest.fixture
def pair(lab):
    """Two connected masters A and B."""
    a, b = lab.master(network()), lab.master(network())
    lab.connect(a), lab.connect(b)
    a.model.requests.clear(), b.model.requests.clear()
    return a, b


def base_address(lab):
    return (lab.address, 2000)


def exchange(lab, udp, stat=None, request=INFO, **kw):
    return lab.base._processTMG(udp.host, request, stat, **kw)


class TestExchange:
    def test_statistics_of_one_exchange(self, lab, pair):
        a, _ = pair
        stat = StatSpy()
        assert exchange(lab, a, stat) == (info_payload(), 0x67, 0)
        assert stat.sendRepeats.values == [0] and stat.receiveRepeats.values == [0]
        assert len(stat.sendReceiveDuration.values) == 1

    @pytest.mark.short_timeout
    def test_sent_again_after_silence(self, lab, pair):
        a, _ = pair
        a.model.fault(drop=True)
        a.model.fault(drop=True)
        stat = StatSpy()
        exchange(lab, a, stat)
        assert stat.sendRepeats.values == [2]
        assert [r for r in a.model.requests] == [INFO] * 3

    @pytest.mark.short_timeout
    def test_no_answer_four_sendings_two_waits_each(self, lab, pair):
        a, _ = pair
        for _ in range(4):
            a.model.fault(drop=True)
        start = time.perf_counter()
        with pytest.raises(TimeoutError):
            exchange(lab, a)
        assert 0.7 < time.perf_counter() - start < bound(3.0)
        assert a.model.requests == [INFO] * 4
        assert lab.base.hasConnectionError(a.host) is True
        assert lab.logger.lines("debug").count(f"VAV-OD: send timeout ({a.host}): 0500026700") == 1

    def test_event_before_the_reply(self, lab, pair):
        a, _ = pair
        a.model.fault(before=[event_frame(1, 0x1800)])
        stat = StatSpy()
        exchange(lab, a, stat)
        assert len(stat.receiveDuration.values) == 2 and len(stat.sendReceiveDuration.values) == 1
        assert len(lab.base.events[a.host][1]) == 1

    def test_short_datagram(self, lab, pair):
        a, _ = pair
        a.model.fault(reply=b"\x01\x02\x03")
        with pytest.raises(P.DriverException, match=r"^Invalid data received: b'\\x01\\x02\\x03'$"):
            exchange(lab, a)

    @pytest.mark.parametrize("reply, kind, text", [
        ("060002020005", P.DriverException, "Unexpected master error code {a}: 5"),
        ("0500026800", P.DriverException, "Unexpected response {a}: 68.00"),
        ("0800020200801100", P.IOLinkException, "IO-Link error code 0x8011"),
    ])
    def test_negative_confirmations(self, lab, pair, reply, kind, text):
        a, _ = pair
        a.model.fault(reply=bytes.fromhex(reply))
        with pytest.raises(kind) as e:
            exchange(lab, a)
        assert str(e.value) == text.format(a=a.host)
        a.model.fault(reply=bytes.fromhex(reply))
        assert exchange(lab, a, raiseErr=False)[0] is None

    def test_code_as_text(self, lab, pair):
        a, _ = pair
        assert exchange(lab, a, confCode="67")[1] == 0x67


class TestWhatElseArrives:
    def test_stale_reply_is_never_the_answer(self, lab, pair):
        a, _ = pair
        stale = frame(0x67, 0, b"stale" + bytes(10))
        a.send(stale, base_address(lab))
        time.sleep(0.05)
        lab.base._readBuffer[a.host] = stale
        assert exchange(lab, a)[0] == info_payload()

    def test_replies_of_another_master_keep_the_latest(self, lab, pair):
        a, b = pair
        a.model.delay = 0.1
        first, second = frame(0x67, 0, b"first"), frame(0x67, 0, b"second")
        threading.Timer(0.02, b.send, (first, base_address(lab))).start()
        threading.Timer(0.05, b.send, (second, base_address(lab))).start()
        assert exchange(lab, a)[0] == info_payload()
        assert lab.base._readBuffer[b.host] == second

    def test_own_buffered_reply_is_dropped_before_sending(self, lab, pair):
        _, b = pair
        lab.base._readBuffer[b.host] = frame(0x67, 0, b"old")
        assert exchange(lab, b)[0] == info_payload()
        assert b.host not in lab.base._readBuffer

    def test_strangers_and_other_ports_are_dropped(self, lab, pair):
        a, _ = pair
        stranger = lab.master(network())          # never connected: no master driver
        a.model.delay = 0.1
        threading.Timer(0.03, stranger.send, (frame(0x67, 0, b"x"), base_address(lab))).start()
        threading.Timer(0.05, a.send, (frame(0x67, 0, b"y"), base_address(lab), 1998)).start()
        assert exchange(lab, a)[0] == info_payload()
        assert stranger.host not in lab.base._readBuffer
        debug = lab.logger.lines("debug")
        assert any(line.startswith(f"VAV-OD: datagram from unknown master {stranger.host}")
                   for line in debug)
        assert any(line.startswith(f"VAV-OD: datagram from {a.host} port 1998 dropped")
                   for line in debug)

    @pytest.mark.short_timeout
    def test_flood_ends_with_the_time_out(self, lab, pair):
        a, _ = pair
        for _ in range(4):
            a.model.fault(drop=True)
        stop = threading.Event()

        def flood():
            while not stop.is_set():
                a.send(event_frame(0, 0x1800), base_address(lab))
                time.sleep(0.005)

        thread = threading.Thread(target=flood)
        thread.start()
        try:
            start = time.perf_counter()
            with pytest.raises(TimeoutError):
                exchange(lab, a)
            assert time.perf_counter() - start < bound(3.0)
        finally:
            stop.set()
            thread.join()

    @pytest.mark.parametrize("bad", [
        frame(0x04, 1, b"\x04"),                                   # the raw event cut
        frame(0x04, 1, b"\x04\xc0\x30\x00\x01\x00"),               # no event code
        b"\x04\x00\x02\x04",                                       # no port
        frame(0x20, 1),                                           # no sample
        b"\x0a\x00\x02\x20\x01\x11\x00",                           # shorter than it says
    ], ids=["short-event", "no-code", "portless", "no-sample", "cut"])
    def test_unusable_frames_are_skipped(self, lab, pair, bad):
        a, _ = pair
        a.model.fault(before=[bad, event_frame(1, 0x1800)])
        assert exchange(lab, a)[0] == info_payload()
        assert len(lab.base.events[a.host][1]) == 1 and lab.base._pdUnknownStreams == {}
        assert lab.logger.lines("warning")[-1].endswith(f" frame from {a.host} skipped: {bad!r}")

    def test_unusable_frame_waiting_before_the_request(self, lab, pair):
        a, _ = pair
        short = frame(0x04, 1, b"\x04")
        a.send(short, base_address(lab))
        time.sleep(0.05)
        assert exchange(lab, a)[0] == info_payload()
        assert lab.logger.lines("warning") == [
            f"VAV-OD: unusable event frame from {a.host} skipped: {short!r}"]

    @pytest.mark.short_timeout
    def test_late_reply_of_a_request_given_up_is_skipped(self, lab, pair):
        a, _ = pair
        for _ in range(4):
            a.model.fault(drop=True)
        with pytest.raises(TimeoutError):
            exchange(lab, a, request=bytes.fromhex("0500020E00"))
        late = frame(0x0E, 0, bytes([0, 12, 0x17, 0, 0]) + bytes(5))
        threading.Timer(0.05, a.send, (late, base_address(lab))).start()
        a.model.delay = 0.1
        assert exchange(lab, a)[0] == info_payload()
        assert lab.logger.lines("debug")[-1] == (
            f"VAV-OD: stale reply from {a.host} skipped: {late!r}")

    @pytest.mark.short_timeout
    def test_flood_on_a_fake_clock_ends_with_the_time_out(self, lab, pair, monkeypatch):
        """The receive's deadline is real time, whatever the time module's clock says."""
        a, _ = pair
        FakeClock().install(monkeypatch)
        for _ in range(4):
            a.model.fault(drop=True)
        stop = threading.Event()

        def flood():
            while not stop.is_set():
                a.send(event_frame(0, 0x1800), base_address(lab))
                a.send(frame(0x20, 0, b"\x11\x00"), base_address(lab))
                stop.wait(0.005)

        thread = threading.Thread(target=flood, daemon=True)
        thread.start()
        outcome = {}

        def run():
            try:
                exchange(lab, a)
            except Exception as e:  # noqa: BLE001 - judged below
                outcome["error"] = e

        waiter = threading.Thread(target=run, daemon=True)
        start = time.perf_counter()
        waiter.start()
        waiter.join(5.0)
        stop.set()
        thread.join()
        assert not waiter.is_alive(), "the exchange never ends"
        assert isinstance(outcome["error"], TimeoutError)
        assert time.perf_counter() - start < bound(3.0)

    @pytest.mark.short_timeout
    def test_stop_answered_by_other_replies_ends(self, lab, pair):
        a, b = pair
        lab.base._pdUnknownStreams[b.host] = 1
        stop = threading.Event()

        def chatter():
            while not stop.is_set():
                b.send(REPLY, base_address(lab))
                stop.wait(0.01)

        b.model.fault(drop=True)
        thread = threading.Thread(target=chatter, daemon=True)
        thread.start()
        try:
            start = time.perf_counter()
            assert exchange(lab, a)[0] == info_payload()
            assert time.perf_counter() - start < bound(1.0)
        finally:
            stop.set()
            thread.join()
        assert lab.logger.lines("warning")[-1].startswith(
            f"VAV-OD: Stopping unexpected streaming at {b.host} failed: ")

    def test_stream_of_a_master_without_queue_is_stopped(self, lab, pair):
        a, b = pair
        a.model.fault(before=[])
        b.send(frame(0x20, 1, b"\x11\x00"), base_address(lab))
        time.sleep(0.05)
        exchange(lab, a, request=bytes.fromhex("0500020E00"))
        assert b.model.requests[-1] == bytes.fromhex("0500021E01")
        assert lab.base._pdUnknownStreams == {}
        assert lab.logger.lines("info")[-1] == (
            f"VAV-OD: Unexpected streaming detected at {b.host} port 1. Stopping it.")

    @pytest.mark.short_timeout
    def test_unconfirmed_stop_leaves_the_result(self, lab, pair):
        a, b = pair
        for _ in range(2):
            b.model.fault(drop=True)
        lab.base._pdUnknownStreams[b.host] = 1
        assert exchange(lab, a)[0] == info_payload()
        assert lab.base._pdUnknownStreams == {}
        assert lab.logger.lines("warning")[-1].startswith(
            f"VAV-OD: Stopping unexpected streaming at {b.host} failed: ")

    @pytest.mark.short_timeout
    def test_unknown_streams_in_a_mapping_that_is_no_dict(self, lab, pair):
        # Instance state: any mapping holds the streams to stop.
        a, b = pair
        for _ in range(2):
            b.model.fault(drop=True)
        lab.base._pdUnknownStreams = unknown = collections.UserDict({b.host: 1})
        assert exchange(lab, a)[0] == info_payload()
        assert unknown == {}

    def test_stream_drain_of_discovery(self, lab, pair):
        a, _ = pair
        from queue import Queue
        lab.base._pdStreamBuffer[a.host] = Queue()
        for k in range(2):
            a.send(frame(0x20, 0, bytes([k, 0])), base_address(lab))
        a.send(REPLY, base_address(lab))
        time.sleep(0.05)
        with lab.base._threadLock:
            data, sender = lab.base._processStream(a.host, frame(0x20, 0, b"\x09\x00"))
        assert (data, sender) == (REPLY, a.host)
        assert lab.base._pdStreamBuffer[a.host].qsize() == 3
        assert lab.base._udp.gettimeout() == lab.base._udpTimeout

    def test_stream_drain_with_nothing_else(self, lab, pair):
        a, _ = pair
        first = frame(0x20, 1, b"\x09\x00")
        with lab.base._threadLock:
            assert lab.base._processStream(a.host, first) == (first, a.host)
        assert lab.base._pdUnknownStreams == {a.host: 1}
        lab.base._pdUnknownStreams.clear()


class TestDatagramsOfTheSocket:
    """What the exchange reads and writes on the socket's descriptor: senders told apart by
    address and port, whatever waits before the request, and a master named by host name."""

    # (what, datagram of A or B, from another port, where it ends up)
    @pytest.mark.parametrize("sender, datagram, port, filed", [
        ("b", frame(0x67, 0, b"b's"), None, "readBuffer"),
        ("a", frame(0x20, 1, b"\x11\x00"), None, "queue"),
        ("b", frame(0x20, 1, b"\x11\x00"), None, "queue"),
        ("a", event_frame(1, 0x1800), None, "event"),
        ("a", frame(0x67, 0, b"x"), 1998, "dropped"),
        ("b", event_frame(1, 0x1800), 1998, "dropped"),
    ], ids=["other-reply", "own-stream", "other-stream", "event", "own-other-port",
            "other-other-port"])
    @pytest.mark.parametrize("when", ["waiting", "before"])
    def test_where_a_datagram_goes(self, lab, pair, sender, datagram, port, filed, when):
        a, b = pair
        peer = a if sender == "a" else b
        lab.base._pdStreamBuffer[peer.host] = Queue()
        if when == "before":
            peer.send(datagram, base_address(lab), port)
            time.sleep(0.05)
        else:
            a.model.delay = 0.1
            threading.Timer(0.03, peer.send, (datagram, base_address(lab), port)).start()
        assert exchange(lab, a)[0] == info_payload()
        queued = lab.base._pdStreamBuffer.pop(peer.host)
        # Before the request, another master's reply is stale as well.
        kept = filed if not (filed == "readBuffer" and when == "before") else "dropped"
        assert (lab.base._readBuffer.get(peer.host) == datagram) == (kept == "readBuffer")
        assert (queued.qsize() == 1) == (kept == "queue")
        assert (len(lab.base.events.get(peer.host, {}).get(1, ())) == 1) == (kept == "event")
        debug = lab.logger.lines("debug")
        if kept == "dropped" and port:
            assert f"VAV-OD: datagram from {peer.host} port {port} dropped: {datagram!r}" in debug
        elif kept == "dropped":
            assert f"VAV-OD: stale datagram from {peer.host} dropped: {datagram!r}" in debug

    @pytest.mark.parametrize("address", ["127.0.0.1", "localhost"])
    def test_a_request_to_an_address_or_a_host_name(self, lab, monkeypatch, address):
        """An address text goes out on the descriptor, a host name through the socket,
        which resolves it; both reach (the master, _udpport)."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as peer:
            peer.bind(("127.0.0.1", 0))
            peer.settimeout(2.0)
            monkeypatch.setattr(lab.base, "_udpport", peer.getsockname()[1])
            with lab.base._threadLock:
                lab.base._sendTMGdata(address, INFO)
            assert peer.recvfrom(64) == (INFO, base_address(lab))

    def test_a_datagram_longer_than_the_buffer_is_cut(self, lab, pair):
        a, _ = pair
        long = frame(0x67, 0, bytes(2000))
        a.model.fault(reply=long)
        with lab.base._threadLock:
            lab.base._sendTMGdata(a.host, INFO)
            assert lab.base._recvTMG(a.host, None) == (long[:1024], a.host)

    def test_an_unnamed_receive_takes_any_master(self, lab, pair):
        _, b = pair
        b.send(REPLY, base_address(lab))
        with lab.base._threadLock:
            assert lab.base._recvTMG(None, None) == (REPLY, b.host)
        assert lab.base._hasConnErr.get(b.host) in (None, False)

    def test_a_receive_that_never_waits(self, lab, pair):
        a, _ = pair
        lab.base._udp.settimeout(0.0)
        try:
            with lab.base._threadLock, pytest.raises(BlockingIOError):
                lab.base._recvTMG(a.host, None)
        finally:
            lab.base._udp.settimeout(lab.base._udpTimeout)


@pytest.mark.parametrize("make, opened, prints, counts", [c[1:] for c in FRAME_LOGGERS],
                         ids=[c[0] for c in FRAME_LOGGERS])
def test_frames_logged_only_where_a_logger_prints_or_overrides(lab, pair, monkeypatch, capsys,
                                                               make, opened, prints, counts):
    a, _ = pair
    logger = make()
    monkeypatch.setattr(lab.setting.api, "_logger", logger)
    open_debug_levels(monkeypatch, opened)
    capsys.readouterr()
    assert exchange(lab, a)[0] == info_payload()
    lines = [line for line in capsys.readouterr().out.splitlines() if "VAV-OD" in line]
    assert len(lines) == (2 if prints else 0)
    if counts:
        assert logger.calls == 2


@pytest.mark.short_timeout  # receives that wait on silent masters
class TestWakeUps:
    """A receive waiting for a master ends at once when that master disconnects, or when
    the base driver closes its socket; the exchanges with other masters go on."""

    @staticmethod
    def waiting_exchange(lab, udp):
        for _ in range(4):
            udp.model.fault(drop=True)
        outcome = {}

        def run():
            try:
                exchange(lab, udp)
            except Exception as e:  # noqa: BLE001 - judged by the test
                outcome["error"] = e
            outcome["ended"] = time.perf_counter()

        thread = threading.Thread(target=run, daemon=True)
        thread.start()
        time.sleep(0.1)                      # the request is out, the receive waits
        assert thread.is_alive()
        return thread, outcome

    def test_disconnect_of_the_awaited_master(self, lab, pair):
        a, b = pair
        thread, outcome = self.waiting_exchange(lab, a)
        master = K.IoddBaseDriver.commonDrivers.getMasterDriver(a.host)
        start = time.perf_counter()
        master.disconnect()
        thread.join(1.0)
        assert isinstance(outcome["error"], P.MasterNotConnectedException)
        assert outcome["ended"] - start < bound(0.5)
        assert exchange(lab, b)[0] == info_payload()
        master.connect({"activatePorts": "off"})
        assert exchange(lab, a)[0] == info_payload()

    def test_a_woken_receive_leaves_no_descriptor_and_no_signal(self, lab, pair):
        """The wake descriptor of a receive is one the toolkit keeps: none is left behind,
        and one that woke a receive does not wake the next one."""
        import os
        a, _ = pair
        master = K.IoddBaseDriver.commonDrivers.getMasterDriver(a.host)
        before = set(os.listdir("/proc/self/fd"))
        for _ in range(6):  # more rounds than the toolkit keeps descriptors
            thread, outcome = self.waiting_exchange(lab, a)
            master.disconnect()
            thread.join(1.0)
            assert isinstance(outcome["error"], P.MasterNotConnectedException)
            master.connect({"activatePorts": "off"})
        a.model.delay = 0.15
        assert exchange(lab, a)[0] == info_payload()
        assert set(os.listdir("/proc/self/fd")) == before

    def test_disconnect_of_another_master(self, lab, pair):
        a, b = pair
        a.model.delay = 0.15
        master = K.IoddBaseDriver.commonDrivers.getMasterDriver(b.host)
        threading.Timer(0.05, master.disconnect).start()
        assert exchange(lab, a)[0] == info_payload()

    def test_close_of_the_base_driver(self, lab, pair):
        a, _ = pair
        thread, outcome = self.waiting_exchange(lab, a)
        start = time.perf_counter()
        lab.base.close()
        thread.join(1.0)
        # the close disconnects the master, whose disconnect ends the exchange
        assert isinstance(outcome["error"], (P.MasterNotConnectedException,
                                             ConnectionAbortedError))
        assert outcome["ended"] - start < bound(0.5)


class TestEventPoll:
    @pytest.fixture
    def clock(self, monkeypatch):
        return FakeClock().install(monkeypatch)

    def test_spacing(self, lab, pair, clock):
        a, _ = pair
        lab.base._lastEventCheckTime = clock.now
        clock.advance(1.0)
        a.model.fault(before=[event_frame(0, 64, source=1)])
        assert lab.base.readEvent(a.host)[0] == 0
        clock.advance(0.5)
        lab.base.readEvent(a.host)
        assert a.model.requests == [INFO]
        assert lab.base.lastConnTime[a.host] == clock.now - 0.5

    def test_suspended(self, lab, pair, clock):
        a, _ = pair
        lab.base._eventCheckDisabled = 1
        clock.advance(5)
        assert lab.base.getStatusEventAvailable(a.host, numPorts=2) == [False, False]
        assert a.model.requests == []
        lab.base._eventCheckDisabled = 0

    def test_traffic_with_any_master_postpones_it(self, lab, pair, clock):
        a, b = pair
        clock.advance(0.9)
        exchange(lab, a)
        clock.advance(0.5)
        lab.base.readEvent(b.host)
        assert b.model.requests == []

    def test_stop_frame(self, lab, pair):
        a, _ = pair
        count = len(a.received)
        lab.base._streamProcessDataStopCmd(a.host, 3)
        assert a.count(count + 1) == count + 1
        assert a.received[-1][0] == bytes.fromhex("0500021E03")


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(st.binary(max_size=30), min_size=1, max_size=3))
def test_any_datagrams_fail_only_with_a_library_error_or_time_out(lab, pair, datagrams):
    a, _ = pair
    with lab.base._threadLock:
        for d in datagrams:
            a.send(d, base_address(lab))
        a.send(REPLY, base_address(lab))
        time.sleep(0.005)
        try:
            lab.base._recvTMG(a.host, None)
        except (P.DriverException, TimeoutError):
            pass
        lab.base._readBuffer.clear()
        lab.base._pdUnknownStreams.clear()
        while True:
            try:
                lab.base._udp.settimeout(0.0)
                lab.base._udp.recvfrom(2048)
            except BlockingIOError:
                break
            finally:
                lab.base._udp.settimeout(lab.base._udpTimeout)


BASE_HOOKS = [("_sendTMG", 4), ("_sendTMGdata", 3), ("_recvTMG", 2)]


class TestMembersCalledByName:
    """The exchange runs the base driver's own hooks directly only where nothing overrides
    them: a subclass's member and an instance attribute are called."""

    @pytest.mark.parametrize("name, count", BASE_HOOKS, ids=[h[0] for h in BASE_HOOKS])
    @pytest.mark.parametrize("where", ["subclass", "instance"])
    def test_an_override_is_called(self, lab, pair, name, count, where):
        a, _ = pair
        base, calls = lab.base, []
        original = getattr(type(base), name)

        def hook(self, *args, **kwargs):
            calls.append((name, len(args)))
            return original(self, *args, **kwargs)
        if where == "subclass":
            base.__class__ = type("Sub", (type(base),), {name: hook})
        else:
            setattr(base, name, hook.__get__(base))
        try:
            master = K.IoddBaseDriver.commonDrivers.getMasterDriver(a.host)
            assert master.read(0, 16, 0) == b"ACME"
        finally:
            base.__class__ = type(base).__mro__[1] if where == "subclass" else type(base)
        assert calls == [(name, count)]

    def test_a_replaced_reply_check_of_the_class_is_called(self, lab, pair, monkeypatch):
        a, _ = pair
        calls, original = [], K.TmgIpBaseDriver._processTMGmsg

        def check(ret, confCode, retPort=None):
            calls.append((ret, confCode, retPort))
            return original(ret, confCode, retPort)
        monkeypatch.setattr(K.TmgIpBaseDriver, "_processTMGmsg", staticmethod(check))
        assert exchange(lab, a)[0] == info_payload()
        assert calls == [(REPLY, 0x67, True)]
