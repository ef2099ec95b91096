"""The demonstration runs to its end on the simulator and leaves nothing behind."""

import os
import subprocess
import sys
from pathlib import Path

DEMO = Path(__file__).resolve().parents[2] / "examples" / "demo.py"


def test_demo_tour(tmp_path):
    env = dict(os.environ, TMPDIR=str(tmp_path))
    proc = subprocess.run([sys.executable, str(DEMO)], capture_output=True, text=True,
                          timeout=50, env=env)
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout
    for line in ('"sim": Velmora Simulator (Quendra)', "0x0A55, 0x00D3E0",
                 "Velmora UG Demo level sensor (VDS-100)", "01 f4 = 500",
                 "read back through the master           750",
                 "Parameter value out of range (0x8030)",
                 "event 0x8C10 on port 1", "master valid: False"):
        assert line in out, out
    samples = int(out.split("samples received")[1].split()[0])
    assert samples >= 3
    assert proc.stderr == ""
    assert list(tmp_path.iterdir()) == []     # the stream file and its folder are gone
