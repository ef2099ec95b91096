"""A display for the few tests that open real windows.

`virtual_display()` gives the DISPLAY to use: the one already set, or a
private Xvfb server started for the test session (None when neither exists).
"""

import atexit
import os
import shutil
import subprocess
import time

_server = None
_display = None


def virtual_display():
    global _server, _display
    if os.environ.get("DISPLAY"):
        return os.environ["DISPLAY"]
    if _display or not shutil.which("Xvfb"):
        return _display
    read, write = os.pipe()
    # -displayfd: Xvfb picks a free display number and writes it when ready.
    _server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp"],
                               pass_fds=(write,), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        _server.kill()
        return None
    atexit.register(_stop)
    _display = ":" + number
    return _display


def _stop():
    if _server and _server.poll() is None:
        _server.terminate()
        try:
            _server.wait(5)
        except subprocess.TimeoutExpired:
            _server.kill()
