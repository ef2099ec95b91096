"""The toolkit's shortcuts turned off in this run (VELMORA_PLAIN_PATHS), as the modules
read it when they loaded: `plain_path("spare_wakers")` tells whether a test may count
on that shortcut (the test module _tk_spike_a asks the toolkit itself)."""

import os


def plain_paths():
    """The names of the shortcuts that are off."""
    try:
        import _tk_spike_a
    except ImportError:
        value = os.environ.get("VELMORA_PLAIN_PATHS", "")
        return ["all"] if value == "1" else [n.strip() for n in value.split(",") if n.strip()]
    return _tk_spike_a.plain_paths()


def plain_path(name):
    off = plain_paths()
    return name in off or "all" in off
