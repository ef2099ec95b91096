import os
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent

# Test-only extension modules (toolkit spikes) live in the build tree.
TESTMODS = Path(os.environ.get("VELMORA_TESTMODS", ROOT / "build" / "wheel" / "testmods"))
if str(TESTMODS) not in sys.path:
    sys.path.insert(0, str(TESTMODS))

# Shared doubles: `from helpers.<name> import ...`.
TESTS = Path(__file__).resolve().parent
if str(TESTS) not in sys.path:
    sys.path.insert(0, str(TESTS))

# Tests binding fixed ports wait for other test runs on this machine (helpers.fixed_ports).
from helpers import fixed_ports, timeouts  # noqa: E402

fixed_ports.start()


@pytest.fixture(autouse=True)
def _fixed_ports():
    """Lets go of the fixed-port locks the test took, once its fixtures are torn down."""
    yield
    fixed_ports.release()


@pytest.fixture(autouse=True)
def _timeouts(request):
    """The fakes' families get their short time-out in a test marked short_timeout only
    (helpers.timeouts)."""
    with timeouts.chosen(request.node.get_closest_marker("short_timeout") is not None):
        yield
