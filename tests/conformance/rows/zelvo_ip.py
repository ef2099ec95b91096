"""Zelvo masters over UDP ("zelvo-IP"): a single-port master served by the loopback fake of
helpers.zelvo, found by a unicast discovery of its address."""

from helpers.conformance import Peer, Row
from helpers.zelvo import CONFORMANCE_GAPS, conformance_device, pd_frame, udp_start
from velmora.base import _Korrin as K


def start(monkeypatch, tmp_path):
    env = udp_start(monkeypatch, connect=False)
    model = env.model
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
        wait=env.clock.sleep, close=env.close)


ROW = Row("zelvo-IP", start, missing=CONFORMANCE_GAPS)
