"""Turck masters ("Turck-IP"): the loopback fake Turck master, 4 ports, a device on port 1."""

from helpers.conformance import SEQUENCES, TEARDOWNS, Device, Expect, Peer, Row
from helpers.iodd import Iodd
from helpers.masters import MasterSetting
from helpers.net import FakeGetmac, loopback_bind
from helpers.streaming import LockedPauseClock
from helpers.turck import FAMILY, FakeTurckDevice, TurckMaster, base_options, worker_address
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

PORT = 1
INDEX, VALUE, NEW, MISSING = 0x40, (500).to_bytes(2, "big"), (750).to_bytes(2, "big"), 0x99


class TurckIodd(Iodd):
    """The device's description: process data in of two bytes, error texts."""

    def _getErrorText(self, code):
        return f"IO-Link error 0x{code:04X}"


def start(monkeypatch, tmp_path):
    loopback_bind(monkeypatch, worker_address())
    setting = MasterSetting(monkeypatch, families=(FAMILY,))
    setting.api._getIndexVar = lambda index: {"name": "product"} if index == 18 else None
    setting.logger.rw = lambda *args: None
    clock = LockedPauseClock().install(monkeypatch)
    fake = TurckMaster(udp=True).__enter__()
    device = FakeTurckDevice(vid=0x0131, did=0x0A0B0C, pdIn=2, pdOut=1)
    device.params.update({(INDEX, 0): VALUE, (18, 0): b"TBEN device", (16, 0): b"Turck"})
    fake.devices[PORT] = device
    FakeGetmac({fake.host: fake.mac}).install(monkeypatch)
    base = K.TurckIpBaseDriver(None, base_options())

    def open_device(master):
        iodd = TurckIodd(pdIn=[("index", "UIntegerT"), ("low", "UIntegerT")])
        dev = K.TurckIp(master, PORT, iodd)
        assert dev.connect(None, iodd) is True
        return dev, iodd

    def raise_event(code):
        fake.log_event(PORT, 0xE4, code)

    def close():
        try:
            base.close()
        finally:
            fake.__exit__(None, None, None)

    return Peer(
        base=base, target=fake.host, ports=4, port=PORT,
        device=Device(vid=0x0131, did=0x0A0B0C, product="TBEN device", index=INDEX,
                      value=VALUE, new=NEW, missing=MISSING, error_code=0x8011,
                      others=((18, b"TBEN device"), (16, b"Turck"))),
        open_device=open_device, set_pd_in=lambda samples: fake.set_pd_in(PORT, samples),
        raise_event=raise_event, wait=clock.advance, close=close,
        arm=lambda kind: fake.arm(kind, delay=TCP_TIMEOUT + 0.5),
        reopen=lambda: K.TurckIpBaseDriver(None, base_options()),
        fall_silent=fake.fall_silent)


TCP_TIMEOUT = 2.0  # the master's receive time-out (option "tcpTimeout")


NO_DATA_STORAGE = "Turck masters offer no data storage: the operations refuse as not supported"

ROW = Row("Turck-IP", start, faults={
    "silent": Expect((TimeoutError,), within=TCP_TIMEOUT + 1),
    "close_mid_reply": Expect((P.CommException,), within=1),
    "split_bytes": Expect(ok=True, within=1),
    "late_reply": Expect((TimeoutError,), within=TCP_TIMEOUT + 1),
    "disconnect_during_wait": Expect(within=1),
    "exit_with_waiter": Expect(),
    **{fault: Expect((TimeoutError, P.CommException), within=2 * TCP_TIMEOUT + 1)
       for fault in SEQUENCES},
}, silent_teardown={
    # no last request: the disconnect sends nothing, and what waits (a stream read, an
    # event poll) is woken
    **{teardown: Expect(within=1) for teardown in TEARDOWNS},
}, no_faults={
    "unsolicited": "Turck masters push nothing: events are read from the master's history",
}, missing={
    "port_config": "Turck masters have no ENABLED data-storage mode (refused as not supported)",
    "data_storage": NO_DATA_STORAGE,
    "after_disconnect_getDataStorage": NO_DATA_STORAGE,
    "after_disconnect_dataStorageCommand": NO_DATA_STORAGE,
    "multi_data": "a read item's value is the list of its ports' values, one port giving a "
                  "list of one",
})
