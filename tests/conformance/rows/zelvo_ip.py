"""Zelvo masters over UDP ("zelvo-IP"): a single-port master served by the loopback fake of
helpers.zelvo, found by a unicast discovery of its address."""

from helpers.conformance import Device, Peer, Row
from helpers.zelvo import pd_frame, udp_start
from velmora.base import _Korrin as K

CLOSES_MASTER = "closing the device closes its master (one port): the master is closed already"


def start(monkeypatch, tmp_path):
    env = udp_start(monkeypatch, connect=False)
    model = env.model
    model.params[(0x40, 0)] = (500).to_bytes(2, "big")
    model.params[(16, 0)] = b"Zelvo"
    model.params[(18, 0)] = b"Zelvo level sensor"
    model.pdIn = b"\x00\x00\x00"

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
        device=Device(vid=300, did=258, product="Zelvo level sensor", index=0x40,
                      value=(500).to_bytes(2, "big"), new=(750).to_bytes(2, "big"),
                      missing=0x99, error_code=0x8011),
        open_device=open_device, set_pd_in=set_pd_in, raise_event=lambda code: None,
        wait=env.clock.sleep, close=env.close)


ROW = Row("zelvo-IP", start, missing={
    "port_config": "the port configuration is fixed (operate, no data storage); others are "
                   "refused as not supported",
    "process_data": "the master does not give back the process data out it was sent",
    "digital_io": "the master has no digital I/O",
    "event_callback": "events are not polled: event frames only keep the lost-device state",
    "data_storage": "the master has no data storage",
    "multi_data": "the master has no multi-data access",
    "disconnect": CLOSES_MASTER,
    "after_disconnect_readPage1": CLOSES_MASTER,
    **{f"after_disconnect_{name}": CLOSES_MASTER for name in (
        "getPortConfig", "setPortConfig", "getDeviceInfo", "read", "write", "readProcessData",
        "writeProcessData", "getDataStorage", "dataStorageCommand")},
})
