"""TMG master on UDP (VAV-OD): a 4-port master on a loopback address of the test's own,
the demo level sensor on port 0."""

from helpers.conformance import SEQUENCES, Expect, Row
from helpers.streaming import TimerClock
from helpers.timeouts import exchange
from helpers.tmg import demo_peer
from helpers.tmg_udp import VavLab
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

TIMEOUT = 0.1                      # the socket's receive time-out (option "timeout"), short
EXCHANGE = 4 * 2 * TIMEOUT         # four sendings, two waits each
# How long after a read's time-out its late reply comes: within one sending's receive of the
# next read (0.2 s each), not at its end, where the hold for a second reply ends too.
LATE_BY = 0.3


def start(monkeypatch, tmp_path):
    lab = VavLab(monkeypatch, clock=TimerClock(), options={"debugEventTimer": 0})
    return demo_peer(monkeypatch, lab, lambda model: lab.master(model).host, K.TmgIp,
                     network=True, timeout=exchange(TIMEOUT), late=EXCHANGE + LATE_BY)


AFTER_DISCONNECT = ("a VAV-OD master driver keeps exchanging frames over the family's UDP socket "
                    "after disconnect; only its device drivers check the connection")

ROW = Row("VAV-OD", start, missing={
    "multi_data": "a request's result is the list of its ports' values, also for one port",
    "after_disconnect_readPage1": AFTER_DISCONNECT,
    **{f"after_disconnect_{name}": AFTER_DISCONNECT
       for name in ("getPortConfig", "setPortConfig", "getDeviceInfo", "read", "write",
                    "readProcessData", "writeProcessData", "getDataStorage",
                    "dataStorageCommand")},
}, faults={
    "silent": Expect((TimeoutError,), within=EXCHANGE + 1),
    # a datagram has no connection to end: half the reply, then nothing
    "close_mid_reply": Expect((P.DriverException,), within=1),
    "late_reply": Expect((TimeoutError,), within=EXCHANGE + 1),
    "disconnect_during_wait": Expect(within=1),
    "unsolicited": Expect(ok=True, within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect((TimeoutError, P.DriverException), within=2 * EXCHANGE + 1)
       for fault in SEQUENCES},
    # a frame of another request in the write's reply place (the copy of the read's
    # confirmation) is a negative confirmation of the write, its tail an IO-Link error; the
    # write's own reply, owed, is skipped by the next read
    "copy_during_next": Expect((TimeoutError, P.DriverException, P.IOLinkException),
                               within=2 * EXCHANGE + 1),
}, late_by=LATE_BY, silent_teardown={
    # the master's last request is its disconnect frame, one exchange (four sendings), whose
    # failure is logged; a stream's stop goes out before it: in a disconnect once, awaiting no
    # answer (the master's exchanges have ended), in a close as an exchange of the device's
    # disconnect, which raises, and after it the master gets no disconnect frame
    "disconnect": Expect(within=EXCHANGE + 1, sent=4),
    "close": Expect(within=EXCHANGE + 1, sent=4),
    "disconnect_streaming": Expect(within=EXCHANGE + 1, sent=1 + 4),
    "close_streaming": Expect((TimeoutError,), within=EXCHANGE + 1, sent=4, unsent=1),
}, no_faults={
    "split_bytes": "a UDP datagram carries one whole frame: a reply never arrives in pieces",
})
