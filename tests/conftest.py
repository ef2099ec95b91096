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
from helpers import child, fixed_ports, timeouts  # noqa: E402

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


# A property test runs its case some hundred times, a sum of exchanges and of the time-outs its
# cases meet: its time limit is a test's times PROPERTY_LIMIT, which a busy machine does not use
# up, while a case that hangs still fails it.
PROPERTY_LIMIT = 5


def pytest_configure(config):
    # The limits the tests state (a test's own time limit, a child interpreter's) are those of a
    # plain run; a run that gives every test more time than the configured limit (a sanitizer's
    # --timeout) slows them down as much.
    plain = float(config.getini("timeout") or 0)
    run = config.getoption("timeout", None)
    child.SLOWDOWN = run / plain if plain and run and run > plain else 1.0


def pytest_collection_modifyitems(config, items):
    limit = config.getoption("timeout", None) or float(config.getini("timeout") or 0)
    if not limit:
        return
    for item in items:
        own = item.get_closest_marker("timeout")
        if own is not None and own.args and child.SLOWDOWN != 1.0:
            item.add_marker(pytest.mark.timeout(own.args[0] * child.SLOWDOWN), append=False)
        elif own is None and getattr(getattr(item, "obj", None), "is_hypothesis_test", False):
            item.add_marker(pytest.mark.timeout(limit * PROPERTY_LIMIT))
