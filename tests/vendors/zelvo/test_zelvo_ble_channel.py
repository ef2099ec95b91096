"""The command channel of the Zelvo Bluetooth LE master (GATT write, reply notification),
parameter access over it and the master identity."""

import asyncio
import threading
import time
import types

import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

from helpers.common_master import make_page1
from helpers.timeouts import GENEROUS, bound, exchange
from helpers.zelvo import device_event, error, master_event, reply, silent
from helpers.zelvo_ble import ble_env, on_loop

STATS = ("sendReceiveDuration", "sendRepeats", "receiveDuration", "receiveRepeats")


def stats():
    return types.SimpleNamespace(**{name: P.Stat() for name in STATS})


@pytest.fixture
def env(monkeypatch):
    with ble_env(monkeypatch, timeout=exchange(0.3)) as env:
        env.peer.gatt.clear()
        env.model.requests.clear()
        yield env


def writes(env):
    return [data.hex(" ") for op, _, data in env.peer.gatt if op == "write"]


def submit(coro):
    return asyncio.run_coroutine_threadsafe(coro, KB.IoddBaseDriver._loop)


def run(coro):
    """A coroutine of the channel, awaited on the shared loop."""
    return submit(coro).result(10)


# ------------------------------------------------------------ the channel

@pytest.mark.short_timeout
@pytest.mark.parametrize("timing, answered", [
    ("inside", True), ("soon", True), ("late", True), ("never", False),
])
def test_reply_timing(env, timing, answered):
    env.peer.timing, env.peer.lateBy = timing, 0.1
    stat = stats()
    if answered:
        assert run(env.master._writeCmd(34, stat)) == b"Zelvo"
        assert env.master.hasConnectionError() is False
        assert len(stat.receiveDuration.hist) == len(stat.sendReceiveDuration.hist) == 1
    else:
        with pytest.raises(TimeoutError):
            run(env.master._writeCmd(34, stat))
        assert env.master.hasConnectionError() is True and not stat.receiveDuration.hist
    assert not stat.sendRepeats.hist and not stat.receiveRepeats.hist
    assert writes(env) == ["22 02"]


@pytest.mark.short_timeout
@pytest.mark.parametrize("cmd, answer", [(34, b"Zelvo"), (33, b"ZL-1 Master")])
def test_a_late_reply_answers_no_later_command(env, cmd, answer):
    """The reply to a timed-out command comes ahead of the reply to the next one (a master
    answers in order): the next command gets its own, whether of the same kind or not."""
    m = env.master
    env.model.script(silent(cmd=34))
    with pytest.raises(TimeoutError):
        run(m._writeCmd(34, None))
    env.peer.timing, env.peer.lateBy = "late", 0.1       # its own reply takes 0.1 s
    env.base.refreshOptions({"timeout": GENEROUS})       # the wait that is timed
    start = time.perf_counter()
    future = submit(K.ZelvoBleMasterDriver._writeCmd(m, cmd, None))
    while not writes(env)[1:]:
        time.sleep(0.001)
    env.peer.notify(reply(34, b"late"))
    assert future.result(5) == answer
    assert time.perf_counter() - start < bound(1.0)  # no wait beyond its own reply
    assert f"zelvo-BLE {m.address}: late reply dropped: 0x{reply(34, b'late').hex()}" \
        in env.logger.lines("debug")


@pytest.mark.short_timeout
def test_a_late_reply_that_came_meanwhile_is_no_answer(env):
    m = env.master
    env.peer.timing, env.peer.lateBy = "late", 0.45
    with pytest.raises(TimeoutError):
        run(m._writeCmd(34, None))
    time.sleep(0.3)                                       # the late reply comes now
    env.peer.timing = "soon"
    env.model.vendor = "Other"
    assert run(m._writeCmd(34, None)) == b"Other"


@pytest.mark.short_timeout
def test_replies_of_other_commands_do_not_lengthen_the_wait(env):
    m = env.master
    env.peer.timing = "never"
    stop = threading.Event()

    def others():
        while not stop.wait(0.05):
            env.peer.notify(reply(33, b"other"))
    pusher = threading.Thread(target=others)
    start = time.perf_counter()
    pusher.start()
    try:
        with pytest.raises(TimeoutError):
            run(m._writeCmd(34, None))
        # the time-out is 0.3 s; a wait that each of them lengthened would go on for good
        assert time.perf_counter() - start < bound(0.3 + 1)
    finally:
        stop.set()
        pusher.join()


@pytest.mark.short_timeout
def test_a_write_that_never_completes_ends_at_the_time_out(env):
    m = env.master
    hang = asyncio.Event()

    async def never(*args, **kwargs):
        await hang.wait()
    client = m._client
    original = client.write_gatt_char
    client.write_gatt_char = never
    try:
        start = time.perf_counter()
        with pytest.raises(TimeoutError):
            run(m._writeCmd(34, None))
        assert time.perf_counter() - start < bound(1.0)
        assert m.hasConnectionError() is True
    finally:
        client.write_gatt_char = original
    assert run(m._writeCmd(33, None)) == b"ZL-1 Master"     # the lock was given back


@pytest.mark.short_timeout
def test_events_never_answer_a_command(env):
    m = env.master
    env.peer.timing = "never"
    future = submit(K.ZelvoBleMasterDriver._writeCmdEx(m, 34, None))
    env.peer.notify(master_event(5))
    env.peer.notify(device_event(0x1810))
    with pytest.raises(TimeoutError):
        future.result(5)
    assert m.getLostDeviceInfo(0) is True
    assert m.eventCounters == {0: 2} and m.events == {}


@pytest.mark.parametrize("frame", [b"", b"\x07\x05\x00\x00\x01"])
def test_notifications_that_are_no_reply_leave_the_slot(env, frame):
    m = env.master
    run(m._writeCmd(34, None))
    before = m._ret
    env.peer.notify(frame)
    assert m._ret is before
    if frame:
        assert env.logger.lines("debug")[-1] == "Invalid data length: 07.05.00.00.01"


def test_a_command_without_a_link(env):
    env.master.disconnect()
    with pytest.raises(P.MasterNotConnectedException):
        run(env.master._writeCmd(34, None))


def test_commands_that_cannot_be_framed(env):
    with pytest.raises(ValueError, match=r"^payload longer than 253 bytes$"):
        run(env.master._writeCmd(6, None, b"\x00" * 254))
    assert writes(env) == []


def test_a_coroutine_call_only_makes_the_coroutine(env):
    coro = K.ZelvoBleMasterDriver._writeCmdEx(env.master, 34, None)
    assert asyncio.iscoroutine(coro) and writes(env) == []
    coro.close()
    assert asyncio.iscoroutine(on_loop(env.master.read, 0, 16))


def test_four_threads_twenty_reads_each(env):
    m = env.master
    for i in range(4):
        env.model.params[(0x100 + i, 0)] = bytes([i]) * (i + 1)
    results, failures = {i: [] for i in range(4)}, []

    def reader(i):
        try:
            for _ in range(20):
                results[i].append(m.read(0, 0x100 + i))
        except Exception as e:  # noqa: BLE001 - reported below
            failures.append(e)
    threads = [threading.Thread(target=reader, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert not failures
    assert all(results[i] == [bytes([i]) * (i + 1)] * 20 for i in range(4))


def test_cancellation_passes(env):
    m = env.master
    env.peer.timing = "never"
    future = submit(K.ZelvoBleMasterDriver.read.__wrapped__(m, 0, 16))
    while not writes(env):
        pass
    future.cancel()
    with pytest.raises(Exception) as e:
        future.result(5)
    assert type(e.value).__name__ == "CancelledError"
    env.peer.timing = "soon"
    assert run(m._writeCmd(34, None)) == b"Zelvo"           # the lock was given back


# ------------------------------------------------------------ parameters

def test_isdu_frames(env):
    m = env.master
    env.model.params[(0x1234, 3)] = b"\xab"
    assert m.read(0, 0x1234, 3) == b"\xab"
    assert m.write(0, 0x18, 0, b"", None) == 0
    assert writes(env) == ["04 08 34 12 03 01 00 00", "04 08 18 00 00 00 00 00"]


@pytest.mark.parametrize("chunk, sub, frames", [
    (1, 2, ["01 03 02"]), (3, 5, ["01 03 05"]),
    (5, 0, ["01 03 00", "01 03 05", "01 03 0a", "01 03 0f"]),
])
def test_page_reads(env, chunk, sub, frames):
    env.model.page[:16] = bytes(range(0x20, 0x30))
    env.model.pageChunk = chunk
    data = env.master.read(0, 0, sub)
    assert data == (bytes(env.model.page[:16]) if sub == 0 else bytes([0x20 + sub]))
    assert writes(env) == frames


def test_statistics_of_page_and_isdu_reads(env):
    stat = stats()
    env.master.read(0, 0, 0, stat)
    assert len(stat.sendReceiveDuration.hist) == 1 and not stat.receiveDuration.hist
    env.model.params[(16, 0)] = b"x"
    env.master.read(0, 16, 0, stat)
    assert len(stat.sendReceiveDuration.hist) == 2 and len(stat.receiveDuration.hist) == 1


def test_access_charges_the_ports_view_without_a_stat(env):
    view = K.IoddBaseDriver.globalStat.getDevStatistics(env.master, 0)
    before = view.receiveDuration.count
    env.model.params[(16, 0)] = b"x"
    env.master.read(0, 16)
    env.master.write(0, 16, 0, b"y", None)
    assert view.receiveDuration.count == before + 2


def test_isdu_errors(env):
    env.model.errors[(0x40, 0)] = 0x8030
    with pytest.raises(P.IOLinkException) as e:
        env.master.read(0, 0x40, 0, None, env.setting.api)
    assert e.value.code == 0x8030 and str(e.value) == "device error 0x8030"
    env.model.errors[(0x41, 0)] = ("refused", 0x41)
    with pytest.raises(P.RequestException, match=r"^Failed read or write ISDU 65, 0$"):
        env.master.write(0, 0x41, 0, b"x", None)
    with pytest.raises(ValueError):
        env.master.write(0, 0x41, 0, b"x" * 248, None)


def test_empty_page_reply(env):
    from helpers.zelvo import raw, reply
    env.model.script(raw(reply(1)))
    with pytest.raises(P.InvalidDataException,
                       match="^Empty reply to command 0x1 at page address 0$"):
        env.master.read(0, 0)


@pytest.mark.short_timeout
def test_read_page_1(env):
    env.model.page[:16] = make_page1(vid=310, did=77)
    page, pdIn, pdOut, cycle = env.master.readPage1(0)
    assert (page["Vendor ID"], page["Device ID"]) == (310, 77)
    env.model.mute = {1}
    assert env.master.readPage1(0, noneIfException=True) == (None, None, None, None)
    with pytest.raises(P.DriverException, match="^Device not found: ") as e:
        env.master.readPage1(0)
    assert isinstance(e.value.__context__, TimeoutError)


# ------------------------------------------------------------ identity

KEYS = ["Address", "MAC Address", "Vendor ID", "Device ID", "Serial Number", "Vendor Name",
        "Product Name", "Product Code", "Firmware Version", "Stack Version", "Hardware-Revision",
        "Application Tag"]


def test_master_info(env):
    env.model.serial = b"\x00\x1a\xff"
    info = env.master.getMasterInfo()
    assert list(info) == KEYS and env.master._masterInfo is info
    assert (info["Serial Number"], info["Application Tag"], info["Address"]) == \
        ("001aff", "Zelvo-BLE", env.master.address)
    assert [v for v in info.values() if v is None] == [None] * 5
    assert writes(env) == ["20 02", "21 02", "22 02", "23 02", "24 02"]


def test_master_info_tag_of_handle_21_first(monkeypatch):
    with ble_env(monkeypatch) as env:
        env.peer.appTag = b"line 4"
        env.peer.table.append(types.SimpleNamespace(uuid="2a00", handle=21))
        env.peer.gatt.clear()
        assert env.master.getMasterInfo()["Application Tag"] == "line 4"
        assert [op for op, *_ in env.peer.gatt][:2] == ["read", "write"]


def test_master_info_without_a_name(env):
    env.peer.name = None
    assert env.master.getMasterInfo()["Application Tag"] == "None"


def test_master_info_failure_keeps_the_record(env):
    earlier = env.master._masterInfo
    env.model.script(error(5, cmd=35))
    with pytest.raises(P.DriverException, match="^Failed command 0x23: error 0x5$"):
        env.master.getMasterInfo()
    assert env.master._masterInfo is earlier and writes(env)[-1] == "23 02"


# ------------------------------------------------------------ malformed input

@pytest.fixture(scope="module")
def fuzz_env():
    monkeypatch = pytest.MonkeyPatch()
    with ble_env(monkeypatch, timeout=0.3) as env:
        env.master.streamProcessDataStartCmd(0, 250)
        yield env
    monkeypatch.undo()


@settings(max_examples=200, deadline=None,
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(data=st.binary(max_size=300), ident=st.sampled_from([None, 1, 4, 5, 7, 34]))
def test_notification_handlers_take_any_bytes(fuzz_env, data, ident):
    m = fuzz_env.master
    frame = bytes([ident]) + data if ident is not None else data
    on_loop(m._rwHandler, None, bytearray(frame))      # never raises: events that cannot be
    on_loop(m._pdHandler, None, bytearray(frame))      # parsed are logged, replies kept
    if frame and frame[0] not in (5, 7):
        assert bytes(m._ret) == frame
    while m._hasData()[0]:
        pass
