"""A parameter read of the REST-IP family against the plain library calls, side by side.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_rest_ip.py

The fake REST master (tests/helpers/rest.py) runs in a child process on 127.0.0.1, so
its work does not share this process's GIL; where the machine has three processors or
more it runs on one of its own and this process on two others. Timings alternate
between the two sides and keep the best of many rounds. Reported:
- RestIp.read(16) / a raw urllib3 GET of the same URL with the reply decoded by json
  (target <= 1.2).
"""

import json
import os
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import urllib3

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_ip import pin, side_by_side  # noqa: E402  (the timing of the IP benchmark)

TESTS = Path(__file__).resolve().parent.parent / "tests"

PEER = textwrap.dedent("""
    import sys
    from helpers.rest import FakeRestMaster
    with FakeRestMaster() as m:
        print(m.address, flush=True)
        sys.stdin.read()
""")


def start_master():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in (str(TESTS), env.get("PYTHONPATH")) if p)
    child = subprocess.Popen([sys.executable, "-c", PEER], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True, env=env)
    return child, child.stdout.readline().strip()


def main():
    child, address = start_master()
    try:
        pinned = pin([child.pid])
        print("processors: " + ("this process and the fake master apart" if pinned
                                else "as the system schedules"))
        P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(1))
        base = K.RestIpBaseDriver(options={"interfaces": "127.0.0.1"})
        options = {"general": {"activatePorts": "off", "eventCheckPeriod": 0}}
        master = base.getMaster(address, options, connect=True)
        device = K.RestIp(master, 0, None)
        device.connect()

        pool = urllib3.PoolManager(maxsize=4, timeout=5.0, block=True)
        path = "/iolink/v1/devices/master1port1/parameters/16/value?format=byteArray"
        url = f"http://{address}{path}"
        headers = {"Content-Type": "application/json"}
        raw = lambda: json.loads(pool.request("GET", url, headers=headers).data)
        drv = lambda: device.read(16)
        assert bytes(raw()["value"]) == drv() == b"Acme"
        t_raw, t_drv = side_by_side(raw, drv, 300, 15)
        print(f"Parameter read: raw urllib3 + json {t_raw * 1e6:7.1f} us, RestIp.read "
              f"{t_drv * 1e6:7.1f} us, ratio {t_drv / t_raw:.2f} (target <= 1.2)")
        device.disconnect()
        master.disconnect()
        base.close()
    finally:
        child.stdin.close()
        child.wait(5)


if __name__ == "__main__":
    main()
