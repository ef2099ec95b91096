"""The exchange on the Zelvo family's UDP socket: send attempts and receive passes, the
statistics and connection-error flag, the receive path that sorts every datagram
(replies, event frames, other masters' frames, process data, stream samples), and how a
reply is told from the late reply of an earlier request.

A datagram a peer pushes is in the driver's socket when the push returns (loopback
delivers it within the send), ahead of the next request: the exchange takes it in before
it sends. A frame that must come while the exchange waits is scripted with ``first``."""

import os
import pathlib
import signal
import threading
import time
import types

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P

from helpers import fixed_ports, timeouts
from helpers.child import run_child
from helpers.overrides import FRAME_LOGGERS, open_debug_levels
from helpers.timeouts import bound
from helpers.zelvo import (ALL, delay, first, isdu_reply, master_event, pd_frame, reply,
                           silent, udp_env)

TESTS = pathlib.Path(__file__).resolve().parents[2]
STATS = ("sendReceiveDuration", "sendRepeats", "receiveDuration", "receiveRepeats")


def stats():
    return types.SimpleNamespace(**{name: P.Stat() for name in STATS})


def hist(stat, name):
    return list(getattr(stat, name).hist)


def debug(env):
    return env.logger.lines("debug")


@pytest.fixture
def env(monkeypatch):
    with udp_env(monkeypatch, timeout=timeouts.exchange(0.1), sendRetries=3,
                 receiveRetries=3) as env:
        env.model.requests.clear()
        yield env


@pytest.fixture
def two(monkeypatch):
    """Masters A and B, both connected; A is env.master, B env.other."""
    with udp_env(monkeypatch, masters=2, timeout=timeouts.exchange(0.1)) as env:
        env.other = env.base.connect(env.peers[1].host)
        env.a, env.b = env.peer.host, env.peers[1].host
        env.model.requests.clear()
        env.models[1].requests.clear()
        yield env


def exchange(env, address, cmd=32, stat=None, **kw):
    return env.base._writeCmdEx(address, cmd, stat, **kw)


# ------------------------------------------------------------ send and receive

def test_request_and_reply(env):
    stat = stats()
    ret = exchange(env, env.peer.host, 34, stat)
    assert ret == reply(34, b"Zelvo")
    assert env.model.requests[-1] == bytes([34, 2])
    assert hist(stat, "sendRepeats") == [0] and hist(stat, "receiveRepeats") == [0]
    assert len(hist(stat, "sendReceiveDuration")) == len(hist(stat, "receiveDuration")) == 1
    lines = env.logger.lines("debugSendRecv")[-2:]
    assert lines == [f"zelvo-IP {env.peer.host}: send b'\"\\x02'",
                     f"zelvo-IP {env.peer.host}: recv {reply(34, b'Zelvo')!r}"]


@pytest.mark.parametrize("make, opened, prints, counts", [c[1:] for c in FRAME_LOGGERS],
                         ids=[c[0] for c in FRAME_LOGGERS])
def test_frames_logged_only_where_a_logger_prints_or_overrides(env, monkeypatch, capsys, make,
                                                               opened, prints, counts):
    logger = make()
    monkeypatch.setattr(env.setting.api, "_logger", logger)
    open_debug_levels(monkeypatch, opened)
    capsys.readouterr()
    assert exchange(env, env.peer.host, 34) == reply(34, b"Zelvo")
    lines = [line for line in capsys.readouterr().out.splitlines() if "zelvo-IP" in line]
    assert len(lines) == (2 if prints else 0)
    if counts:
        assert logger.calls == 2


@pytest.mark.short_timeout
def test_late_answer_within_the_receive_passes(env):
    stat = stats()
    env.model.script(delay(0.25))
    assert exchange(env, env.peer.host, 34, stat) == reply(34, b"Zelvo")
    assert hist(stat, "receiveRepeats") == [2] and hist(stat, "sendRepeats") == [0]
    assert env.model.requests.count(bytes([34, 2])) == 1


@pytest.mark.short_timeout
def test_silent_master(env):
    address = env.peer.host
    env.model.mute = ALL
    with pytest.raises(TimeoutError, match="^timed out$"):
        exchange(env, address, 34)
    assert env.model.requests.count(bytes([34, 2])) == 3
    assert [line for line in debug(env) if "send timeout" in line] == \
        [f"zelvo-IP: send timeout ({address}): 2202"]
    assert env.base.hasConnectionError(address) is True
    env.model.mute = set()
    exchange(env, address, 34)
    assert env.base.hasConnectionError(address) is False


@pytest.mark.short_timeout
def test_silent_master_with_one_retry(env):
    address = env.peer.host
    env.model.mute = ALL
    with pytest.raises(TimeoutError):
        exchange(env, address, 34, retries=1)
    assert env.model.requests.count(bytes([34, 2])) == 1
    assert not [line for line in debug(env) if "send timeout" in line]
    assert env.base.hasConnectionError(address) is False


def test_a_send_error_sets_the_connection_error(env):
    address = env.peer.host
    env.base._udp.close()
    with pytest.raises(OSError):
        env.base._send(address, bytes([34, 2]))
    assert env.base.hasConnectionError(address) is True


def test_last_connection_time_is_the_start_of_every_exchange(env):
    env.clock.advance(5)
    exchange(env, env.peer.host)
    assert env.base.lastConnTime[env.peer.host] == env.clock.now


@pytest.mark.parametrize("retries", [0, -3])
def test_retries_below_one_still_make_one_attempt(env, retries):
    assert exchange(env, env.peer.host, 34, retries=retries) == reply(34, b"Zelvo")


# ------------------------------------------------------------------ sorting

@pytest.mark.parametrize("kept", [reply(32, b"B"), reply(33, b"B")])
def test_a_frame_kept_for_another_master_is_no_answer_to_its_next_request(two, kept):
    """B's frame came while A's exchange waited, so before B's next request: B's own
    reply answers that request."""
    two.peers[1].push(kept)
    assert exchange(two, two.a) == reply(32, b"\x12\xab\x00")
    assert two.base._readBuffer == {two.b: kept}
    two.models[1].serial = b"\x0b"
    assert exchange(two, two.b) == reply(32, b"\x0b")
    assert two.base._readBuffer == {}
    assert f"zelvo-IP {two.b}: late reply dropped: 0x{kept.hex()}" in debug(two)


def test_a_second_frame_of_another_master_is_dropped(two):
    two.peers[1].push(reply(33, b"first"))
    two.peers[1].push(reply(34, b"second"))
    assert exchange(two, two.a) == reply(32, b"\x12\xab\x00")
    assert two.base._readBuffer == {two.b: reply(33, b"first")}
    assert (f"zelvo-IP: {two.a} got second data from another address {two.b}: 0x"
            + reply(34, b"second").hex()) in debug(two)


OTHER_STATE = """
import collections, json, os, sys
sys.path.insert(0, os.environ["TESTS"])
import pytest
from helpers.zelvo import reply, udp_env
with pytest.MonkeyPatch.context() as mp, udp_env(mp, masters=2, timeout=0.1) as env:
    env.base.connect(env.peers[1].host)
    setattr(env.base, "{state}", collections.UserDict(getattr(env.base, "{state}")))
    env.peers[1].push(reply(33, b"first"))
    answer = env.base._writeCmdEx(env.peer.host, 32, None)
    print(json.dumps([answer.hex(), env.base._readBuffer.get(env.peers[1].host).hex()]))
"""


@pytest.mark.parametrize("state", ["_readBuffer", "lastConnTime"])
def test_frames_of_another_master_with_a_mapping_that_is_no_dict(state):
    # What the receive path keeps per master is instance state: any mapping serves.
    result = run_child(OTHER_STATE.format(state=state),
                       env={"PYTHONMALLOC": "debug", "TESTS": str(TESTS)})
    assert result == [reply(32, b"\x12\xab\x00").hex(), reply(33, b"first").hex()]


def test_event_frames_of_any_master_are_processed_at_once(two):
    two.peers[1].push(master_event(5))
    exchange(two, two.a)
    assert two.base.getLostDeviceInfo(two.b, 0) is True
    assert two.other.getLostDeviceInfo(0) is True and two.master.getLostDeviceInfo(0) is False
    assert two.base._readBuffer == {} and two.base.events == {}


def test_discovery_answers(two):
    two.peer.push(b"0")
    two.peers[1].push(b"0")
    exchange(two, two.a)
    assert two.base._readBuffer == {two.b: b"0"}


def test_unknown_senders_are_not_heard(two, monkeypatch):
    from helpers.net import UdpMaster
    from helpers.zelvo import PORT
    with UdpMaster(two.net.master(3), PORT) as stranger:
        stranger.send(reply(32, b"?"), (two.net.driver, PORT))
        stranger.send(master_event(5), (two.net.driver, PORT))
        exchange(two, two.a)
    assert two.base._readBuffer == {} and two.net.master(3) not in two.base._lostDevice


def test_process_data_without_a_stream(two):
    two.peer.push(pd_frame(b"\x01\x02"))
    two.peers[1].push(pd_frame(b"\x03"))
    exchange(two, two.a)
    assert two.base._pdIn == {two.a: b"\x01\x02", two.b: b"\x03"}
    assert two.base._readBuffer == {}


def test_process_data_of_every_master_without_an_address(two):
    two.peer.push(pd_frame(b"\x01"))
    two.peers[1].push(pd_frame(b"\x02"))
    two.peer.push(reply(32, b"A"))
    assert two.base._rcv("", None, 32) == reply(32, b"A")
    assert two.base._pdIn == {two.a: b"\x01", two.b: b"\x02"}


def test_stream_request_answer_is_whole_and_still_a_sample(two):
    two.model.pdIn = b"\x05\x06"
    frame = pd_frame(b"\x05\x06")
    assert exchange(two, two.a, 48) == frame
    assert two.base._pdIn[two.a] == b"\x05\x06"


def test_isdu_reply_for_another_parameter_is_dropped(two):
    two.model.script(first(isdu_reply(16, 1, b"wrong")))
    two.model.params[(16, 0)] = b"right"
    payload = bytes([16, 0, 0, 1, 0, 0])
    assert two.base._writeCmdEx(two.a, 4, None, payload, rwIsdu=(16, 0, None)) == b"right"
    assert any(line.startswith("Invalid data received: ") for line in debug(two))


def test_isdu_device_error_reaches_the_caller_without_resending(env):
    payload = bytes([17, 0, 0, 1, 0, 0])
    with pytest.raises(P.IOLinkException) as e:
        env.base._writeCmdEx(env.peer.host, 4, None, payload, rwIsdu=(17, 0, None))
    assert e.value.code == 0x8011
    assert env.model.requests.count(bytes([4, 8]) + payload) == 1


@pytest.mark.parametrize("payload", [bytes([24, 0, 0, 1, 0, 0]),            # read
                                     bytes([24, 0, 0, 0, 0, 2, 0xAB, 0xCD])])  # write
def test_isdu_refusal_reaches_the_caller_at_once(env, payload):
    env.model.errors[(24, 0)] = ("refused", 0x41)
    start = time.perf_counter()
    with pytest.raises(P.RequestException, match="^Failed read or write ISDU 24, 0$") as e:
        env.base._writeCmdEx(env.peer.host, 4, None, payload, rwIsdu=(24, 0, None))
    assert time.perf_counter() - start < bound(1.0)  # one receive pass is 5 s
    assert e.value.code == 0x41
    assert env.model.requests == [bytes([4, len(payload) + 2]) + payload]


@pytest.mark.parametrize("junk, logged", [
    (b"", None),                             # no ident
    (b"\x03\x07\x00\x00", None),             # process data without its length byte
    (b"\x04\x03", "Invalid data length: 04.03"),
    (b"\x04\x03\x00\x10\x00\x00\x00", "Invalid data length: 04.03.00.10.00.00.00"),
    (b"\x21\x03", "Invalid data index: 0x21. Expected 0x4"),
])
def test_short_frames_are_dropped(env, junk, logged):
    env.model.params[(16, 0)] = b"right"
    env.model.script(first(junk))
    payload = bytes([16, 0, 0, 1, 0, 0])
    assert env.base._writeCmdEx(env.peer.host, 4, None, payload, rwIsdu=(16, 0, None)) == b"right"
    if logged:
        assert logged in debug(env)


def test_a_short_event_frame_ends_the_receive(env):
    env.peer.push(b"\x07\x04\x00\x00")
    with pytest.raises(P.InvalidDataException, match="^Invalid data length: 07.04.00.00$"):
        exchange(env, env.peer.host)


# ------------------------------------------------------------ late replies

READ_16 = bytes([16, 0, 0, 1, 0, 0])
WRITE_16 = bytes([16, 0, 0, 0, 0, 3]) + b"new"


def isdu(env, payload):
    return env.base._writeCmdEx(env.peer.host, 4, None, payload, rwIsdu=(16, 0, None))


def test_a_reply_waiting_before_the_request_is_no_answer_to_it(env):
    env.peer.push(reply(34, b"stale"))
    assert exchange(env, env.peer.host, 34) == reply(34, b"Zelvo")
    assert f"zelvo-IP {env.peer.host}: late reply dropped: 0x{reply(34, b'stale').hex()}" \
        in debug(env)


@pytest.mark.short_timeout
@pytest.mark.parametrize("sends, read", [(1, TimeoutError), (2, b"old")])
def test_a_late_reply_answers_no_later_request(env, sends, read):
    """The reply to a read comes late, ahead of the reply to the next request of its kind
    (a master answers in order): each request still gets its own reply. With two sends the
    read is answered on its second, and the reply to its first comes late."""
    env.base.refreshOptions({"sendRetries": sends, "receiveRetries": 1})
    env.model.params[(16, 0)] = b"old"
    env.model.script(silent(cmd=4))
    if read is TimeoutError:
        with pytest.raises(TimeoutError):
            isdu(env, READ_16)
    else:
        assert isdu(env, READ_16) == read
    env.model.script(first(isdu_reply(16, 0, b"old"), cmd=4))
    assert isdu(env, WRITE_16) == b""                 # the write's own reply carries no data
    assert isdu(env, READ_16) == b"new"
    assert any("late reply dropped" in line for line in debug(env))


def test_frames_that_are_no_reply_do_not_lengthen_a_pass(monkeypatch):
    with udp_env(monkeypatch, clock=False, timeout=0.5, sendRetries=1, receiveRetries=1) as env:
        env.model.mute = ALL
        start = time.perf_counter()

        def push_late():
            for at in (0.4, 0.8):
                time.sleep(max(0.0, start + at - time.perf_counter()))
                env.peer.push(pd_frame(b"\x00"))
        pusher = threading.Thread(target=push_late)
        pusher.start()
        try:
            with pytest.raises(TimeoutError):
                exchange(env, env.peer.host)
            assert time.perf_counter() - start < bound(0.7)
        finally:
            pusher.join()


# ------------------------------------------------------------ waits that end

def waiting(call):
    """Runs call in a thread until it waits; returns (thread, outcome)."""
    outcome = {}

    def run():
        try:
            outcome["value"] = call()
        except BaseException as e:  # noqa: BLE001 - judged by the test
            outcome["error"] = e
        outcome["ended"] = time.perf_counter()
    thread = threading.Thread(target=run)
    thread.start()
    time.sleep(0.05)                                      # the request is out, the call waits
    assert thread.is_alive()
    return thread, outcome


def test_a_disconnect_ends_the_waiting_exchange_of_its_master(two):
    """The masters share one socket: a disconnect ends the exchange of its own master only."""
    two.base.refreshOptions({"timeout": 0.3, "sendRetries": 1, "receiveRetries": 1})
    two.model.mute = two.models[1].mute = ALL
    a, outcome_a = waiting(lambda: exchange(two, two.a))
    started = time.perf_counter()
    two.other.disconnect()                                 # B: A's exchange waits on
    two.master.disconnect()
    a.join(2)
    assert isinstance(outcome_a["error"], P.MasterNotConnectedException)
    assert outcome_a["ended"] - started < bound(0.1)
    b, outcome_b = waiting(lambda: exchange(two, two.b))   # B is a master no more: no wake
    b.join(2)
    assert isinstance(outcome_b["error"], TimeoutError)
    two.model.mute = set()
    two.master.connect()
    assert exchange(two, two.a) == reply(32, b"\x12\xab\x00")


def test_closing_the_base_driver_ends_a_waiting_exchange(env):
    env.model.mute = ALL
    sock = env.base._udp
    thread, outcome = waiting(lambda: exchange(env, env.peer.host))
    started = time.perf_counter()
    env.base.close()
    thread.join(2)
    assert isinstance(outcome["error"], ConnectionAbortedError)
    assert outcome["ended"] - started < bound(0.5)
    assert sock.fileno() == -1                              # closed by the last user


class Interrupted(Exception):
    pass


def test_signal_handlers_run_while_an_exchange_waits(env, monkeypatch):
    def handler(signum, frame):
        raise Interrupted()
    previous = signal.signal(signal.SIGUSR1, handler)
    try:
        env.model.mute = ALL
        timer = threading.Timer(0.05, os.kill, (os.getpid(), signal.SIGUSR1))
        timer.start()
        start = time.perf_counter()
        with pytest.raises(Interrupted):
            exchange(env, env.peer.host)
        assert time.perf_counter() - start < bound(2.0)  # before the first pass (5 s) ends
        timer.join()
    finally:
        signal.signal(signal.SIGUSR1, previous)


# ------------------------------------------------------------------ streams

def test_stream_reads_and_decimation(two):
    base, a = two.base, two.a
    base._streamDiscard[a] = 0
    base._pdSampleTimeMs[a] = 1000
    two.master.clearStreamBuffer()
    got = []
    for pd in (b"\x01", b"\x02", b"\x03", b"\x04", b"\x05"):
        two.peer.push(pd_frame(pd))
        got.append(base._rcv(a, None, None, None, True, 1))
    assert got == [b"\x01", b"", b"", b"", b"\x05"]
    assert [line for line in two.logger.lines("debugPeriodic")] == \
        [f"zelvo-IP {a}: discard PD: {bytes([i])!r}" for i in (2, 3, 4)]
    assert base._pdIn == {}


def test_stream_samples_arriving_during_other_exchanges_are_queued(two):
    base, a = two.base, two.a
    base._streamDiscard[a] = 0
    base._pdSampleTimeMs[a] = 250
    two.master.clearStreamBuffer()
    for pd in (b"\x01", b"\x02"):
        two.peer.push(pd_frame(pd))
    exchange(two, a)
    queue = two.master.getStreamBuffer()
    assert [queue.get_nowait(), queue.get_nowait()] == [b"\x01", b"\x02"]


def test_a_pass_ends_after_the_time_out_even_under_a_flood(monkeypatch):
    with udp_env(monkeypatch, clock=False, timeout=0.1, sendRetries=1, receiveRetries=2) as env:
        env.model.mute = ALL
        stop = threading.Event()

        def flood():
            while not stop.is_set():
                env.peer.push(pd_frame(b"\x00"))
                time.sleep(0.005)
        pusher = threading.Thread(target=flood)
        pusher.start()
        try:
            start = time.monotonic()
            with pytest.raises(TimeoutError):
                exchange(env, env.peer.host)
            assert time.monotonic() - start < bound(1.0)
        finally:
            stop.set()
            pusher.join()


# ------------------------------------------------------------ malformed input

@pytest.fixture(scope="module")
def fuzz_env():
    monkeypatch = pytest.MonkeyPatch()
    with fixed_ports.held(), udp_env(monkeypatch, timeout=0.02, sendRetries=1,
                                     receiveRetries=1) as env:
        yield env
    monkeypatch.undo()


@settings(max_examples=60, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(datagrams=st.lists(st.binary(max_size=1100), max_size=3),
       stream=st.booleans(), isdu=st.booleans())
def test_the_receive_path_raises_only_its_errors(fuzz_env, datagrams, stream, isdu):
    env = fuzz_env
    for datagram in datagrams:
        env.peer.push(datagram)
    try:
        env.base._rcv(env.peer.host, None, 4, (16, 0, None) if isdu else None, stream, 1)
    except (TimeoutError, P.InvalidDataException, P.IOLinkException):
        pass
    env.base._readBuffer.clear()
