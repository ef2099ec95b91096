"""TMG master on UDP (VAV-OD): a 4-port master on a loopback address of the test's own,
the demo level sensor on port 0."""

from helpers.conformance import Row
from helpers.streaming import TimerClock
from helpers.tmg import demo_peer
from helpers.tmg_udp import VavLab
from velmora.base import _Korrin as K


def start(monkeypatch, tmp_path):
    lab = VavLab(monkeypatch, clock=TimerClock(), options={"debugEventTimer": 0})
    return demo_peer(monkeypatch, lab, lambda model: lab.master(model).host, K.TmgIp,
                     network=True)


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
