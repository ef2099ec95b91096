import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Test-only extension modules (toolkit spikes) live in the build tree.
TESTMODS = Path(os.environ.get("VELMORA_TESTMODS", ROOT / "build" / "wheel" / "testmods"))
if str(TESTMODS) not in sys.path:
    sys.path.insert(0, str(TESTMODS))

# Shared doubles: `from helpers.<name> import ...`.
TESTS = Path(__file__).resolve().parent
if str(TESTS) not in sys.path:
    sys.path.insert(0, str(TESTS))
