"""A parameter read of a VAV-OD device driver against the bare UDP round trip of the same bytes.

Run against a build tree (tools/dev.sh builds build/dev):
    PYTHONPATH=build/dev/python python tools/bench_tmg_udp.py

The fake TMG master runs in a child process (its own interpreter) on 127.0.0.1:1999; with four
processors or more the child and this process run on processors of their own. Measured in one
run, alternating blocks of 500 calls, 2000 of each:
- TmgIp.read(0x10): device driver, master driver and the base driver's exchange on its socket
  bound to port 2000 (with the master's 1 ms pause after each sending);
- the bare exchange: sendto of the same 8 request bytes and recvfrom of the reply, from a socket
  on another port, to the same fake;
- TmgIp.read(0x10) once more with the pause zeroed through time.sleep, the wait hook of the
  drivers: the cost of the code itself.
Reported: the median time per call of each and the ratios to the bare exchange (target <= 1.2).
"""

import os
import socket
import statistics
import subprocess
import sys
import textwrap
import time
import types

from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

PEER = textwrap.dedent("""
    import socket, sys
    sys.path.insert(0, sys.argv[1])
    from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort
    page1 = bytes([0, 0x0A, 0x1E, 0x0B, 0x11, 0x82, 0x81, 1, 0x2C, 0, 1, 2, 0, 0, 0, 0])
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(
        params={(0, 0): page1, (0x10, 0): b"Bench Vendor"}))], network=True)
    model.requests = type("Drop", (), {"append": staticmethod(lambda r: None)})()
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 1999))
    print("ready", flush=True)
    while True:
        data, sender = s.recvfrom(2048)
        for _, out in model.handle(data):
            s.sendto(out, sender)
""")

REQUEST = bytes.fromhex("0800020200100000")   # ISDU read of index 0x10, port 0
ADDRESS = "127.0.0.1"
BLOCK, BLOCKS = 500, 4


def pin(child):
    if not hasattr(os, "sched_setaffinity"):
        return False
    cpus = sorted(os.sched_getaffinity(0))
    if len(cpus) < 4:
        return False
    for task in os.listdir(f"/proc/{child}/task"):
        os.sched_setaffinity(int(task), {cpus[-1]})
    os.sched_setaffinity(0, set(cpus[:2]))
    return True


def block(call):
    times = []
    for _ in range(BLOCK):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return times


def main():
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
    child = subprocess.Popen([sys.executable, "-c", PEER, tests], stdout=subprocess.PIPE,
                             text=True)
    try:
        child.stdout.readline()
        print("processors: " + ("this process and the fake master apart" if pin(child.pid)
                                else "as the system schedules"))
        P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(1))
        base = K.TmgIpBaseDriver(options={"debugEventTimer": 1, "interfaces": ADDRESS})
        master = base.connect(ADDRESS, {"VAV-OD": {"activatePorts": "off"}})
        dev = K.TmgIp(master, 0, None)
        dev.connect()
        reply = dev.read(0x10)

        bare_sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        bare_sock.bind((ADDRESS, 0))
        bare_sock.settimeout(2.3)

        def bare():
            bare_sock.sendto(REQUEST, (ADDRESS, 1999))
            return bare_sock.recvfrom(1024)[0]

        assert bare()[6:] == reply

        driver, plain, unpaused = [], [], []
        sleep = time.sleep
        for _ in range(BLOCKS):
            driver += block(lambda: dev.read(0x10))
            plain += block(bare)
            time.sleep = lambda secs: None
            unpaused += block(lambda: dev.read(0x10))
            time.sleep = sleep
        t_bare = statistics.median(plain)
        t_drv, t_code = statistics.median(driver), statistics.median(unpaused)
        print(f"bare sendto + recvfrom:               {t_bare * 1e6:7.1f} us median of {len(plain)}")
        print(f"TmgIp.read(0x10):                     {t_drv * 1e6:7.1f} us, "
              f"ratio {t_drv / t_bare:.2f} (target <= 1.2)")
        print(f"TmgIp.read(0x10), pause zeroed:       {t_code * 1e6:7.1f} us, "
              f"ratio {t_code / t_bare:.2f}")
        dev.disconnect()
        master.disconnect(force=True)
        base.close()
        bare_sock.close()
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    main()
