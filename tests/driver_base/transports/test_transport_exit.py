"""A program that ends while daemon threads of its own wait in driver calls (a TCP
exchange, a USB-serial read): the exit hook wakes the waits, a wait that ends while
the interpreter is taken down never aborts the process, and the process ends at once
with its own exit status."""

from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from helpers.child import run_script

TESTS = Path(__file__).resolve().parents[2]
RUNS = 20

# Daemon threads of the program: one waits for a reply that never comes (time-out
# 30 s: the exit hook wakes it), three wait again and again with short time-outs (a
# wait of theirs may end while the interpreter is being taken down; over TCP one of
# them reads through a second master). The main thread ends as soon as they wait.
PROGRAM = """
import os, socket, sys, threading, time
sys.path.insert(0, sys.argv[1])
sys.path.insert(0, os.environ.get("VELMORA_TESTMODS",
                                  os.path.join(sys.argv[1], "..", "build", "wheel", "testmods")))
import pytest
import velmora.base._Korrin
import _tk_spike_wait
from helpers.ip_drivers import FAMILIES, IpFamily, TcpTestMaster, tcp_handler
from helpers.masters import MasterSetting
from helpers.net import TcpMaster, loopback_bind, silent
from helpers.usb import (FAMILY, LineBaseDriver, LineMaster, LinePort, Mode, PortListing,
                         PtyMaster, make_page1)

patch = pytest.MonkeyPatch()
loopback_bind(patch)
MasterSetting(patch, families=FAMILIES + (FAMILY,))
if sys.argv[2] == "tcp":
    peer = TcpMaster(handler=tcp_handler).__enter__()
    base = IpFamily(options={"interfaces": "127.0.0.1"})
    master = TcpTestMaster(base, peer.address, peer.port, {"tcpTimeout": 30})
    master.connect()
    peer.script(silent())
    wait, asked = (lambda: master._tcpWriteRead(b"q")), peer.requests
    sock = master.sock
    # A second master's reads end at once: the TCP read of the driver, retried.
    peer2 = TcpMaster(handler=tcp_handler).__enter__()
    other = TcpTestMaster(base, peer2.address, peer2.port, {"tcpTimeout": 30})
    other.sock = socket.create_connection((peer2.address, peer2.port))
    other.sock.settimeout(0.01)
    shorts = (lambda: _tk_spike_wait.wait_readable(sock, 0.01),
              lambda: other._tcpReadNoLock(1))
else:
    listing = PortListing().install(patch)
    pty = PtyMaster(ports=[LinePort(mode=Mode.OPERATE, params={(0, 0): make_page1()})])
    listing.plug(pty.info())
    base = LineBaseDriver(options={"debugEventTimer": 1})
    master = LineMaster(base, pty.device, {"timeout": 30}, connect=True)
    pty.failing["READ"] = "SILENT"
    pty.requests.clear()
    wait, asked = (lambda: master.read(0, 0)), pty.requests
    handle = master.handle
    shorts = (lambda: _tk_spike_wait.read_some(handle, 1, 0.01),)


def again(short):
    while True:
        try:
            short()
        except Exception:
            pass


threading.Thread(target=wait, name="waiting", daemon=True).start()
for n in range(3):
    threading.Thread(target=again, args=(shorts[n % len(shorts)],), name=f"again {n}",
                     daemon=True).start()
end = time.monotonic() + 10
while not asked and time.monotonic() < end:
    time.sleep(0.005)
time.sleep(0.05)
print("waiting", flush=True)
"""


@pytest.mark.timeout(300)
@pytest.mark.parametrize("transport", ["tcp", "serial"])
def test_exit_with_daemon_threads_in_waits(transport):
    with ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(lambda _: run_script(PROGRAM, TESTS, transport, timeout=60),
                             range(RUNS)))
    for proc in runs:
        assert (proc.returncode, proc.stdout) == (0, "waiting\n"), proc.stderr
        assert "Fatal Python error" not in proc.stderr
        assert "terminate called" not in proc.stderr
