"""How a program using the drivers ends: after an uncaught exception or a
forgotten close(), the process still ends, with nothing lost and no noise."""

from pathlib import Path

import pytest

from helpers.child import run_script
from helpers.timeouts import bound

EXAMPLES = Path(__file__).resolve().parents[3] / "examples"

# A simulated master with a device streaming into a CSV file; the program then
# leaves without closing anything, by an exception or by its end.
PROGRAM = """
import sys, time, types
sys.path.insert(0, sys.argv[2])
import velmora.base._Korrin
from velmora.base import Pellisk, _KorrinBase, _Mavvet
from demo_device import DemoDevice

Pellisk.CommonDriverManager.iodd = types.SimpleNamespace(_logger=Pellisk.Logger(2))
if _KorrinBase.IoddBaseDriver.globalStat is None:
    _KorrinBase.IoddBaseDriver.globalStat = Pellisk.Statistics([_Mavvet.Sim])
base = _Mavvet.SimBaseDriver(options={"eventCheckPeriod": 0.1})
master = base.getMaster(base.discover("sim"), connect=True)
iodd = DemoDevice()
dev = master.createSimDevice(1, iodd)
iodd._simdrv = dev
dev.connect(None, iodd)
dev.setReadProcessData([[40 + n, 97, 21, False] for n in range(12)])
dev.streamProcessDataStart(sys.argv[1], sampleTimeMs=20, iodd=iodd, format="%H:%M:%S.%f")
end = time.monotonic() + 10
while len(master.getStreamTable().rows) < 3 and time.monotonic() < end:
    time.sleep(0.02)
if sys.argv[3] == "raise":
    raise RuntimeError("left without closing")
"""


@pytest.mark.parametrize("leave, code", [("raise", 1), ("end", 0)])
def test_program_left_without_closing_ends_and_keeps_its_stream(tmp_path, leave, code):
    csv = tmp_path / "level.csv"
    proc = run_script(PROGRAM, csv, EXAMPLES, leave, timeout=40)
    assert proc.seconds < bound(30)
    assert proc.returncode == code, proc.stderr
    if leave == "raise":
        assert "Traceback (most recent call last):" in proc.stderr
        assert proc.stderr.rstrip().endswith("RuntimeError: left without closing")
    else:
        assert proc.stderr == ""
    assert "Exception ignored" not in proc.stderr
    lines = csv.read_text(encoding="utf-8").splitlines()
    assert len(lines) >= 4 and "\t" in lines[0]          # the header and every row written
    assert all(line.count("\t") == lines[0].count("\t") for line in lines)
