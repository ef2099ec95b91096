"""TMG master on a USB virtual serial port (TMG-USB): a 4-port master behind a
pseudo-terminal, the demo level sensor on port 0."""

import serial

from helpers.conformance import SEQUENCES, Expect, Row
from helpers.streaming import TimerClock
from helpers.timeouts import exchange
from helpers.tmg import demo_peer
from helpers.tmg_usb import TmgUsbLab
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

TIMEOUT, RETRIES = 0.2, 3          # the short serial read time-out of the master; its retries
RECEIVE = TIMEOUT * RETRIES        # the longest one receive waits


def start(monkeypatch, tmp_path):
    lab = TmgUsbLab(monkeypatch, clock=TimerClock(), options={"debugEventTimer": 0})
    return demo_peer(monkeypatch, lab, lambda model: lab.plug(model).device, K.TmgUsbSerial,
                     timeout=exchange(TIMEOUT), late=RECEIVE + 0.3)


ROW = Row("TMG-USB", start, missing={
    "multi_data": "a request's result is the list of its ports' values, also for one port",
}, faults={
    "silent": Expect((serial.SerialTimeoutException,), within=RECEIVE + 1),
    # a serial line has no connection to end: half the reply, then nothing
    "close_mid_reply": Expect((P.DriverException, serial.SerialTimeoutException),
                              within=RECEIVE + 1, short=True),
    "split_bytes": Expect(ok=True, within=1),
    "late_reply": Expect((serial.SerialTimeoutException,), within=RECEIVE + 1),
    "disconnect_during_wait": Expect(within=1),
    "unsolicited": Expect(ok=True, within=1),
    "exit_with_waiter": Expect(),
    # a hold for a reply in doubt lasts at most one receive time more
    **{fault: Expect((serial.SerialTimeoutException, P.DriverException), within=2 * RECEIVE + 1)
       for fault in SEQUENCES},
    # a frame of another request in the write's reply place (the copy of the read's
    # confirmation) is a negative confirmation of the write, its tail an IO-Link error; the
    # write's own reply, owed, is skipped by the next read
    "copy_during_next": Expect((serial.SerialTimeoutException, P.DriverException,
                                P.IOLinkException), within=2 * RECEIVE + 1),
}, late_by=0.3, silent_teardown={
    # the one last request is a stream's stop: its frame, then one receive for the
    # confirmation, which raises
    "disconnect": Expect(within=1, sent=0),
    "close": Expect(within=1, sent=0),
    **{teardown: Expect((serial.SerialTimeoutException,), within=RECEIVE + 1, sent=1)
       for teardown in ("disconnect_streaming", "close_streaming")},
})
