"""Zelvo masters over Bluetooth LE ("zelvo-BLE"): a single-port master behind the fake bleak
of helpers.zelvo_ble, serving the model of helpers.zelvo, found by discovery of its address."""

import time

from helpers.conformance import SEQUENCES, Expect, Peer, Row
from helpers.streaming import TimerClock
from helpers.timeouts import exchange
from helpers.zelvo import CONFORMANCE_GAPS, conformance_device
from helpers.zelvo_ble import ble_start
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB

TIMEOUT = 0.5  # the short reply time-out of the command channel (option "timeout")
_monotonic = time.monotonic


def start(monkeypatch, tmp_path):
    clock = TimerClock().install(monkeypatch)
    env = ble_start(monkeypatch, connect=False, timeout=exchange(TIMEOUT))
    # The fake clock is the drivers'; the shared loop's time-outs run on real time.
    monkeypatch.setattr(KB.IoddBaseDriver._loop, "time", _monotonic)
    model = env.model
    model.armDelay = TIMEOUT + 0.15
    device = conformance_device(model)

    def open_device(master):
        dev = K.ZelvoBle(master, 0, None)
        assert dev.connect() is True
        return dev, None

    def set_pd_in(samples):
        model.pdIn = samples[-1]       # read from the process-data characteristic

    return Peer(
        base=env.base, target=env.addresses[0], ports=1, port=0,
        device=device,
        open_device=open_device, set_pd_in=set_pd_in, raise_event=lambda code: None,
        wait=clock.sleep, close=env.close, arm=model.arm,
        reopen=lambda: K.ZelvoBleBaseDriver(options={"timeout": exchange(TIMEOUT)}),
        # no GATT operation answered, no notification for a write
        fall_silent=env.peer.fall_silent)


ROW = Row("zelvo-BLE", start, missing=CONFORMANCE_GAPS, faults={
    "silent": Expect((TimeoutError,), within=TIMEOUT + 0.7),
    "late_reply": Expect((TimeoutError,), within=TIMEOUT + 0.7),
    "unsolicited": Expect(ok=True, within=1),
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect((TimeoutError,), within=2 * (TIMEOUT + 0.7)) for fault in SEQUENCES},
}, late_by=0.15, address_field=True, silent_teardown={
    # the last operations, each bounded by the time-out: the stops of the two notifications
    # (the stream's stop before them), the first of which times out and is passed on; the
    # client's disconnect times out and is logged. They are operations of the link, not
    # commands: each goes out whatever the one before got
    "disconnect": Expect((TimeoutError,), within=2 * TIMEOUT + 1),
    "close": Expect((TimeoutError,), within=2 * TIMEOUT + 1),
    "disconnect_streaming": Expect((TimeoutError,), within=3 * TIMEOUT + 1),
    "close_streaming": Expect((TimeoutError,), within=3 * TIMEOUT + 1),
}, no_faults={
    "close_mid_reply": "a notification carries a whole frame or none: there is no reply to cut "
                       "short (a link lost mid-command is the reconnect's case)",
    "split_bytes": "a notification carries a whole frame: a reply cannot come in pieces",
})
