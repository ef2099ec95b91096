"""The IQI exchange of Iq2MasterDriver: telegrams as they go out, the reply checks in
their order with their texts, the data size limit, the lock around the transport."""

import threading

import pytest

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

from helpers.iq2 import (IOL, SERVICE, cached_error, checksum, confirm, error_telegram,
                         telegram)

M = K.Iq2MasterDriver


class TestTelegrams:
    @pytest.mark.parametrize("call, wire", [
        (lambda m: m._readParam(5, None), "03 43 12 05"),
        (lambda m: m._iolCmd(40), "02 73 28"),
        (lambda m: m._serviceModeCmd(1), "03 e4 7f 01"),
        (lambda m: m._writeParam(90, b"\x02\x00", None), "05 5e 11 5a 02 00"),
        (lambda m: m._iq2comm(0xC0, 0x7F, b"\x01\x02"), None),
    ])
    def test_requests_on_the_wire(self, master, peer, call, wire):
        call(master)
        sent = peer.requests[-1]
        if wire is not None:
            assert sent.hex(" ") == wire
        assert sent[0] == len(sent) - 1 and sent[1] & 0x3F == checksum(sent)

    def test_checksum_of_any_telegram(self):
        t = bytes([0x07, 0x40, 0x24, 0x00, 0x02, 0x00, 0x05, 0x99])
        assert M._calc6bitChecksum(t) == checksum(t)
        other = bytes([0x99, 0x40 | M._calc6bitChecksum(t)]) + t[2:]
        assert M._calc6bitChecksum(other) == M._calc6bitChecksum(t)  # length and sum bits left out

    @pytest.mark.parametrize("bad", [b"", b"\x02"])
    def test_checksum_needs_two_bytes(self, bad):
        with pytest.raises(P.DriverException, match="too short"):
            M._calc6bitChecksum(bad)

    def test_reply_data(self, master, engine):
        engine.script.append(confirm(0x12, b"AB"))
        assert master._readParam(5, None) == b"AB"
        engine.script.append(confirm(0x13))
        assert master._iolCmd(0x13, b"\x01") == b""

    def test_service_mode_charges_the_master_view(self, master, engine):
        view = master._getStat(-1)
        count = view.receiveDuration.count
        assert master._serviceModeCmd(3, b"\x09") == b"\x03\x09"
        assert engine.requests[-1] == (SERVICE, 0x7F, b"\x03\x09")
        assert view.receiveDuration.count == count + 1


class TestReplyChecks:
    @pytest.mark.parametrize("reply, text", [
        (bytes([0x04, 0x59, 0x92, 0x41, 0x42]), "IQI telegram response checksum error"),
        (error_telegram(0x1501), "IQI communication error code 0x1501"),
        (error_telegram(0x00AB), "IQI communication error code 0x00AB"),
        (cached_error(True, 24, 0, 0x8011),
         "ISDU read index: 24, subindex: 0 cached operation failed. Error code: 0x8011"),
        (cached_error(False, 24, 3, 0x8011),
         "ISDU write index: 24, subindex: 3 cached operation failed. Error code: 0x8011"),
        (telegram(0xC0, 0x92), "Wrong IQI response communication channel"),
        (telegram(0x80, 0x92), "Wrong IQI response communication channel"),
        (telegram(IOL, 0x12), "IQI command confirmation is absent"),
        (telegram(IOL, 0x13), "IQI command confirmation is absent"),
        # shorter than a field a check reads
        (telegram(0x00, 0x15)[:3], "IQI telegram response too short"),
        (cached_error(True, 24, 0, 0x8011)[:9], "IQI telegram response too short"),
    ])
    def test_faults_and_texts(self, master, engine, reply, text):
        t = bytearray(reply)
        if text != "IQI telegram response checksum error" and len(t) > 1:
            t[0] = len(t) - 1
            t[1] = (t[1] & 0xC0) | checksum(t)
        engine.script.append(bytes(t))
        with pytest.raises(P.DriverException) as info:
            master._readParam(5, None)
        assert str(info.value) == text and info.value.code == -1

    def test_checksum_before_the_error_code(self, master, engine):
        bad = bytearray(error_telegram(0x1501))
        bad[1] ^= 0x01
        engine.script.append(bytes(bad))
        with pytest.raises(P.DriverException, match="checksum error"):
            master._readParam(5, None)

    def test_one_exchange_per_call(self, master, engine, peer):
        engine.script.append(error_telegram(0x1204))
        with pytest.raises(P.DriverException):
            master._iolCmd(0x21, b"\x05")
        assert len(peer.requests) == 1


class TestDataSize:
    @pytest.mark.parametrize("size, sent", [(255, False), (254, False), (253, True)])
    def test_limit(self, master, peer, engine, size, sent):
        engine.script.append(confirm(0x23))
        if sent:
            master._iolCmd(0x23, bytes(size))
            assert peer.requests[-1][0] == 255 and len(peer.requests[-1]) == 256
        else:
            with pytest.raises(P.DriverException) as info:
                master._iolCmd(0x23, bytes(size))
            assert str(info.value) == ("IQI communication send data size is too big, "
                                       f"more than 254 Bytes: {size} Bytes")
            assert peer.requests == []

    @pytest.mark.parametrize("cmd", [-1, 256])
    def test_command_fits_a_byte(self, master, peer, cmd):
        with pytest.raises(ValueError):
            master._iolCmd(cmd)
        assert peer.requests == []


class TestLock:
    @pytest.fixture
    def seen(self, master, monkeypatch):
        seen = []

        def transport(data, stat):
            seen.append((master._threadLock.locked(), data))
            return confirm(data[2])

        monkeypatch.setattr(master, "_iq2sendRcvNoLock", transport, raising=False)
        return seen

    def test_taken_for_the_exchange(self, master, seen):
        master._iolCmd(0x22)
        assert seen[-1][0] and not master._threadLock.locked()

    def test_caller_holds_it(self, master, seen):
        with master._threadLock:
            master._iolCmd(0x22, noLock=True)
        assert seen[-1][0]

    def test_released_when_the_transport_fails(self, master, monkeypatch):
        def broken(data, stat):
            raise TimeoutError("timed out")

        monkeypatch.setattr(master, "_iq2sendRcvNoLock", broken, raising=False)
        with pytest.raises(TimeoutError):
            master._readParam(5, None)
        assert not master._threadLock.locked()

    def test_one_telegram_in_flight(self, master, monkeypatch):
        inside, most = [0], [0]
        guard = threading.Lock()

        def transport(data, stat):
            with guard:
                inside[0] += 1
                most[0] = max(most[0], inside[0])
            threading.Event().wait(0.002)
            with guard:
                inside[0] -= 1
            return confirm(data[2])

        monkeypatch.setattr(master, "_iq2sendRcvNoLock", transport, raising=False)
        threads = [threading.Thread(target=lambda: [master._iolCmd(0x22) for _ in range(20)])
                   for _ in range(3)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(10)
        assert most[0] == 1
