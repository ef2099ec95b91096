"""ifm masters on a USB virtual serial port ("ifm-USB"): a 4-port ifm master behind a
pseudo-terminal, a level sensor on port 1."""

import types

import serial

from helpers.conformance import SEQUENCES, TEARDOWNS, Device, Expect, Peer, Row
from helpers.ifm import FakeIfmMaster, IfmPort, IfmPtyMaster, IfmSetting, StepClock, make_page1
from helpers.timeouts import exchange
from helpers.usb import PortListing
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

VID, DID = 0x0136, 0x0403A1
PRODUCT = "Level sensor LR8000"
TIMEOUT = 0.3   # the port's short read time-out (option "timeout"), one wait of a header read
READS = 3       # header reads of an exchange (option "receiveRetries")


def start(monkeypatch, tmp_path):
    IfmSetting(monkeypatch)
    clock = StepClock().install(monkeypatch)
    listing = PortListing().install(monkeypatch)
    params = {(0, 0): make_page1(vid=VID, did=DID), (16, 0): b"ifm electronic",
              (18, 0): PRODUCT.encode(), (0x40, 0): b"\x01\xf4"}
    ports = [IfmPort(mode=3, status=2, level=2, pdin="0000", params=params if p == 1 else None)
             for p in range(4)]
    pty = IfmPtyMaster(FakeIfmMaster(ports=ports))
    listing.plug(pty.info())
    base = K.IfmUsbSerialBaseDriver()

    def open_device(master):
        dev = K.IfmUsbSerial(master, 1, None)
        dev.connect()
        # after the device's connect, which sets the read time-out from its cycle time
        master.refreshOptions({"timeout": exchange(TIMEOUT), "receiveRetries": READS})
        # The higher layer's object of an opened device: ifm masters poll the events of
        # the ports it has registered.
        named = types.SimpleNamespace(_getEventNameDescr=lambda code: ("", ""))
        K.IoddBaseDriver.commonDrivers.addConnectedDev((master.address, 1), named)
        return dev, None

    def set_pd_in(samples):
        ports[1].samples = list(samples)

    def raise_event(code):
        ports[1].event = bytes([0x01, 0xC0, 0x30, 0x00, 0x00, code & 0xFF, code >> 8]).hex()

    def close():
        try:
            if base._active:
                base.close()
        finally:
            pty.close()

    return Peer(
        base=base, target=pty.device, ports=4, port=1,
        device=Device(vid=VID, did=DID, product=PRODUCT, index=0x40, value=b"\x01\xf4",
                      new=b"\x02\xee", missing=0x99, error_code=0x8011,
                      others=((18, PRODUCT.encode()), (16, b"ifm electronic"))),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=raise_event,
        wait=clock.advance, close=close,
        arm=lambda kind: arm(pty, kind), reopen=K.IfmUsbSerialBaseDriver,
        fall_silent=pty.fall_silent)


def arm(pty, kind):
    """The next parameter read shows the fault `kind`: "late_after_timeout" is a reply after
    the header reads of the exchange have all waited."""
    if kind == "late_after_timeout":
        pty.fault("late_reply", when=parameter_read, delay=TIMEOUT * READS + 0.3)
    else:
        pty.fault(kind, when=parameter_read, delay=TIMEOUT * 1.5)


def parameter_read(text):
    return "iolreadacyclic" in text


# A header read waits the port's read time-out; an exchange reads the header up to READS
# times, so an answer later than one read time-out is still taken. No answer at all is
# the serial library's time-out error; half of one (the body read ends at the read
# time-out with what came) is a reply the codec refuses.
TIMED_OUT = Expect((serial.SerialTimeoutException,), within=TIMEOUT * READS + 1)

ROW = Row("ifm-USB", start, faults={
    "silent": TIMED_OUT,
    "close_mid_reply": Expect((P.InvalidDataException, serial.SerialTimeoutException),
                              within=TIMEOUT * 2 + 1, short=True),
    "split_bytes": Expect(ok=True, within=2),
    "late_reply": Expect(ok=True, within=TIMEOUT * READS + 1),
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect((serial.SerialTimeoutException, P.InvalidDataException),
                     within=2 * TIMEOUT * READS + 1) for fault in SEQUENCES},
}, late_by=0.3, late_arm="late_after_timeout", silent_teardown={
    # no last request: the disconnect sends nothing, and what waits (a stream read, an
    # event poll) is woken
    **{teardown: Expect(within=1) for teardown in TEARDOWNS},
}, no_faults={
    "unsolicited": "ifm masters on USB send nothing unasked: every frame on the line answers "
                   "a request (their events are polled)",
}, missing={
    "port_config": "ifm masters keep data storage as a validation level, which has no setting "
                   "for DataStorageCfg.ENABLED",
    "data_storage": "ifm masters take no DataStorageCfg.ENABLED and no download command; "
                    "only the upload into data storage is a command of theirs",
})
