"""IQ2 over TCP ("IQ2-IP"): a single-port master on this worker's loopback address,
found by its UDP discovery responder, with a device behind its one port."""

from helpers.conformance import SEQUENCES, TEARDOWNS, Device, Expect, Peer, Row
from helpers.iodd import Iodd
from helpers.iq2 import (Iq2Api, Iq2Engine, Iq2Responder, Iq2TcpMaster, LockedPauseClock,
                         make_page1, worker_host)
from helpers.masters import MasterSetting
from helpers.net import fault, loopback_bind
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

PRODUCT = "IQ2 test sensor"


def start(monkeypatch, tmp_path):
    MasterSetting(monkeypatch, families=("IQ2-IP", "IQ2-USB"))
    monkeypatch.setattr(P.CommonDriverManager, "iodd", Iq2Api())
    clock = LockedPauseClock().install(monkeypatch)
    loopback_bind(monkeypatch, worker_host(1))
    engine = Iq2Engine(device={(0, 0): make_page1(vid=0x0136, did=0x0A0B0C),
                               (16, 0): b"IQ2 test vendor", (18, 0): PRODUCT.encode(),
                               (0x40, 0): b"\x01\xf4"})
    tcp = Iq2TcpMaster(engine).__enter__()
    udp = Iq2Responder(2, broadcast=False).__enter__()
    options = {"interfaces": worker_host(1), "netmask": "/8"}
    base = K.Iq2IpBaseDriver(options=dict(options))

    def open_device(master):
        iodd = Iodd(pdIn=("Level", "UIntegerT"))
        dev = K.Iq2Ip(master, 0, iodd)
        assert dev.connect(None, iodd) is True
        return dev, iodd

    def set_pd_in(samples):
        engine.pdIn = bytes(samples[-1])

    def raise_event(code):
        engine.events.append((code, 0xE4))     # device event, warning, appeared

    def close():
        try:
            base.close()
        finally:
            udp.__exit__(None, None, None)
            tcp.__exit__(None, None, None)

    def fall_silent():
        tcp.fall_silent()
        udp.fall_silent()

    return Peer(
        base=base, target=worker_host(2), ports=1, port=0,
        device=Device(vid=0x0136, did=0x0A0B0C, product=PRODUCT, index=0x40, value=b"\x01\xf4",
                      new=b"\x02\xee", missing=0x99, error_code=0x8011,
                      others=((18, PRODUCT.encode()), (16, b"IQ2 test vendor"))),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=raise_event,
        wait=clock.advance, close=close,
        arm=lambda kind: tcp.script(fault(kind, delay=TCP_TIMEOUT + 0.5)),
        reopen=lambda: K.Iq2IpBaseDriver(options=dict(options)), fall_silent=fall_silent)


TCP_TIMEOUT = 2.0  # the socket's receive time-out (option "tcpTimeout")


ROW = Row("IQ2-IP", start, faults={
    # the socket's time-out, "timed out"
    "silent": Expect((TimeoutError,), within=TCP_TIMEOUT + 1),
    # the master closed the connection before its reply was whole: a connection loss
    "close_mid_reply": Expect((ConnectionResetError,), within=1),
    "split_bytes": Expect(ok=True, within=1),
    # the reply of the read comes while the next request waits, which drops it
    "late_reply": Expect((TimeoutError,), within=TCP_TIMEOUT + 1),
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect((TimeoutError,), within=2 * TCP_TIMEOUT + 1) for fault in SEQUENCES},
}, silent_teardown={
    # no last request: the disconnect sends nothing, and what waits (a stream read, an
    # event poll) is woken
    **{teardown: Expect(within=1) for teardown in TEARDOWNS},
}, no_faults={
    "unsolicited": "IQ2 masters send nothing unasked: events are polled",
}, missing={
    "process_data": "IQ2 masters cannot give back the process data out last written",
    "digital_io": "IQ2 masters have no digital I/O pin",
    "data_storage": "IQ2 masters only request an upload; the content is neither read nor written",
    "multi_data": "IQ2 masters offer no multi-data access",
    "after_disconnect_getDataStorage": "IQ2 masters refuse data-storage content at any time",
})
