"""Loading _KorrinBase: imports, optional packages, platform flags, module names."""

import importlib
import textwrap

import pytest

from helpers.child import run_child
from velmora.base import _KorrinBase as K

NAMES_BEFORE_CLASSES = [
    "sys", "platform", "IntEnum", "Enum", "deque", "ElementTree", "math", "ctypes", "inspect",
    "types", "socket", "os", "json", "time", "datetime", "threading", "ipaddress", "shutil",
    "tempfile", "csv", "traceback", "warnings", "struct", "queue", "asyncio", "functools",
    "BleakScanner", "BleakClient", "BleakError", "BleakBluetoothNotAvailableError", "isodate",
    "psutil", "bitstring", "urllib3", "getmac", "icmplib", "matplotlib", "plt", "FuncAnimation",
    "Figure", "FuncFormatter", "serial",
    "Pellisk", "IS_DARWIN", "hybrid_method",
]

# Fake plotting modules put into sys.modules of a child: all of them, or all
# but the ones named in `missing`.
FAKE_MATPLOTLIB = """
    import types
    def fake_matplotlib(missing=()):
        parts = {'matplotlib': None, 'matplotlib.pyplot': None,
                 'matplotlib.animation': 'FuncAnimation', 'matplotlib.figure': 'Figure',
                 'matplotlib.ticker': 'FuncFormatter'}
        for name, cls in parts.items():
            if name in missing:
                continue
            mod = types.ModuleType(name)
            if cls:
                setattr(mod, cls, type(cls, (), {}))
            sys.modules[name] = mod
"""

REPORT = """
    import json, warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        from velmora.base import _KorrinBase as K
    def state(name):
        if not hasattr(K, name):
            return 'unbound'
        value = getattr(K, name)
        return None if value is None else 'bound'
    names = ['BleakScanner', 'BleakClient', 'BleakError', 'BleakBluetoothNotAvailableError',
             'matplotlib', 'plt', 'FuncAnimation', 'Figure', 'FuncFormatter', 'serial', 'error']
    print(json.dumps([{n: state(n) for n in names}, [str(w.message) for w in caught]]))
"""


def test_module_names_in_binding_order():
    names = [n for n in vars(K) if not n.startswith("__")]
    before = names[: names.index("hybrid_method") + 1]
    # FuncAnimation, Figure and FuncFormatter come with matplotlib when installed
    expected = [n for n in NAMES_BEFORE_CLASSES if hasattr(K, n)]
    assert before == expected
    assert K.Pellisk is importlib.import_module("velmora.base.Pellisk")
    assert callable(K.hybrid_method) and K.hybrid_method.__module__ == "velmora.base._KorrinBase"


def test_second_import_is_the_same_module_and_registry():
    registry = K.IoddBaseDriver.commonDrivers
    again = importlib.import_module("velmora.base._KorrinBase")
    assert again is K and again.IoddBaseDriver.commonDrivers is registry


def test_loading_starts_nothing():
    result = run_child(
        """
        import json, threading
        before = threading.active_count()
        from velmora.base import _KorrinBase as K
        B = K.IoddBaseDriver
        print(json.dumps([threading.active_count() - before, B._loop is None, B._thread is None,
                          B.globalStat is None, K.DbgThreadingLock._logFile is None]))
        """
    )
    assert result == [0, True, True, True, True]


@pytest.mark.parametrize(
    "setup, blocked, expected, warnings",
    [
        pytest.param(
            "", ["bleak"],
            {"BleakScanner": None, "BleakClient": "unbound", "BleakError": "unbound",
             "BleakBluetoothNotAvailableError": None},
            [], id="without-bleak"),
        pytest.param(
            """
            import types
            bleak, exc = types.ModuleType('bleak'), types.ModuleType('bleak.exc')
            bleak.BleakScanner, bleak.BleakClient, exc.BleakError = object, object, Exception
            bleak.exc = exc
            sys.modules.update({'bleak': bleak, 'bleak.exc': exc})
            """, [],
            {"BleakScanner": "bound", "BleakClient": "bound", "BleakError": "bound",
             "BleakBluetoothNotAvailableError": None},
            [], id="old-bleak"),
        pytest.param(
            "", ["matplotlib"],
            {"matplotlib": None, "plt": None, "FuncAnimation": "unbound", "Figure": "unbound",
             "FuncFormatter": "unbound"},
            [], id="without-matplotlib"),
        pytest.param(
            textwrap.dedent(FAKE_MATPLOTLIB) + "fake_matplotlib()\n", [],
            {"matplotlib": "bound", "plt": "bound", "FuncAnimation": "bound", "Figure": "bound",
             "FuncFormatter": "bound"},
            [], id="with-matplotlib"),
        pytest.param(
            textwrap.dedent(FAKE_MATPLOTLIB) + "fake_matplotlib(missing=['matplotlib.ticker'])\n", [],
            {"matplotlib": None, "plt": None, "FuncAnimation": "bound", "Figure": "bound",
             "FuncFormatter": "unbound"},
            [], id="matplotlib-without-ticker"),
        pytest.param(
            "", ["serial"], {"serial": "unbound"}, [], id="without-pyserial"),
    ],
)
def test_optional_packages(setup, blocked, expected, warnings):
    found, caught = run_child(textwrap.dedent(setup) + textwrap.dedent(REPORT), blocked=blocked)
    assert {k: found[k] for k in expected} == expected
    assert found["error"] == "unbound"
    assert caught == warnings


def test_broken_matplotlib_warns_once():
    found, caught = run_child(REPORT, blocked=["matplotlib"], error="ImportError('libpng missing')")
    assert (found["matplotlib"], found["plt"], found["error"]) == (None, None, "unbound")
    assert caught == ["Failed to import matplotlib: libpng missing"]


def test_other_errors_of_an_optional_package_fail_the_load():
    result = run_child(
        """
        import json
        try:
            import velmora.base._KorrinBase
        except RuntimeError as e:
            print(json.dumps([str(e), 'velmora.base._KorrinBase' in sys.modules]))
        """,
        blocked=["bleak"],
        error="RuntimeError('bleak exploded')",
    )
    assert result == ["bleak exploded", False]


@pytest.mark.parametrize("package", ["isodate", "psutil", "bitstring", "urllib3", "getmac", "icmplib"])
def test_required_package_missing_fails_the_load(package):
    result = run_child(
        """
        import json
        try:
            import velmora.base._KorrinBase
        except ModuleNotFoundError as e:
            print(json.dumps([e.name, 'velmora.base._KorrinBase' in sys.modules]))
        """,
        blocked=[package],
    )
    assert result[0].split(".")[0] == package and result[1] is False


def test_failed_load_runs_the_whole_definition_again():
    result = run_child(
        """
        import json
        try:
            import velmora.base._KorrinBase
        except ModuleNotFoundError:
            pass
        sys.meta_path.pop(0)
        from velmora.base import _KorrinBase as K
        print(json.dumps([K.IoddBaseDriver.__name__, len(K.CommonMasterDriver._masterEvents['IFM'])]))
        """,
        blocked=["psutil"],
    )
    assert result == ["IoddBaseDriver", 42]


@pytest.mark.parametrize(
    "system, coinit, darwin",
    [("Windows", 0, False), ("Darwin", "unset", True), ("Linux", "unset", False)],
)
def test_platform_flags(system, coinit, darwin):
    result = run_child(
        f"""
        import json, platform
        platform.system = lambda: {system!r}
        from velmora.base import _KorrinBase as K
        print(json.dumps([getattr(sys, 'coinit_flags', 'unset'), K.IS_DARWIN]))
        """
    )
    assert result == [coinit, darwin]


def test_pellisk_is_imported_after_the_other_packages():
    result = run_child(
        """
        import json
        order = []
        class Recorder:
            def find_spec(self, name, path=None, target=None):
                order.append(name)
        sys.meta_path.insert(0, Recorder())
        from velmora.base import _KorrinBase
        print(json.dumps(order))
        """
    )
    pellisk = result.index("velmora.base.Pellisk")
    for name in ("bleak", "psutil", "icmplib.ping", "matplotlib", "serial.tools.list_ports"):
        assert result.index(name) < pellisk, name
