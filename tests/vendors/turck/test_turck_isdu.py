"""Turck on-request access: the request written to the ISDU object, the polls for its
answer, the answers' errors, the port identification, page 1 and the device info."""

import threading
import time

import pytest
from hypothesis import HealthCheck, example, given, reject, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.clock import FakeClock
from helpers.streaming import TimerClock
from helpers.timeouts import bound
from helpers.turck import (FAMILY, MASTER_OPTIONS, TurckMaster, page1, reply_frame,
                           worker_address)

ISDU = b"\x09\x00\x3c"
IDENT = b"\x0e\x00\x3c"


def exchanges(fake, since=0):
    return [(r.code, r.gom, r.port, r.data) for r in fake.requests[since:]]


def polls(clock, pause):
    return [s for s in clock.sleeps if s == pytest.approx(pause)]


class TestRead:
    def test_frames(self, master, fake):
        fake.devices[0].params[(16, 0)] = b"ABC"
        fake.requests.clear()
        assert master.read(0, 16) == b"ABC"
        assert exchanges(fake) == [(0x48, ISDU, 0, bytes.fromhex("08 01 FE 4A 03 00 10 00")),
                                   (0x47, ISDU, 0, b"")]

    def test_index_0_reads_the_identification_first(self, master, fake, clock):
        fake.devices[0].delay = 3
        fake.requests.clear()
        assert master.read(0, 0) == fake.devices[0].params[(0, 0)]
        assert [r.gom for r in fake.requests] == [IDENT, ISDU] + [ISDU] * 4
        assert master._masterCycleTimes[0] == pytest.approx(2.3)
        assert len(polls(clock, 0.023)) == 3

    @pytest.mark.parametrize("vid, did, cycle", [(0, 5, 0x17), (5, 0, 0x17), (5, 5, 0)])
    def test_no_device_in_the_identification(self, master, fake, vid, did, cycle):
        device = fake.devices[1]
        device.vid, device.did, device.cycle = vid, did, cycle
        fake.requests.clear()
        with pytest.raises(P.IOLinkException) as info:
            master.read(1, 2)
        assert info.value.code == 0x1000 and [r.gom for r in fake.requests] == [IDENT]
        assert master._masterCycleTimes[1] == 0

    def test_no_answer(self, master, fake, clock):
        master._masterCycleTimes[0] = 10
        fake.devices[0].delay = 20
        with pytest.raises(P.DriverException) as info:
            master.read(0, 16)
        assert str(info.value) == "Failed to read ISDU port 0, index 16, subIdx 0: returned b''"
        assert len(polls(clock, 0.1)) == 14
        assert len([r for r in fake.requests if r.gom == ISDU and r.code == 0x47]) == 15

    def test_single_attempt(self, base, fake, clock):
        options = {FAMILY: dict(MASTER_OPTIONS[FAMILY], readRetries=0)}
        master = base.getMaster(fake.host, options, connect=True)
        try:
            fake.devices[0].delay = 1
            fake.devices[0].params[(16, 0)] = b"A"
            with pytest.raises(P.DriverException, match="returned b''"):
                master.read(0, 16)
        finally:
            master.disconnect(force=True)

    @pytest.mark.parametrize("answer, error, code", [
        ("08 00 FE 4A 01 FF FF 00 10 00", P.IOLinkException, 0x1000),
        ("08 01 FE 4A 01 00 10 00 00 00 80 11", P.IOLinkException, 0x8011),
        ("08 01 FE 4A 00 00 10 01 41", P.IOLinkException, 0x8012),
        ("08 01 FE 4A 00 00 11 00 41", P.DriverException, None),
        ("07 01 FE 4A 00 00 10 00 41", P.DriverException, None),
    ])
    def test_answers(self, master, fake, answer, error, code):
        fake.devices[0].answers.append(bytes.fromhex(answer))
        with pytest.raises(error) as info:
            master.read(0, 16)
        if code is None:
            assert str(info.value) == ("Failed to read ISDU port 0, index 16, subIdx 0: returned "
                                       + repr(bytes.fromhex(answer)))
        else:
            assert info.value.code == code

    def test_error_text_without_a_description(self, master, fake):
        fake.devices[0].errors[(16, 0)] = 0x8011
        with pytest.raises(P.IOLinkException, match="^IO-Link error code 0x8011$"):
            master.read(0, 16, iodd=None)

    @pytest.mark.parametrize("answer", ["08 01", "08 01 FE 4A 00 00", "08 01 FE 4A 01 00 10 00 00",
                                        "08 00 FE 4A 01 FF FF 00"])
    def test_answer_ending_early(self, master, fake, answer):
        fake.devices[0].answers.append(bytes.fromhex(answer))
        with pytest.raises(P.CommException, match="^Content length underrrun: "):
            master.read(0, 16)

    def test_parameter_without_bytes(self, master, fake):
        fake.devices[0].answers.append(bytes.fromhex("08 01 FE 4A 00 00 10 00"))
        assert master.read(0, 16) == b""

    def test_unknown_error_of_the_request(self, master, fake, monkeypatch):
        original = fake._write
        monkeypatch.setattr(fake, "_write", lambda r: b"x" if r.gom == ISDU else original(r))
        fake.requests.clear()
        with pytest.raises(P.DriverException, match="^Unknown error, please contact support$"):
            master.read(0, 16)
        assert [r.code for r in fake.requests] == [0x48]

    @pytest.mark.parametrize("index, sub, sent", [(65536, 0, [IDENT][:0]), (16, 256, []),
                                                  (-1, 0, [IDENT])])
    def test_fields_that_do_not_fit(self, master, fake, index, sub, sent):
        fake.requests.clear()
        with pytest.raises(OverflowError):
            master.read(0, index, sub)
        assert [r.gom for r in fake.requests] == sent

    def test_statistics(self, master, fake):
        stat = master._getStat(0).sendReceiveDuration
        fake.devices[0].params[(16, 0)] = b"A"
        n = stat.count
        master.read(0, 16, stat=master._getStat(0))
        assert stat.count == n + 1
        master.read(0, 0, stat=master._getStat(0))
        assert stat.count == n + 3           # the identification exchange and the read
        with pytest.raises(P.IOLinkException):
            master.read(0, 99, stat=master._getStat(0))
        assert stat.count == n + 3

    def test_ports_read_at_once(self, master, fake):
        # 60 reads of four threads in turn on one master: a receive time a loaded machine
        # (a sanitizer run) does not run out of
        master.refreshOptions({"tcpTimeout": 2.0})
        assert master.tcpTimeout == 2.0
        for p in range(4):
            fake.devices[p].params[(16, 0)] = f"port {p}".encode()
            fake.devices[p].delay = 1
        results, errors = {p: [] for p in range(4)}, []

        def reader(port):
            try:
                for _ in range(15):
                    results[port].append(master.read(port, 16))
            except Exception as exc:  # noqa: BLE001 - reported below
                errors.append(exc)
        threads = [threading.Thread(target=reader, args=(p,)) for p in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(20)
        assert errors == []
        assert all(results[p] == [f"port {p}".encode()] * 15 for p in range(4))


    def test_a_slow_sequence_holds_up_no_other_master(self, base, master, fake, clock,
                                                      monkeypatch):
        """A request-and-poll sequence pausing between its polls holds its master's
        sequence, not the base driver's lock: another master is read meanwhile."""
        pausing, resume = threading.Event(), threading.Event()
        sleep = time.sleep

        def held_sleep(secs):
            # the pause between polls (ten cycles: 0.1 s), not the transport's own
            # pauses of 0.01 s, which it makes under the master's _threadLock
            if threading.current_thread().name == "slow reader" and secs > 0.01:
                pausing.set()
                resume.wait(10)
            sleep(secs)
        monkeypatch.setattr(time, "sleep", held_sleep)
        master._masterCycleTimes[0] = 10
        fake.devices[0].params[(16, 0)] = b"slow"
        fake.devices[0].delay = 1
        slow = {}
        reader = threading.Thread(target=lambda: slow.setdefault("value", master.read(0, 16)),
                                  name="slow reader")
        with TurckMaster(host=worker_address(1)) as other:
            other.devices[2].params[(16, 0)] = b"quick"
            second = base.getMaster(other.host, MASTER_OPTIONS, connect=True)
            try:
                reader.start()
                assert pausing.wait(5)
                quick = {}
                side = threading.Thread(
                    target=lambda: quick.setdefault("value", second.read(2, 16)), daemon=True)
                side.start()
                side.join(3)
                assert quick.get("value") == b"quick", "the other master waited"
                assert base._threadLock.acquire(timeout=bound(3)), "the base driver's lock is held"
                base._threadLock.release()
            finally:
                resume.set()
                reader.join(10)
                second.disconnect(force=True)
        assert slow["value"] == b"slow"

    def test_a_sequence_pausing_leaves_its_master_streaming(self, master, fake, clock,
                                                            monkeypatch):
        """The stream timer's run (the master's _commThreadLock, then a process-data
        read) gets through while a read of the same master pauses between its polls;
        a second read waits for the first sequence to end."""
        pausing, resume = threading.Event(), threading.Event()
        sleep = time.sleep

        def held_sleep(secs):
            # the pause between polls (ten cycles: 0.1 s), not the transport's own
            # pauses of 0.01 s, which it makes under the master's _threadLock
            if threading.current_thread().name == "slow reader" and secs > 0.01:
                pausing.set()
                resume.wait(10)
            sleep(secs)
        monkeypatch.setattr(time, "sleep", held_sleep)
        master._masterCycleTimes[0] = 10
        fake.devices[0].params[(16, 0)] = b"slow"
        fake.devices[0].params[(17, 0)] = b"next"
        fake.devices[0].delay = 1
        fake.set_pd_in(1, [b"\x01\x02"])
        results = {}
        reader = threading.Thread(target=lambda: results.setdefault("slow", master.read(0, 16)),
                                  name="slow reader")
        second = threading.Thread(target=lambda: results.setdefault("next", master.read(0, 17)),
                                  daemon=True)
        try:
            reader.start()
            assert pausing.wait(5)
            second.start()
            second.join(0.5)
            assert "next" not in results, "two sequences at once on one master"
            assert master._commThreadLock.acquire(timeout=bound(1)), "the stream run waits"
            try:
                assert master.readProcessData(1, None, noLock=True)[:2] == b"\x01\x02"
            finally:
                master._commThreadLock.release()
        finally:
            resume.set()
            reader.join(10)
            second.join(10)
        assert results == {"slow": b"slow", "next": b"next"}


class PollPauseClock(TimerClock):
    """Runs due timers in the sleeping thread, in pauses between polls only (the
    transport's own pauses of 0.01 s, under the exchange's lock, run none)."""

    def sleep(self, secs):
        if secs < 0.1:
            FakeClock.sleep(self, secs)
        else:
            super().sleep(secs)


def test_event_timer_runs_in_the_pauses_of_a_read(base, fake, setting, monkeypatch):
    """The pauses between polls hold no lock that the event timer needs: a clock that
    runs due timers in the sleeping thread polls the events while a read waits."""
    PollPauseClock().install(monkeypatch)
    options = {FAMILY: dict(MASTER_OPTIONS[FAMILY], eventCheckPeriod=0.1)}
    master = base.getMaster(fake.host, options, connect=True)
    try:
        fake.log_event(0, 0xE4, 0x1800)
        master._masterCycleTimes[0] = 50           # pauses of 0.5 s
        fake.devices[0].params[(16, 0)] = b"AB"
        fake.devices[0].delay = 3
        result = {}
        reader = threading.Thread(target=lambda: result.setdefault("value", master.read(0, 16)),
                                  daemon=True)
        reader.start()
        reader.join(10)
        assert result.get("value") == b"AB", "the read waits for good"
        assert master._eventTimer.runs >= 3 and master._lastEvent
    finally:
        master.disconnect(force=True)


def isdu_answer(head, port, flag, index, sub, tail):
    """An answer payload that looks like one: header byte, port + 1, marker, error flag,
    index and subindex (each right or wrong), then any bytes."""
    return bytes([head, port, 0xFE, 0x4A, flag]) + index.to_bytes(2, "big") + bytes([sub]) + tail


ANSWERS = st.builds(isdu_answer, st.sampled_from([0x08, 0x09]), st.sampled_from([0, 1, 2]),
                    st.integers(0, 2), st.sampled_from([16, 17, 0xFFFF]), st.integers(0, 1),
                    st.binary(max_size=6))
# Whatever the master sends for the poll: any bytes, any payload in a good frame, payloads
# of an ISDU answer cut anywhere, frames cut short, run long or of another request.
POLL_REPLIES = st.one_of(
    st.binary(min_size=1, max_size=60),
    st.binary(max_size=40).map(lambda p: reply_frame(0x47, p)),
    st.tuples(ANSWERS, st.integers(0, 14)).map(lambda a: reply_frame(0x47, a[0][:a[1]])),
    ANSWERS.map(lambda a: reply_frame(0x47, a)[:-1]),
    ANSWERS.map(lambda a: reply_frame(0x47, a) + b"\x00"),
    ANSWERS.map(lambda a: reply_frame(0x48, a)),
    ANSWERS.map(lambda a: reply_frame(0x47, a, index=True)))


def test_any_answer_to_a_read_raises_only_library_errors(base, fake, clock):
    """The public read over any reply to its poll: the parameter bytes, or CommException
    (the frame), DriverException (an answer not recognised), IOLinkException (an error
    answer) or TimeoutError (no reply of its own in time); nothing else."""
    master = base.getMaster(fake.host, {FAMILY: {"tcpTimeout": 0.05, "eventCheckPeriod": 0,
                                                 "readRetries": 2}}, connect=True)
    fake.devices[0].params[(16, 0)] = b"AB"

    @settings(max_examples=100, deadline=None,
              suppress_health_check=[HealthCheck.function_scoped_fixture])
    @given(POLL_REPLIES)
    def read_with(reply):
        fake.pollReply = reply
        try:
            assert isinstance(master.read(0, 16), bytes)
        except (P.DriverException, P.IOLinkException, TimeoutError):
            pass
    try:
        read_with()
    finally:
        master.disconnect(force=True)


class TestWrite:
    def test_frames_and_result(self, master, fake):
        fake.requests.clear()
        assert master.write(1, 24, 0, b"AB", None) == 0
        assert exchanges(fake)[0] == (0x48, ISDU, 0, bytes.fromhex("08 02 FE 4A 02 00 18 00 41 42"))
        assert fake.devices[1].writes == [(24, 0, b"AB")]

    def test_index_0_reads_no_identification(self, master, fake):
        fake.requests.clear()
        master.write(0, 0, 0, b"\x01", master._getStat(0))
        assert IDENT not in [r.gom for r in fake.requests]

    def test_refused(self, master, fake):
        fake.devices[2].errors[(24, 0)] = 0x8033
        with pytest.raises(P.IOLinkException) as info:
            master.write(2, 24, 0, b"x", None)
        assert info.value.code == 0x8033


class TestIdentification:
    def test_identification(self, master, fake):
        fake.devices[3].text = "ABCDEFGHIJKLMNOPQ"
        assert master.readIdent(3) == (0x0131, 0x0A0B0C, pytest.approx(2.3), "ABCDEFGHIJKLMNOP")
        assert fake.requests[-1] == (0x47, IDENT, 3, b"")

    def test_time_base_3(self, master, fake):
        fake.devices[0].cycle = 0xC5
        assert master.readIdent(0)[2] == -1
        fake.devices[0].params[(16, 0)] = b"A"
        master.read(0, 0)
        fake.devices[0].delay = 1
        assert master.read(0, 16) == b"A"          # no pause for an invalid cycle time

    def test_short_identification(self, master, fake, monkeypatch):
        monkeypatch.setattr(fake.devices[0], "ident", lambda: bytes(27))
        with pytest.raises(P.CommException, match="^Content length underrrun: "):
            master.readIdent(0)


class TestPage1:
    def test_input_length_recorded(self, master, fake):
        fake.devices[2].params[(0, 0)] = page1(pdIn=2, pdOut=1)
        page, pdIn, pdOut, cycle = master.readPage1(2)
        assert (pdIn, pdOut, master.pdInLen[2]) == (2, 1, 2)

    def test_no_device(self, master, fake):
        fake.devices[1].vid = 0
        master.pdInLen[1] = 7
        assert master.readPage1(1, noneIfException=True) == (None, None, None, None)
        assert master.pdInLen[1] is None
        master.pdInLen[1] = 7
        with pytest.raises(P.DriverException, match="^Device not found: "):
            master.readPage1(1)
        assert master.pdInLen[1] == 7


class TestDeviceInfo:
    @pytest.fixture
    def api(self, setting, monkeypatch):
        variables = {16: {"name": "Vendor"}, 18: {"name": "Product"}}
        setting.api._getIndexVar = lambda index: variables.get(index)
        setting.api.variables = variables
        setting.logger.rw = lambda *a: setting.logger.records.append(("rw", a[0] % a[1:]))
        return setting.api

    def test_record(self, master, fake, api):
        fake.devices[0].params.update({(16, 0): b"AB\x00", (18, 0): b"CD"})
        assert master.getDeviceInfo(0) == {"vendorName": "AB", "productName": "CD"}
        assert master.getDeviceInfo([0]) == [{"vendorName": "AB", "productName": "CD"}]
        assert len(master.getDeviceInfo()) == 4

    def test_inactive_port(self, master, fake, api):
        fake.set_port_mode(1, 4)
        fake.requests.clear()
        assert master.getDeviceInfo(1) == {}
        assert [r.gom for r in fake.requests] == [b"\x39\x10\x44"]

    def test_failures(self, master, fake, api, setting):
        api.variables.update({17: {"name": "x"}, 21: {"name": "y"}})
        device = fake.devices[0]
        device.params.update({(16, 0): b"V", (18, 0): b"P", (21, 0): b"\xff"})
        device.errors[(17, 0)] = 0x8011
        assert master.getDeviceInfo(0) == {"vendorName": "V", "vendorText": None,
                                           "productName": "P", "serialNumber": None}
        assert any("read device info index 17" in t for _, t in setting.logger.records)
        device.errors[(16, 0)] = 0x8011
        assert master.getDeviceInfo(0) == {}

    def test_one_index_and_names_from_the_description(self, master, fake, api):
        api.variables[30] = {"name": "Temperature"}
        fake.devices[0].params.update({(21, 0): b"SN1", (30, 0): b"\x00\x17"})
        assert master.getDeviceInfo(0, 21) == {}
        api.variables[21] = {"name": "serial"}
        assert master.getDeviceInfo(0, 21) == {"serialNumber": "SN1"}
        assert master.getDeviceInfo(0, [30]) == {"Temperature": "\x17"}
        del api.variables[21]
        fake.devices[0].params[(16, 0)] = b""
        fake.devices[0].params[(18, 0)] = b""
        assert master.getDeviceInfo(0) == {}     # no index gave bytes


# ------------------------------------------- a broken framing, then the next exchanges

QUICK = 0.1   # the TCP time-out of a call with a broken reply: a reply cut short waits this long
CALLS = [
    lambda m: m.read(0, 16),
    lambda m: m.write(0, 24, 0, b"ab", None),
    lambda m: m.readProcessData(0, None),
    lambda m: m.getPortConfig(0),
    lambda m: m.readIdent(0),
    lambda m: m.getMasterInfo(),
]


def object_reply(payload):
    return reply_frame(0x47, payload)


def write_reply(payload):
    return reply_frame(0x48, payload)


def time_out(master, seconds):
    master.tcpTimeout = seconds
    master.sock.settimeout(seconds)


# Bytes appended to a reply (any, or a whole frame of a read or a write), the reply cut,
# its length field changed with the frame re-sealed: only the framing is wrong. A reply
# with bytes appended or another length may come in two pieces (its first `split` bytes,
# then the rest with what is appended), so that the driver reads the frame it judges from
# the pieces and leaves what follows it. Appended bytes always come with the reply: a
# whole frame of the same request code coming only after the next request was sent could
# not be told from its answer, as the frames carry no request number.
TAILS = st.one_of(st.binary(min_size=1, max_size=30), st.binary(max_size=20).map(object_reply),
                  st.binary(max_size=20).map(write_reply))
PIECES = st.one_of(st.just(0), st.integers(1, 40))
FRAMINGS = st.one_of(
    st.fixed_dictionaries({"kind": st.just("tail"), "extra": TAILS, "split": PIECES}),
    st.fixed_dictionaries({"kind": st.just("cut"), "at": st.integers(0, 200)}),
    st.fixed_dictionaries({"kind": st.just("length"), "split": PIECES,
                           "length": st.integers(0, 300) | st.integers(0, 0xFFFF)}))


@pytest.mark.short_timeout
@settings(max_examples=60, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.sampled_from(CALLS), FRAMINGS, st.integers(0, 9))
@example(CALLS[4], {"kind": "length", "length": 0, "split": 7}, 0)
def test_broken_framing_then_the_right_answers(master, fake, call, framing, nth):
    """One reply of a call (the nth) with bytes appended, cut short or with a wrong length
    field under a valid CRC: the call fails with the family's errors (or is right), and
    with the master answering correctly again the same call and a parameter read are
    right."""
    time_out(master, 2.0)
    fake.devices[0].params[(16, 0)] = b"Turck"
    before = len(fake.requests)
    right = call(master)
    replies = len(fake.requests) - before
    assert replies
    parameter = master.read(0, 16)
    how = dict(framing)
    fake.fault(how.pop("kind"), skip=nth % replies, **how)
    time_out(master, QUICK)
    try:
        got = call(master)
    except (P.HalvexException, TimeoutError):
        pass
    else:
        assert got == right
    time_out(master, 2.0)
    if fake._faults:   # a good reply came late on a loaded machine: not this example
        fake._faults.clear()
        reject()
    assert call(master) == right
    assert master.read(0, 16) == parameter


# What may wait on the connection when a request goes out: any bytes, whole frames of a
# read or a write (a late or doubled reply), a frame cut short.
WAITING = st.lists(st.one_of(
    st.binary(min_size=1, max_size=30), TAILS,
    st.tuples(st.binary(max_size=20).map(object_reply), st.integers(1, 30)).map(
        lambda cut: cut[0][:cut[1]])), min_size=1, max_size=3).map(b"".join)


@pytest.mark.short_timeout
@settings(max_examples=60, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.sampled_from(CALLS), WAITING)
def test_bytes_waiting_before_a_request_never_answer_it(master, fake, call, waiting):
    """Whatever the master sent unasked before a call is older than the call's requests:
    the call and a parameter read after it give their right answers."""
    time_out(master, 2.0)
    fake.devices[0].params[(16, 0)] = b"Turck"
    right = call(master)
    parameter = master.read(0, 16)
    fake.push(waiting)
    threading.Event().wait(0.01)     # in before the request goes out
    assert call(master) == right
    assert master.read(0, 16) == parameter
