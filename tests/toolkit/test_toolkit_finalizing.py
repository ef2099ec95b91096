"""Name lookups of the toolkit late in the interpreter's finalization: a driver whose finalizer
runs in the last collection, after sys.modules is gone, lets the interpreter end normally."""

import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent("""
    import time, types
    from velmora.base import Pellisk as P
    from velmora.base import _Korrin as K
    from velmora.base import _Mavvet as S
    P.CommonDriverManager.iodd = types.SimpleNamespace(_logger=P.Logger(1))
    base = {make}
    time.keep = lambda: None   # the time module holds these globals: to the last collection
""")


@pytest.mark.parametrize("make", ['S.SimBaseDriver(options={"initMaster": None})',
                                  'K.TmgUsbSerialBaseDriver(options={"debugEventTimer": 1})'])
def test_base_driver_alive_until_the_last_collection(make):
    run = subprocess.run([sys.executable, "-c", SCRIPT.format(make=make)], capture_output=True,
                         text=True, timeout=60)
    assert run.returncode == 0, run.stderr
