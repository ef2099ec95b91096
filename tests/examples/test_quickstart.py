"""The README's quick-start script, taken from the README and run as a user
runs it: from the project folder, in a fresh interpreter."""

import os
import re
import subprocess
import sys
import time
from pathlib import Path

from helpers.timeouts import bound

ROOT = Path(__file__).resolve().parents[2]


def quickstart_script():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    section = readme.split("## Quick start", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) == 1, "the quick start holds one Python script"
    return blocks[0]


def test_quickstart_runs_and_ends_promptly(tmp_path):
    script = tmp_path / "quickstart.py"
    script.write_text(quickstart_script(), encoding="utf-8")
    env = dict(os.environ, TMPDIR=str(tmp_path), PYTHONUNBUFFERED="1")
    proc = subprocess.Popen([sys.executable, str(script)], cwd=ROOT, env=env, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines, last = [], time.monotonic()
    for line in proc.stdout:
        lines.append(line.rstrip("\n"))
        last = time.monotonic()
    stderr = proc.stderr.read()
    assert proc.wait(timeout=bound(30)) == 0, stderr
    ended = time.monotonic() - last
    assert stderr == ""
    out = "\n".join(lines)
    for expected in ("product: Demo level sensor", "setpoint: 500", "setpoint now: 750",
                     "'Level': 42", "event: 0x8c10 Process variable range over-run"):
        assert expected in out, out
    samples, first = re.search(r"stream: (\d+) samples, the first at (\S+)", out).groups()
    assert int(samples) >= 5
    assert re.fullmatch(r"\d\d:\d\d:\d\d\.\d{6}", first)
    assert ended < bound(5), f"the script ended {ended:.1f} s after its last line"
    assert [p.name for p in tmp_path.iterdir()] == ["quickstart.py"]
