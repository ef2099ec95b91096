"""Parameter and process-data access of the Zelvo UDP master, and its hardware streaming
with the stream poll."""

import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.zelvo import pd_frame, raw, reply, isdu_reply, udp_env


@pytest.fixture
def env(monkeypatch):
    with udp_env(monkeypatch) as env:
        env.model.requests.clear()
        yield env


def sent(env):
    return [r.hex(" ") for r in env.model.requests]


def port_stat(env, port=0):
    return K.IoddBaseDriver.globalStat.getDevStatistics(env.master, port)


# ------------------------------------------------------------ parameters

@pytest.mark.parametrize("chunk, sub, expected, frames", [
    (1, 2, "1e", ["01 03 02"]),
    (3, 5, "11", ["01 03 05"]),
    (3, 0, None, ["01 03 00", "01 03 03", "01 03 06", "01 03 09", "01 03 0c", "01 03 0f"]),
    (16, 0, None, ["01 03 00"]),
])
def test_direct_parameter_page(env, chunk, sub, expected, frames):
    env.model.page[:16] = bytes(range(0x10, 0x20))
    env.model.page[2], env.model.page[5] = 0x1E, 0x11
    env.model.pageChunk = chunk
    data = env.master.read(0, 0, sub)
    assert data.hex() == (expected or bytes(env.model.page[:16]).hex())
    assert sent(env) == frames


def test_an_empty_page_reply_fails(env):
    env.model.script(raw(reply(1, b"\x01\x02")), raw(reply(1)))
    with pytest.raises(P.InvalidDataException,
                       match="^Empty reply to command 0x1 at page address 2$"):
        env.master.read(0, 0)


def test_isdu_read(env):
    env.model.params[(0x1234, 3)] = b"\xab"
    assert env.master.read(0, 0x1234, 3) == b"\xab"
    assert sent(env) == ["04 08 34 12 03 01 00 00"]


def test_isdu_read_device_error(env):
    env.model.errors[(0x40, 0)] = 0x8030
    with pytest.raises(P.IOLinkException) as e:
        env.master.read(0, 0x40, 0, None, env.setting.api)
    assert e.value.code == 0x8030 and str(e.value) == "device error 0x8030"


@pytest.mark.parametrize("answer, result", [
    (isdu_reply(24, 0), 0), (isdu_reply(24, 0, b"\x01"), 1),
])
def test_isdu_write(env, answer, result):
    env.model.script(raw(answer))
    assert env.master.write(0, 0x18, 0, b"", None) == result
    assert sent(env) == ["04 08 18 00 00 00 00 00"]
    env.master.write(0, 0x18, 0, b"\xab\xcd", None)
    assert sent(env)[-1] == "04 0a 18 00 00 00 00 02 ab cd"
    assert env.model.params[(24, 0)] == b"\xab\xcd"


def test_access_charges_the_ports_view_without_a_stat(env):
    env.model.params[(16, 0)] = b"x"
    stat = port_stat(env, 0)
    before = stat.sendRepeats.count, stat.receiveRepeats.count
    env.master.read(0, 16)
    env.master.write(0, 16, 0, b"y", None)
    assert (stat.sendRepeats.count, stat.receiveRepeats.count) == (before[0] + 2, before[1] + 2)


@pytest.mark.parametrize("call, text", [
    (lambda m: m.read(0, 0x10000, 0), "index must be in range(0, 65536)"),
    (lambda m: m.read(0, -1, 0), "index must be in range(0, 65536)"),
    (lambda m: m.read(0, 16, 256), "subindex must be in range(0, 256)"),
    (lambda m: m.read(0, 0, 256), "subindex must be in range(0, 256)"),
    (lambda m: m.write(0, 16, 0, b"x" * 248, None), "write data longer than 247 bytes"),
    (lambda m: m.writeProcessData(0, b"x" * 252, None), "process data out longer than 251 bytes"),
])
def test_fields_that_cannot_be_framed(env, call, text):
    with pytest.raises(ValueError, match=rf"^{text}$".replace("(", r"\(").replace(")", r"\)")):
        call(env.master)
    assert env.model.requests == []


def test_longest_fields(env):
    env.master.write(0, 0xFFFF, 255, b"x" * 247, None)
    env.master.writeProcessData(0, b"y" * 251, None)
    assert [len(r) for r in env.model.requests] == [255, 255]


def test_multi_data_is_not_offered(env):
    with pytest.raises(P.NotSupportedError, match="^Not supported by this master$"):
        env.master.prepareMultiData(36, None)


# ------------------------------------------------------------ process data

def test_read_process_data_sends_nothing(env):
    assert env.master.readProcessData(0, None) is None
    env.peer.push(pd_frame(b"\x01\x02"))
    env.master.getMasterInfo()                 # an exchange takes the frame in
    env.model.requests.clear()
    assert env.master.readProcessData([0], None) == b"\x01\x02"
    assert env.model.requests == []


@pytest.mark.parametrize("answer, result", [(b"", 0), (b"\x00", 1)])
def test_write_process_data(env, answer, result):
    env.model.pdOutReply = answer
    assert env.master.writeProcessData(0, b"\x12\x34", None) == result
    assert env.master.setWriteProcessDataValid(0, True) == result
    assert env.master.setWriteProcessDataValid(0, 0) == result
    assert sent(env) == ["06 06 00 02 12 34", "08 03 98", "08 03 99"]
    assert env.model.pdOut == b"\x12\x34" and env.model.pdValid is False


def test_transfer_returns_the_image_before_its_output(env):
    env.base._pdIn[env.peer.host] = b"\x01"
    env.model.script(raw(reply(6)), )
    env.peer.push(pd_frame(b"\x02"))           # arrives while the output is exchanged
    assert env.master.transferProcessData(0, b"\x09", None) == b"\x01"
    assert env.master.readProcessData(0, None) == b"\x02"


def test_a_failed_transfer_write_raises(env):
    env.model.script(raw(reply(6, err=2)))
    with pytest.raises(P.DriverException, match="^Failed command 0x6: error 0x2$"):
        env.master.transferProcessData(0, b"\x09", None)


# ------------------------------------------------------------ streaming

@pytest.mark.parametrize("sample, timed, result", [
    (100, None, (-1, 100)),
    (20, None, (-1, 20)),
    (600, None, (0, 500)),
    (250, False, (0, 250)),
    (250000, None, (0, 250000)),
])
def test_stream_start(env, sample, timed, result):
    assert env.master.streamProcessDataStartCmd(0, sample, timed) == result
    base, address = env.base, env.peer.host
    if result[0] < 0:
        assert base._streamDiscard == {} and base._pdSampleTimeMs == {} and sent(env) == []
    else:
        assert base._streamDiscard == {address: 0} and base._pdSampleTimeMs == {address: result[1]}
        assert sent(env) == ["01 03 02"] and env.master._streamReqCnt == 0
        env.master.streamProcessDataStopCmd()
        assert base._streamDiscard == {} and base._pdSampleTimeMs == {}


@pytest.mark.parametrize("sample, timed, text", [
    (5, None, "Too low sample time (min. is 250 ms, hw=True): "),
    (100, False, "Too low sample time (min. is 250 ms, hw=True): "),
    (300000, None, "Too high sample time (max. is 60000.0 ms, hw=False): "),
])
def test_stream_start_refusals(env, sample, timed, text):
    env.master.clearStreamBuffer()
    env.master.getStreamBuffer().put(b"old")
    with pytest.raises(P.DriverException) as e:
        env.master.streamProcessDataStartCmd(0, sample, timed)
    assert str(e.value) == text + env.peer.host
    assert env.master.getStreamBuffer().qsize() == 1 and env.base._streamDiscard == {}


def test_stream_stop_without_a_stream(env):
    env.master.streamProcessDataStopCmd()
    assert env.model.requests == []


def polls(env, frames):
    """One stream poll per frame the master sends meanwhile; the samples taken."""
    got = []
    for pd in frames:
        if pd is not None:
            env.peer.push(pd_frame(pd))
        length, data = env.master._hasData()
        assert length == len(data)
        got.append(data)
    return got


@pytest.mark.parametrize("sample, kept", [(1000, [1, 5]), (600, [1, 3, 5]), (250, [1, 2, 3, 4, 5])])
def test_stream_decimation(env, sample, kept):
    env.model.mute = {48}
    env.master.streamProcessDataStartCmd(0, sample)
    got = polls(env, [bytes([i]) for i in range(1, 6)])
    assert got == [bytes([i]) if i in kept else b"" for i in range(1, 6)]


def test_stream_poll_cadence_and_time_out(env):
    env.model.mute = {48}
    env.master.streamProcessDataStartCmd(0, 1000)
    env.model.requests.clear()
    assert polls(env, [None] * 6) == [b""] * 6
    assert [r == bytes([48, 2]) for r in env.model.requests] == [True, True]
    assert env.base._udp.gettimeout() == env.base._udpTimeout


def test_stream_poll_takes_queued_samples_without_traffic(env):
    env.master.streamProcessDataStartCmd(0, 250)
    env.model.requests.clear()
    env.master.getStreamBuffer().put(b"\x07")
    assert env.master._hasData() == (1, b"\x07")
    assert env.model.requests == [] and env.master._streamReqCnt == 0


def test_stream_request_answer_is_the_next_sample(env):
    env.model.pdIn = b"\x42"
    env.master.streamProcessDataStartCmd(0, 250)
    assert env.master._hasData() == (1, b"\x42")


def test_hardware_stream_of_600_ms_keeps_every_second_frame(env):
    env.model.mute = {48}
    master = env.master
    master.streamProcessDataStart(0, sampleTimeMs=600)
    for i in range(1, 7):
        env.peer.push(pd_frame(bytes([i])))
        env.clock.advance(0.1)                  # one run of the stream timer
    table = master.streamProcessDataStop()
    assert [row[1] for row in table.rows] == [b"\x01", b"\x03", b"\x05"]
    assert env.base._streamDiscard == {}
    assert any("Stream process data sample time set to 500 ms (requested: 600 ms)" in line
               for line in env.logger.lines("warning"))


def test_the_stop_polls_only_while_the_socket_is_free(env):
    """The stop drains the stream without the stream timer's lock: while another exchange
    holds the family's socket, it neither polls nor touches the socket's time-out."""
    env.model.mute = {48}
    env.master.streamProcessDataStart(0, sampleTimeMs=250)
    env.model.requests.clear()
    held, done = threading.Event(), threading.Event()

    def other_exchange():
        with env.base._threadLock:
            held.set()
            done.wait(5)
    other = threading.Thread(target=other_exchange)
    other.start()
    held.wait(5)
    try:
        env.master.streamProcessDataStop()
        assert env.model.requests == []
        assert env.base._udp.gettimeout() == env.base._udpTimeout
    finally:
        done.set()
        other.join()


def test_timed_stream_reads_the_kept_image(env):
    master = env.master
    env.base._pdIn[env.peer.host] = b"\x11"
    master.streamProcessDataStart(0, sampleTimeMs=100)
    env.clock.advance(0.1)
    env.clock.advance(0.1)
    table = master.streamProcessDataStop()
    assert [row[1] for row in table.rows] == [b"\x11", b"\x11"]
    assert env.model.requests == []            # the image the master sent last, no traffic
