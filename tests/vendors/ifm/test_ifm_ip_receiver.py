"""ifm-IP push receiver: the listener thread body over scripted sockets, and the timer
samples it queues."""

import queue
import socket
import subprocess
from pathlib import Path

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from helpers.child import run_scripts
from helpers.ifm_ip import IfmIpRig, event_adr, message, pdin_adr, push_body

RAW = bytes([1, 0xE4, 0x01, 0, 0, 0x18, 0x10])   # appeared, device, code 0x1018
NET = ("127.0.0.1", 50123)
PEER = ("127.0.20.1", 40000)
STOP = ("", 0)


class Conn:
    """An accepted connection: each read takes the next scripted item (bytes, cut to the
    size asked for, or an exception); an empty script reads as the peer's end."""

    def __init__(self, *reads):
        self.reads = list(reads)
        self.asked = []
        self.timeout = None
        self.closed = False

    def settimeout(self, value):
        self.timeout = value

    def recv(self, size):
        self.asked.append(size)
        if not self.reads:
            return b""
        item = self.reads.pop(0)
        if isinstance(item, BaseException):
            raise item
        if len(item) > size:
            self.reads.insert(0, item[size:])
            item = item[:size]
        return item

    def close(self):
        self.closed = True


class ListenSock:
    """The listening socket: hands out the scripted connections, then the owner's stop."""

    def __init__(self, *conns):
        self.conns = list(conns)
        self.backlog = None
        self.closed = False

    def listen(self, backlog):
        self.backlog = backlog

    def accept(self):
        if not self.conns:
            return Conn(b";"), STOP
        item = self.conns.pop(0)
        return item if isinstance(item, tuple) else (item, PEER)

    def fileno(self):
        return -1 if self.closed else 3

    def close(self):
        self.closed = True


@pytest.fixture
def rig(monkeypatch):
    rig = IfmIpRig(monkeypatch)
    rig.logger.records.clear()
    yield rig
    rig.close()


def run(rig, *conns):
    sock = ListenSock(*conns)
    rig.base._eventListener(NET, sock)
    return sock


def events(rig, address=PEER[0]):
    return {port: list(buf) for port, buf in rig.base.events.get(address, {}).items()}


def event_push(port=0, raw=RAW, code=200, cid=7317, adr="/halvex", address=None, eventno=1):
    point = address or event_adr(port)
    return push_body(event_adr(port), {point: {"code": code, "data": raw.hex()}}, cid, adr,
                     eventno)


def lines(rig, level):
    return rig.logger.lines(level)


class TestEvents:
    def test_event_push_is_filed_under_the_sender(self, rig):
        conn = Conn(message(event_push(port=1)))
        sock = run(rig, conn)
        [(port, [event])] = events(rig).items()
        assert port == 1 and event[0] == 0x1018
        assert conn.closed and conn.timeout == 0.5 and conn.asked[0] == 160
        assert sock.backlog == 20 and sock.closed
        assert lines(rig, "debugPeriodic") == ["ifm event listener 127.0.20.1: 1 events processed"]
        assert lines(rig, "debug")[-1] == "ifm stopped event listener at 127.0.0.1:50123"
        assert not lines(rig, "error") and not lines(rig, "warning")

    @pytest.mark.parametrize("cut", [1, 5, 40, 100, 150, 159, 160, 161, 170, 200, -12, -11, -3])
    def test_a_message_split_anywhere_gives_the_same_event(self, rig, cut):
        data = message(event_push())
        run(rig, Conn(data[:cut], data[cut:]))
        assert [e[0] for e in events(rig)[0]] == [0x1018]

    def test_crlf_cut_between_reads_and_many_chunks(self, rig):
        body = event_push()
        data = message(body, chunks=[7, 1, 30, 5])
        at = data.index(b"\r\n", 120) + 1          # between CR and LF
        run(rig, Conn(*[data[i:min(i + 9, at)] for i in range(0, at, 9)], data[at:]))
        assert [e[0] for e in events(rig)[0]] == [0x1018]

    def test_pipelined_messages_on_one_connection(self, rig):
        first, second = message(event_push(port=0)), message(event_push(port=2))
        conn = Conn(first + second[:30], second[30:])
        run(rig, conn)
        assert sorted(events(rig)) == [0, 2]
        assert lines(rig, "debugPeriodic") == ["ifm event listener 127.0.20.1: 2 events processed"]

    def test_lines_before_the_request_line_are_ignored(self, rig):
        run(rig, Conn(message(event_push(), head=b"noise\r\nmore\r\n")))
        assert list(events(rig)) == [0]

    @pytest.mark.parametrize("end", [b"", TimeoutError("timed out")], ids=["closed", "timeout"])
    def test_json_without_four_braces_is_handled_at_its_last_chunk(self, rig, end):
        body = push_body(event_adr(0), {}, eventno=3)   # ends with "}}}"
        run(rig, Conn(message(body), end))
        assert not events(rig) and not lines(rig, "error")

    def test_event_entries(self, rig):
        payload = {event_adr(0): {"code": 503, "data": ""},
                   "/iolinkmaster/port[2]/iolinkdevice/pdin": {"code": 200, "data": "00"},
                   "/other/iolinkevent": {"code": 200, "data": RAW.hex()},
                   event_adr(3): {"code": 200, "data": RAW.hex()}}
        run(rig, Conn(message(push_body(event_adr(0), payload))))
        assert sorted(events(rig), key=str) == [3, None]
        assert lines(rig, "warning") == [
            "ifm received event with error code 503 from 127.0.20.1",
            "ifm received unknown event type from 127.0.20.1: "
            "/iolinkmaster/port[2]/iolinkdevice/pdin"]

    def test_foreign_notifications_are_discarded(self, rig):
        run(rig, Conn(message(event_push(cid=5002))), Conn(message(event_push(adr="/x"))),
            Conn(message(event_push(cid=5002, adr=""))))
        assert not events(rig)
        assert [t for t in lines(rig, "debugPeriodic") if "foreign" in t] == [
            "ifm event listener 127.0.20.1: foreign event discarded (cid 5002, adr /halvex)",
            "ifm event listener 127.0.20.1: foreign event discarded (cid 7317, adr /x)",
            "ifm event listener 127.0.20.1: foreign event discarded (cid 5002, adr )"]

    @pytest.mark.parametrize("adr", ["", "/halvex"], ids=["ifm-empty", "callback-path"])
    def test_notification_addresses_taken(self, rig, adr):
        """ifm masters send their notifications with an empty "adr"."""
        run(rig, Conn(message(event_push(port=2, adr=adr))))
        assert [e[0] for e in events(rig)[2]] == [0x1018]

    def test_timer_push_goes_to_the_stream_queue(self, rig):
        rig.base._pdStreamBuffer[PEER[0]] = q = queue.Queue()
        point = "/timer[1]/counter"
        payload = {point: {"code": 200, "data": 41}, pdin_adr(1): {"code": 200, "data": "0a0b"}}
        run(rig, Conn(message(push_body(point, payload, eventno="17"))))
        assert q.get_nowait() == (1, 41, {1: b"\x0a\x0b"})


class TestBadInput:
    @pytest.mark.parametrize("data, text", [
        (message(b'{"cid":7317,"adr":"/halvex","data":{"eventno":1,"srcurl":"/a","payl\xff}}}}'),
         "invalid start byte"),
        (message("[1, 2]"), "list indices must be integers"),
        (message('{"cid":7317}}}}}'), "Extra data"),
        (message('{"cid":7317,"adr":"/halvex"}'), "'data'"),
        (message(push_body("nosplit", {})), "not enough values to unpack"),
        (message(push_body("/x", {}, eventno="x1")), "invalid literal for int()"),
        (message(push_body(event_adr(0), {event_adr(0): {"code": 200, "data": "zz"}})),
         "non-hexadecimal number"),
        (message(event_push()).replace(b"\r\n%x\r\n" % len(event_push()), b"\r\nxyz\r\n"),
         "invalid literal for int() with base 16: 'xyz'"),
    ], ids=["utf8", "not-object", "json", "missing-key", "srcurl", "eventno", "hex", "size"])
    def test_cycle_failures_are_logged(self, rig, data, text):
        run(rig, Conn(data))
        [error] = lines(rig, "error")
        assert error.startswith("ifm failed to process received event from 127.0.20.1: ")
        assert text in error and not events(rig)

    @pytest.mark.parametrize("data", [
        b"GET / HTTP/1.1\r\nContent-Type: application/json\r\n\r\n{}}}}\r\n0\r\n\r\n",
        message(event_push()).replace(b"Transfer-Encoding: chunked", b"Transfer-Encoding: gzip"),
        message(event_push()).replace(b"application/json", b"Application/JSON"),
        b"POST / HTTP/1.1\r\n",
    ], ids=["no-post", "no-chunked", "header-case", "half"])
    def test_requests_without_a_body_are_reported_with_their_text(self, rig, data):
        run(rig, Conn(data))
        [warning] = lines(rig, "warning")
        assert warning == "ifm failed to process event for 127.0.20.1: " + data.decode()
        assert not events(rig)

    def test_chunk_longer_than_announced(self, rig):
        body = event_push()
        data = message(body).replace(b"\r\n%x\r\n" % len(body), b"\r\n%x\r\n" % (len(body) - 4))
        run(rig, Conn(data))
        assert lines(rig, "warning")[0] == (
            f"ifm event invalid chunk length: {len(body)} (expected: {len(body) - 4})")
        assert not events(rig) and not lines(rig, "error")

    def test_peer_stop_line_is_dropped_with_its_connection(self, rig):
        stranger, later = Conn(b";\r\n", b"more"), Conn(message(event_push()))
        sock = run(rig, stranger, later)
        assert stranger.closed and stranger.reads == [b"more"]
        assert list(events(rig)) == [0] and sock.closed

    @pytest.mark.parametrize("first", [b"", TimeoutError("timed out"), ConnectionResetError()],
                             ids=["closed", "silent", "reset"])
    def test_a_peer_that_sends_nothing_does_not_hold_the_thread(self, rig, first):
        silent, later = Conn(first), Conn(message(event_push()))
        run(rig, silent, later)
        assert silent.closed and silent.timeout == 0.5
        assert list(events(rig)) == [0] and not lines(rig, "error")

    def test_half_message_then_silence_ends_the_connection(self, rig):
        data = message(event_push())
        half = Conn(data[:-40], TimeoutError("timed out"), data[-40:])
        run(rig, half, Conn(message(event_push(port=1))))
        assert half.closed and half.reads == [data[-40:]]
        assert list(events(rig)) == [1]
        assert lines(rig, "error")[0].startswith(
            "ifm failed to process received event from 127.0.20.1: ")

    @pytest.mark.parametrize("size", [0x10001, 0xFFFFFFFFF])
    def test_oversized_chunk_closes_the_connection(self, rig, size):
        head = message("").split(b"0\r\n\r\n")[0]
        big = Conn(head + b"%x\r\n" % size, b"x" * 4096, b"x" * 4096)
        run(rig, big, Conn(message(event_push())))
        assert big.closed and len(big.asked) == 1
        assert list(events(rig)) == [0]

    def test_endless_header_line_closes_the_connection(self, rig):
        endless = Conn(*[b"y" * 8192] * 12)
        run(rig, endless)
        assert endless.closed and endless.reads
        assert lines(rig, "error") == [
            "ifm failed to process received event from 127.0.20.1: "
            "message larger than 65536 bytes"]

    def test_accept_failure_is_logged_and_the_loop_goes_on(self, rig, monkeypatch):
        sleeps = []
        monkeypatch.setattr("time.sleep", sleeps.append)

        class Flaky(ListenSock):
            def accept(self):
                if not sleeps:
                    raise OSError("accept broke")
                return super().accept()

        sock = Flaky()
        rig.base._eventListener(NET, sock)
        assert sleeps == [0.1] and sock.closed
        assert lines(rig, "error") == ["ifm failed to process received event from : accept broke"]

    def test_listen_failure_ends_the_thread_at_once(self, rig):
        class Refusing(ListenSock):
            def listen(self, backlog):
                raise OSError("no")
        rig.base._eventListener(NET, Refusing())
        assert not rig.logger.records

    @settings(max_examples=150, deadline=None,
              suppress_health_check=[HealthCheck.function_scoped_fixture])
    @given(data=st.one_of(
        st.binary(max_size=600),
        st.builds(lambda cut, junk: message(event_push())[:cut] + junk,
                  st.integers(0, 400), st.binary(max_size=40))),
        cuts=st.lists(st.integers(1, 200), max_size=6))
    def test_any_bytes_only_log(self, rig, data, cuts):
        reads, pos = [], 0
        for size in cuts:
            reads.append(data[pos:pos + size])
            pos += size
        reads.append(data[pos:])
        run(rig, Conn(*[r for r in reads if r]), Conn(message(event_push(port=5))))
        assert 5 in events(rig)
        rig.base.events.clear()
        rig.logger.records.clear()

    @settings(max_examples=60, deadline=None,
              suppress_health_check=[HealthCheck.function_scoped_fixture])
    @given(cuts=st.lists(st.integers(1, 60), min_size=1, max_size=12))
    def test_well_formed_messages_survive_any_reads(self, rig, cuts):
        conns = []
        for port, chunks in ((0, None), (1, [3, 50])):
            data, reads, pos = message(event_push(port=port), chunks=chunks), [], 0
            for size in cuts:
                reads.append(data[pos:pos + size])
                pos += size
            reads.append(data[pos:])
            conns.append(Conn(*[r for r in reads if r]))
        run(rig, *conns)
        assert sorted(events(rig)) == [0, 1] and not lines(rig, "error")
        rig.base.events.clear()
        rig.logger.records.clear()


class TestTimerData:
    @pytest.fixture
    def q(self, rig):
        rig.base._pdStreamBuffer["m"] = q = queue.Queue()
        return q

    def test_counter_only_queues_nothing(self, rig, q):
        rig.base._processTimer(1, {"/timer[1]/counter": {"code": 200, "data": 3}}, "m")
        assert q.empty() and not rig.logger.records

    def test_samples(self, rig, q):
        rig.base._dataStreamBuffer["m"] = other = queue.Queue()
        rig.base._processTimer(4, {"/timer[2]/counter": {"code": 200, "data": "12"},
                                   pdin_adr(0): {"code": 200, "data": "01ff"},
                                   pdin_adr(3): {"code": 200, "data": ""},
                                   "/x/y": {"code": 200, "data": "aa"}}, "m")
        assert q.get_nowait() == (2, "12", {0: b"\x01\xff", 3: b""})
        assert other.get_nowait() == (2, "12", {"/x/y": b"\xaa"})

    def test_failed_entry_is_left_out(self, rig, q):
        rig.base._processTimer(1, {pdin_adr(0): {"code": 503, "data": ""},
                                   pdin_adr(1): {"code": 200, "data": "07"}}, "m")
        assert q.get_nowait() == (None, None, {1: b"\x07"})
        assert lines(rig, "warning") == [
            f"ifm received stream data with error code 503 at {pdin_adr(0)} from m"]

    def test_no_queue_for_the_sender(self, rig, q):
        rig.base._processTimer(1, {"/timer[1]/counter": {"code": 200, "data": 1},
                                   pdin_adr(0): {"code": 200, "data": "07"},
                                   "/z": {"code": 200, "data": "07"}}, "other")
        assert lines(rig, "warning") == [
            "ifm ignore received stream process data for other (timer 1): not registered",
            "ifm ignore received stream data for other (timer 1): not registered"]

    @pytest.mark.parametrize("payload, error", [
        ({pdin_adr(0): {"code": 200, "data": "0x"}}, ValueError),
        ({"/timer[x]/counter": {"code": 200, "data": 1}}, ValueError),
        ({pdin_adr(0): {"code": 200}}, KeyError),
        ({pdin_adr(0): {"data": "00"}}, KeyError),
    ], ids=["hex", "timer", "no-data", "no-code"])
    def test_bad_data_queues_nothing_of_the_push(self, rig, q, payload, error):
        payload = {pdin_adr(1): {"code": 200, "data": "01"}, **payload}
        with pytest.raises(error):
            rig.base._processTimer(1, payload, "m")
        assert q.empty()


def test_real_loopback_push_from_registered_master_only(rig, monkeypatch):
    """The listener socket of the transport lets only registered masters through; a master
    registered by host name gets its pushes filed under that name."""
    from helpers.net import free_port, push
    monkeypatch.setattr(socket, "gethostbyname",
                        lambda name: "127.0.20.9" if name == "ifm-a" else "127.0.0.1")
    net = ("127.0.0.1", free_port())
    rig.base._startEventListener("ifm-a", 0, net)
    data = message(event_push())
    assert push(net, data, source="127.0.20.8") is None          # a stranger: closed unread
    assert push(net, data, source="127.0.20.9") == b""
    from helpers.ifm_ip import wait_for
    assert wait_for(lambda: "ifm-a" in rig.base.events)
    assert "127.0.20.8" not in rig.base.events and "127.0.20.9" not in rig.base.events
    rig.base._stopEventListener("ifm-a", 0, net)
    assert net not in rig.base._eventListenerThreads



# A program that ends without closing its base driver while a push listener of it runs
# (its thread is no daemon thread), with a push on the way.
PROGRAM = """
import sys, threading
sys.path.insert(0, %r)
import pytest
from helpers.ifm_ip import IfmIpRig, event_adr, message, push_body
from helpers.net import free_port, push

rig = IfmIpRig(pytest.MonkeyPatch())
net = ("127.0.0.1", free_port())
rig.base._startEventListener("127.0.0.1", 0, net)
thread = rig.base._eventListenerThreads[net]
body = push_body(event_adr(0), {event_adr(0): {"code": 200, "data": "01e40100001810"}})

def push_once():
    try:
        push(net, message(body))
    except OSError:   # the program's end closed the listener before the push got through
        pass

threading.Thread(target=push_once, daemon=True).start()
print("listening", thread.is_alive(), thread.daemon, flush=True)
""" % str(Path(__file__).resolve().parents[2])


# The same program with a worker thread of its own that goes on after the main thread
# ended: the listener serves it until it ends, then the program ends.
WORKER = PROGRAM + """
from helpers.ifm_ip import wait_for

def worker():
    wait_for(lambda: threading._SHUTTING_DOWN, timeout=10)   # the main thread has ended
    push(net, message(body))
    filed = lambda: len(rig.base.events.get("127.0.0.1", {}).get(0, ()))
    print("pushed after the end", wait_for(lambda: filed() == 2), flush=True)   # the two pushes

threading.Thread(target=worker).start()
"""


@pytest.mark.timeout(120)
@pytest.mark.parametrize("program, runs, lines", [
    (PROGRAM, 5, ["listening True False"]),
    (WORKER, 3, ["listening True False", "pushed after the end True"]),
], ids=["main-thread-only", "own-worker-thread"])
def test_a_program_ends_while_its_listener_runs(program, runs, lines):
    try:
        procs = run_scripts(program, runs, timeout=60)  # a loaded sanitizer run: 20 s were too few
    except subprocess.TimeoutExpired:
        pytest.fail("the program did not end")
    for proc in procs:
        assert (proc.returncode, proc.stdout.splitlines()) == (0, lines), proc.stderr
        assert "Traceback" not in proc.stderr and "Fatal Python error" not in proc.stderr
