import time
from helpers.ifm import FakeIfmMaster, IfmPort
from helpers.ifm_ip import IfmHttpMaster, IfmIpRig, wait_for

def test_smoke(monkeypatch):
    t=time.monotonic()
    def lap(s):
        nonlocal t
        n=time.monotonic(); print(s, round(n-t,3)); t=n
    rig = IfmIpRig(monkeypatch)
    lap("rig")
    try:
        fake = FakeIfmMaster(ports=[IfmPort(mode=3, status=2) for _ in range(4)])
        with IfmHttpMaster(fake) as http:
            lap("http")
            m = rig.master(http)
            lap("master")
            m._addEventListener(0)
            lap("add")
            raw = bytes([1, 0xe4, 0x01, 0, 0, 0x18, 0x10])
            http.push_event(0, raw)
            lap("push")
            m._removeEventListener(0)
            lap("remove")
            m.disconnect()
            lap("disc")
        lap("httpclose")
    finally:
        rig.close()
    lap("close")
