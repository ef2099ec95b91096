"""Process data of the Zelvo Bluetooth LE master: the process-data characteristic, the
process-data-out commands and hardware streaming by notification."""

import platform
import types

import pytest

from velmora.base import Pellisk as P

from helpers.streaming import TimerClock
from helpers.timeouts import exchange
from helpers.zelvo_ble import PD, ble_env


@pytest.fixture
def env(monkeypatch):
    with ble_env(monkeypatch, timeout=exchange(0.3)) as env:
        env.peer.gatt.clear()
        yield env


def gatt(env, op):
    return [(uuid, data) for o, uuid, data in env.peer.gatt if o == op]


def test_read_process_data(env):
    env.model.pdIn = b"\x01\x02"
    stat = types.SimpleNamespace(sendReceiveDuration=P.Stat())
    assert env.master.readProcessData(0, None) == b"\x01\x02"
    assert env.master.readProcessData([0], stat) == b"\x01\x02"
    assert len(stat.sendReceiveDuration.hist) == 1
    assert gatt(env, "read") == [(PD, None)] * 2


@pytest.mark.parametrize("out, payload", [(b"\x11\x22\x33", "06 07 00 03 11 22 33"),
                                          (b"", "06 04 00 00")])
def test_write_process_data(env, out, payload):
    assert env.master.writeProcessData(0, out, None) == 0
    env.model.pdOutReply = b"\x00"
    assert env.master.writeProcessData(0, out, None) == 1
    assert [d.hex(" ") for _, d in gatt(env, "write")] == [payload] * 2
    with pytest.raises(ValueError, match="^process data out longer than 251 bytes$"):
        env.master.writeProcessData(0, b"x" * 252, None)


def test_transfer_returns_the_image_read_before_the_write(env):
    env.model.pdIn = b"\x07"
    assert env.master.transferProcessData(0, b"\x08", None) == b"\x07"
    assert [op for op, *_ in env.peer.gatt] == ["read", "write"]


@pytest.mark.parametrize("valid, byte", [(True, "98"), (False, "99"), (None, "99"), (0, "99")])
def test_process_data_out_valid(env, valid, byte):
    assert env.master.setWriteProcessDataValid(0, valid) == 0
    assert gatt(env, "write")[0][1].hex(" ") == f"08 03 {byte}"


@pytest.mark.parametrize("sample, timed, system, result", [
    (100, None, "Linux", (-1, 100)),
    (20, None, "Linux", (-1, 20)),
    (600, None, "Linux", (0, 500)),
    (250, None, "Linux", (0, 250)),
])
def test_stream_start(env, monkeypatch, sample, timed, system, result):
    monkeypatch.setattr(platform, "system", lambda: system)
    assert env.master.streamProcessDataStartCmd(0, sample, timed) == result
    if result[0] < 0:
        assert gatt(env, "start_notify") == [] and env.master.getStreamBuffer() is None
    else:
        assert gatt(env, "start_notify") == [(PD, None)]
        assert (env.master._pdSampleTimeMs, env.master._streamDiscard) == (result[1], 0)
        env.master.streamProcessDataStopCmd()
        assert gatt(env, "stop_notify") == [(PD, None)]


@pytest.mark.parametrize("sample, timed, system, text", [
    (5, None, "Linux", "Too low sample time (min. is 250 ms, hw=True): "),
    (100, False, "Linux", "Too low sample time (min. is 250 ms, hw=True): "),
    (20, None, "Windows", "Too low sample time (min. is 250 ms, hw=True): "),
    (300000, None, "Linux", "Too high sample time (max. is 60000.0 ms, hw=False): "),
])
def test_stream_start_refusals(env, monkeypatch, sample, timed, system, text):
    monkeypatch.setattr(platform, "system", lambda: system)
    env.master.clearStreamBuffer()
    env.master.getStreamBuffer().put(b"old")
    with pytest.raises(P.DriverException) as e:
        env.master.streamProcessDataStartCmd(0, sample, timed)
    assert str(e.value) == text + env.master.address
    assert env.master.getStreamBuffer().qsize() == 1 and gatt(env, "start_notify") == []


@pytest.mark.parametrize("sample, count, kept", [
    (600, 5, [1, 3, 5]), (250, 3, [1, 2, 3]), (250000, 1001, [1, 1001]),
])
def test_decimation(env, sample, count, kept):
    m = env.master
    m.streamProcessDataStartCmd(0, sample)
    for i in range(1, count + 1):
        m._pdHandler(None, bytearray(i.to_bytes(2, "big")))
    got = []
    while (sample := m._hasData())[0]:
        got.append(int.from_bytes(sample[1], "big"))
    assert got == kept and m._hasData() == (0, b"")


def test_process_data_without_a_stream_queue_is_dropped(env):
    env.master._pdHandler(None, bytearray(b"\x01"))
    assert env.master._hasData() == (0, b"")


def test_hardware_stream(env, monkeypatch):
    clock = TimerClock().install(monkeypatch)
    m = env.master
    m.streamProcessDataStart(0, sampleTimeMs=500)
    for i in range(1, 7):
        env.peer.notify_pd(bytes([i]))
    clock.advance(1.0)
    table = m.streamProcessDataStop()
    assert [row[1] for row in table.rows] == [b"\x01", b"\x03", b"\x05"]
    assert gatt(env, "start_notify") == [(PD, None)] and gatt(env, "stop_notify") == [(PD, None)]


@pytest.mark.parametrize("sample", [100, 500])
def test_disconnect_while_streaming(env, monkeypatch, sample):
    TimerClock().install(monkeypatch)
    m = env.master
    m.streamProcessDataStart(0, sampleTimeMs=sample)
    m.disconnect()
    assert not m.isStreamingActive() and not m.connected()
    assert f"{m.address}: Disconnecting while streaming active. Stopping it." in \
        env.logger.lines("warning")
    stops = [uuid for uuid, _ in gatt(env, "stop_notify")]
    assert stops.count(PD) == (1 if sample == 500 else 0)
