"""Zelvo masters over Bluetooth LE ("zelvo-BLE"): a single-port master behind the fake bleak
of helpers.zelvo_ble, serving the model of helpers.zelvo, found by discovery of its address."""

from helpers.conformance import Peer, Row
from helpers.streaming import TimerClock
from helpers.zelvo import CONFORMANCE_GAPS, conformance_device
from helpers.zelvo_ble import ble_start
from velmora.base import _Korrin as K


def start(monkeypatch, tmp_path):
    clock = TimerClock().install(monkeypatch)
    env = ble_start(monkeypatch, connect=False, timeout=0.5)
    model = env.model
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
        wait=clock.sleep, close=env.close)


ROW = Row("zelvo-BLE", start, missing=CONFORMANCE_GAPS)
