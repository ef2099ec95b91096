"""Runs test code in a fresh interpreter, with chosen packages hidden or broken.

    result = run_child('''
        import json
        from velmora.base import _KorrinBase as K
        print(json.dumps(K.BleakScanner is None))
    ''', blocked=["bleak"])

`blocked` names top-level packages that cannot be imported: by default as
missing (ModuleNotFoundError), or raising `error` (the source text of an
exception, e.g. "ImportError('broken')"). The child prints one JSON value,
which is returned; a failing child fails the test with its stderr.
"""

import json
import os
import subprocess
import sys
import textwrap

BLOCKER = textwrap.dedent(
    """
    import importlib.abc, sys
    class Blocker(importlib.abc.MetaPathFinder):
        def __init__(self, names, error):
            self.names, self.error = names, error
        def find_spec(self, name, path=None, target=None):
            if name.split('.')[0] in self.names or name in self.names:
                if self.error is None:
                    raise ModuleNotFoundError(f"No module named {name!r}", name=name)
                raise self.error
            return None
    """
)


def run_child(code, blocked=(), error="None", timeout=60):
    prologue = BLOCKER + f"sys.meta_path.insert(0, Blocker({list(blocked)!r}, {error}))\n"
    proc = subprocess.run(
        [sys.executable, "-c", prologue + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=dict(os.environ),
    )
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)
