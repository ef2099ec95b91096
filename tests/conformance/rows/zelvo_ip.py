"""Zelvo masters over UDP ("zelvo-IP"): a single-port master served by the loopback fake of
helpers.zelvo, found by a unicast discovery of its address."""

from helpers.conformance import SEQUENCES, TEARDOWNS, Expect, Peer, Row
from helpers.timeouts import exchange
from helpers.zelvo import CONFORMANCE_GAPS, conformance_device, pd_frame, udp_start
from velmora.base import _Korrin as K

TIMEOUT = 0.3  # the short receive time-out; one send, one receive pass (helpers.zelvo.ZelvoNet)


def start(monkeypatch, tmp_path):
    env = udp_start(monkeypatch, connect=False, timeout=exchange(TIMEOUT))
    model = env.model
    model.armDelay = TIMEOUT + 0.15
    device = conformance_device(model)

    def open_device(master):
        dev = K.ZelvoIp(master, 0, None)
        assert dev.connect() is True
        set_pd_in([model.pdIn])
        return dev, None

    def set_pd_in(samples):
        # The master sends its process data by itself; an exchange takes the frame in.
        model.pdIn = samples[-1]
        env.peer.push(pd_frame(samples[-1]))
        master = K.IoddBaseDriver.commonDrivers.getMasterDriver(env.peer.host)
        master.getMasterInfo()

    return Peer(
        base=env.base, target=env.peer.host, ports=1, port=0,
        device=device,
        open_device=open_device, set_pd_in=set_pd_in, raise_event=lambda code: None,
        wait=env.clock.sleep, close=env.close, arm=model.arm,
        reopen=lambda: K.ZelvoIpBaseDriver(options=env.net.options(timeout=exchange(TIMEOUT))),
        fall_silent=env.peer.fall_silent)


# Datagrams are not a stream: a reply cut short or sent in one-byte pieces arrives as
# datagrams that answer nothing, so the read ends at its time-out as for a silent master.
ROW = Row("zelvo-IP", start, missing=CONFORMANCE_GAPS, faults={
    "silent": Expect((TimeoutError,), within=TIMEOUT + 0.7),
    "close_mid_reply": Expect((TimeoutError,), within=TIMEOUT + 0.7, short=True),
    "split_bytes": Expect((TimeoutError,), within=TIMEOUT + 0.7, short=True),
    "late_reply": Expect((TimeoutError,), within=TIMEOUT + 0.7),
    "unsolicited": Expect(ok=True, within=1),
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect((TimeoutError,), within=2 * (TIMEOUT + 0.7)) for fault in SEQUENCES},
}, late_by=0.15, silent_teardown={
    # no last request: the disconnect sends nothing, and what waits (a stream read, an
    # event poll) is woken
    **{teardown: Expect(within=1) for teardown in TEARDOWNS},
})
