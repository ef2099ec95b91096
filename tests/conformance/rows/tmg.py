"""TMG master on UDP (VAV-OD): a 4-port master on a loopback address of the test's own,
the demo level sensor on port 0."""

from time import sleep as _sleep

from helpers.common_master import make_page1
from helpers.conformance import Device, Peer, Row
from helpers.iodd import demo_iodd
from helpers.streaming import TimerClock
from helpers.tmg import DioMode, Mode, TmgDevice, TmgModel, TmgPort, event_frame
from helpers.tmg_udp import VavLab
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

VID, DID, PRODUCT = 0x0A55, 0x00D3E0, "Demo level sensor"
LEVEL = 0x40


def start(monkeypatch, tmp_path):
    lab = VavLab(monkeypatch, clock=TimerClock(), options={"debugEventTimer": 0})
    api = demo_iodd()                  # the higher layer's IODD lookup, for the identification
    api._logger = lab.logger
    monkeypatch.setattr(P.CommonDriverManager, "iodd", api)
    device = TmgDevice(vid=VID, did=DID, pdIn=bytes(4), dsIndexes=[(LEVEL, 0)], params={
        (0, 0): make_page1(vid=VID, did=DID, pdIn=0x9F, pdOut=0x88),
        (18, 0): PRODUCT.encode(), (LEVEL, 0): (500).to_bytes(2, "big")})
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=device, inBytes=4, outBytes=1)]
                     + [TmgPort(dio=DioMode.OUTPUT) for _ in range(3)], network=True)
    udp = lab.master(model)

    def open_device(master):
        lab.masters.append(master)     # disconnected by lab.close when a step left it open
        iodd = demo_iodd()
        dev = K.TmgIp(master, 0, iodd)
        dev.connect(None, iodd)
        return dev, iodd

    def set_pd_in(samples):
        device.pdIn = samples[-1]
        model.streamSamples = {0: list(samples)}

    def raise_event(code):
        model.push(event_frame(0, code))

    def wait(seconds):
        _sleep(0.05)                   # what the master sent has arrived
        lab.clock.sleep(seconds)

    return Peer(
        base=lab.base, target=udp.host, ports=4, port=0,
        device=Device(vid=VID, did=DID, product=PRODUCT, index=LEVEL,
                      value=(500).to_bytes(2, "big"), new=(750).to_bytes(2, "big"),
                      missing=0x99, error_code=0x8011),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=raise_event,
        wait=wait, close=lab.close)


AFTER_DISCONNECT = ("a VAV-OD master driver keeps exchanging frames over the family's UDP socket "
                    "after disconnect; only its device drivers check the connection")

ROW = Row("VAV-OD", start, missing={
    "multi_data": "a request's result is the list of its ports' values, also for one port",
    "after_disconnect_readPage1": AFTER_DISCONNECT,
    **{f"after_disconnect_{name}": AFTER_DISCONNECT
       for name in ("getPortConfig", "setPortConfig", "getDeviceInfo", "read", "write",
                    "readProcessData", "writeProcessData", "getDataStorage",
                    "dataStorageCommand")},
})
