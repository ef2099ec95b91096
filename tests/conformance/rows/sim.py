"""The simulated master ("Sim"): a 4-port master with the demo level sensor on port 1."""

from helpers.conformance import FAULTS, Device, Peer, Row
from helpers.simulation import SimLab, sim_iodd
from velmora.base import _KorrinBase as K
from velmora.base import _Mavvet as S

ET, EM, ES = K.Korrin.EventType, K.Korrin.EventMode, K.Korrin.EventSource


def start(monkeypatch, tmp_path):
    lab = SimLab(monkeypatch, clock=True)
    opened = {}

    def open_device(master):
        if opened.get("master") is master:    # the device stays plugged in while disconnected
            dev, iodd = opened["dev"], opened["iodd"]
        else:
            iodd = sim_iodd()
            dev = iodd.bind(master.createSimDevice(1, iodd))
        assert dev.connect(None, iodd) is True
        opened.update(master=master, dev=dev, iodd=iodd)
        return dev, iodd

    def set_pd_in(samples):
        opened["dev"].setReadProcessData([list(sample) for sample in samples])

    def reopen():
        base = S.SimBaseDriver(options=lab.options)
        base.createSimMasterDriver("sim", 4, "TMG", lab.options)
        return base

    def raise_event(code):
        opened["dev"].triggerEvent(code, ET.WARNING, EM.APPEARED, ES.DEVICE)

    return Peer(
        base=lab.base, target="sim", ports=4, port=1,
        device=Device(vid=0x0A55, did=0x00D3E0, product=b"Demo level sensor",
                      index=0x40, value=(500).to_bytes(2, "big"), new=(750).to_bytes(2, "big"),
                      missing=0x99, error_code=0x8011),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=raise_event,
        wait=lab.clock.sleep, close=lab.close, reopen=reopen)


NO_WIRE = "the simulated master has no wire: its device answers in the calling thread"

ROW = Row("Sim", start, no_faults={fault: NO_WIRE for fault in FAULTS}, missing={
    "second_master_refused": "a simulated master is its base driver's own object: getMaster "
                             "hands it out, connected or not, and connect refuses it while "
                             "it is connected (\"Master already connected: sim\")",
    "probe_through_base": "a simulated master is its base driver's own object: getMaster "
                          "without connect hands it out as it is",
    "after_disconnect_getDeviceInfo": "the simulated master answers None while not connected",
    "after_disconnect_dataStorageCommand":
        "the simulated master runs data-storage commands without a connection check",
})
