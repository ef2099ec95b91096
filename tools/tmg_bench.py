"""What the TMG benchmarks (bench_tmg_usb.py, bench_tmg_udp.py) share: the fake master in a
child process, processor pinning, timed blocks of calls and the report."""

import os
import statistics
import subprocess
import sys
import textwrap
import time

REQUEST = bytes.fromhex("0800020200100000")   # ISDU read of index 0x10, port 0
BLOCK = 500

# The child's model: one port with a device whose index 0x10 reads b"Bench Vendor". The
# child's argument is the tests folder; `network` is set before this runs.
MODEL = textwrap.dedent("""
    import sys
    sys.path.insert(0, sys.argv[1])
    from helpers.tmg import Mode, TmgDevice, TmgModel, TmgPort
    page1 = bytes([0, 0x0A, 0x1E, 0x0B, 0x11, 0x82, 0x81, 1, 0x2C, 0, 1, 2, 0, 0, 0, 0])
    model = TmgModel(ports=[TmgPort(Mode.OPERATE, device=TmgDevice(
        params={(0, 0): page1, (0x10, 0): b"Bench Vendor"}))], network=network)
    model.requests = type("Drop", (), {"append": staticmethod(lambda r: None)})()
""")


def start_peer(serve, network):
    """The child running the model and `serve`; returns it and the first line it prints."""
    tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
    source = f"network = {network}\n" + MODEL + textwrap.dedent(serve)
    child = subprocess.Popen([sys.executable, "-c", source, tests], stdout=subprocess.PIPE,
                             text=True)
    return child, child.stdout.readline().strip()


def pin(child):
    """The child (all its threads) on one processor, this process on two others."""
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
    """The times of BLOCK calls."""
    times = []
    for _ in range(BLOCK):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return times


def unpaused(call):
    """block(call) with time.sleep, the wait hook of the drivers, doing nothing."""
    sleep = time.sleep
    time.sleep = lambda secs: None
    try:
        return block(call)
    finally:
        time.sleep = sleep


def report(bare_name, bare, name, driver, code):
    t_bare, t_drv, t_code = (statistics.median(t) for t in (bare, driver, code))
    rows = [(bare_name, f"{t_bare * 1e6:7.1f} us median of {len(bare)}"),
            (name, f"{t_drv * 1e6:7.1f} us, ratio {t_drv / t_bare:.2f} (with the pause)"),
            (name + ", pause zeroed",
             f"{t_code * 1e6:7.1f} us, ratio {t_code / t_bare:.2f} (target <= 1.1)")]
    width = max(len(label) for label, _ in rows) + 1
    for label, text in rows:
        print(f"{label + ':':<{width}} {text}")
