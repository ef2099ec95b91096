"""TMG master on a USB virtual serial port (TMG-USB): a 4-port master behind a
pseudo-terminal, the demo level sensor on port 0."""

from helpers.conformance import Row
from helpers.streaming import TimerClock
from helpers.tmg import demo_peer
from helpers.tmg_usb import TmgUsbLab
from velmora.base import _Korrin as K


def start(monkeypatch, tmp_path):
    lab = TmgUsbLab(monkeypatch, clock=TimerClock(), options={"debugEventTimer": 0})
    return demo_peer(monkeypatch, lab, lambda model: lab.plug(model).device, K.TmgUsbSerial)


ROW = Row("TMG-USB", start, missing={
    "multi_data": "a request's result is the list of its ports' values, also for one port",
})
