"""IQ2 on a USB virtual serial port ("IQ2-USB"): the single-port master behind a
pseudo-terminal in the port listing, with a device behind its one port."""

from helpers.conformance import SEQUENCES, TEARDOWNS, Device, Expect, Peer, Row
from helpers.iodd import Iodd
from helpers.iq2 import Iq2Api, Iq2Engine, Iq2PtyMaster, LockedPauseClock, make_page1
from helpers.masters import MasterSetting
from helpers.timeouts import exchange
from helpers.usb import PortListing
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

PRODUCT = "IQ2 test sensor"
TIMEOUT = 0.5   # the short serial read time-out of one attempt (option "timeout")


def start(monkeypatch, tmp_path):
    MasterSetting(monkeypatch, families=("IQ2-IP", "IQ2-USB"))
    monkeypatch.setattr(P.CommonDriverManager, "iodd", Iq2Api())
    clock = LockedPauseClock().install(monkeypatch)
    listing = PortListing().install(monkeypatch)
    engine = Iq2Engine(device={(0, 0): make_page1(vid=0x0136, did=0x0A0B0C),
                               (16, 0): b"IQ2 test vendor", (18, 0): PRODUCT.encode(),
                               (0x40, 0): b"\x01\xf4"})
    pty = Iq2PtyMaster(engine)
    listing.plug(pty.info())
    base = K.Iq2UsbSerialBaseDriver()

    def open_device(master):
        master.refreshOptions({"timeout": exchange(TIMEOUT)})
        iodd = Iodd(pdIn=("Level", "UIntegerT"))
        dev = K.Iq2UsbSerial(master, 0, iodd)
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
            pty.close()

    return Peer(
        base=base, target=pty.device, ports=1, port=0,
        device=Device(vid=0x0136, did=0x0A0B0C, product=PRODUCT, index=0x40, value=b"\x01\xf4",
                      new=b"\x02\xee", missing=0x99, error_code=0x8011,
                      others=((18, PRODUCT.encode()), (16, b"IQ2 test vendor"))),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=raise_event,
        wait=clock.advance, close=close,
        arm=lambda kind: pty.arm("late_reply", delay=PAST + 0.3) if kind == "late_after_timeout"
        else pty.arm(kind, delay=LATE), reopen=K.Iq2UsbSerialBaseDriver,
        fall_silent=pty.fall_silent)


LATE = 1.5 * TIMEOUT   # a late reply comes while the second attempt waits
PAST = 3 * TIMEOUT     # the end of an exchange's attempts (option "receiveRetries" 3)


# Every attempt of an exchange sends the request again: a reply that is missing or
# late answers the next attempt's request, as it is the same. The reply to the
# attempt after a silent one may be the late reply of the attempt given up (a
# confirmation names only its command): it is held until that attempt's receive
# time has passed, so such a read takes up to two time-outs.
HELD = 2 * TIMEOUT
ROW = Row("IQ2-USB", start, faults={
    "silent": Expect(ok=True, within=HELD + 0.5),
    # a serial line has no end of stream: half the reply, then nothing. Half of the
    # read request's confirmation is its length byte alone, an attempt without a
    # reply: the next attempt sends the request again and gets its confirmation
    "close_mid_reply": Expect(ok=True, within=HELD + 0.5, short=True),
    "split_bytes": Expect(ok=True, within=1),
    "late_reply": Expect(ok=True, within=LATE + 0.5),
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect((P.DriverException, TimeoutError), within=2 * PAST + 1) for fault in SEQUENCES},
}, late_by=0.3, late_arm="late_after_timeout", silent_teardown={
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
