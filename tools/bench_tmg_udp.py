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
Reported: the median time per call of each and the ratios to the bare exchange (target <= 1.1 with the
pause zeroed).
"""

import socket
import types

from tmg_bench import REQUEST, block, pin, report, start_peer, unpaused
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K

SERVE = """
    import socket
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 1999))
    print("ready", flush=True)
    while True:
        data, sender = s.recvfrom(2048)
        for _, out in model.handle(data):
            s.sendto(out, sender)
"""
ADDRESS = "127.0.0.1"
BLOCKS = 4


def main():
    child, _ = start_peer(SERVE, network=True)
    try:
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

        driver, plain, code = [], [], []
        for _ in range(BLOCKS):
            driver += block(lambda: dev.read(0x10))
            plain += block(bare)
            code += unpaused(lambda: dev.read(0x10))
        report("bare sendto + recvfrom", plain, "TmgIp.read(0x10)", driver, code)
        dev.disconnect()
        master.disconnect(force=True)
        base.close()
        bare_sock.close()
    finally:
        child.kill()
        child.wait()


if __name__ == "__main__":
    main()
