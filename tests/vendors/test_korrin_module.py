"""Loading _Korrin: imports in order, the optional Bluetooth LE package, the names taken from
the lower modules, the merged ISDU error tables, and the closing steps (driver list, global
statistics, Turck's event table)."""

import importlib
import textwrap
from pathlib import Path

import pytest

from helpers.child import run_child
from velmora.base import Pellisk as P
from velmora.base import _Korrin as K
from velmora.base import _KorrinBase as KB
from velmora.base import _Mavvet as MV

FIRST_TABLE = [
    "urlencode", "OrderedDict", "IntEnum", "textwrap", "struct", "re", "socket", "asyncio",
    "functools", "json", "time", "datetime", "os", "io", "platform", "base64", "packaging",
    "pprint", "case_insensitive_dict", "yaml", "urllib3", "serial", "bleak",
]
LOWER_NAMES = [
    "Pellisk", "DrvEnum", "DrvStrEnum", "MultiDataFunc", "IoddBaseDriver", "UdpBaseDriver",
    "TcpListenerBaseDriver", "EthBaseDriver", "HttpBaseDriver", "SerialBaseDriver", "CommDriver",
    "IpCommDriver", "UsbCommDriver", "CommonMasterDriver", "IoddMasterDriver", "IpMasterDriver",
    "TcpMasterDriver", "UsbSerialMasterDriver", "CommonDrv", "UsbSerial", "Korrin",
    "IoddMasterBridge", "hybrid_method", "BleBaseDriver", "BleMasterDriver",
]
CLASSES = [
    "TmgMasterDriver", "TmgCommDriver", "TmgIpCommDriver", "TmgIpBaseDriver", "TmgIpMasterDriver",
    "BalluffMasterDriver", "TmgIp",
    "RestCommDriver", "RestBaseDriver", "RestIpCommDriver", "RestIpBaseDriver", "RestMasterDriver",
    "RestIpMasterDriver", "RestIp",
    "IfmCommDriver", "IfmBaseDriver", "IfmIpCommDriver", "IfmIpBaseDriver",
    "IfmMasterDriver", "IfmIpMasterDriver", "IfmIp",
    "TmgUsbSerialBaseDriver", "TmgUsbCommDriver", "TmgUsbSerialMasterDriver", "TmgUsbSerial",
    "IfmUsbSerialBaseDriver", "IfmUsbCommDriver", "IfmUsbSerialMasterDriver", "IfmUsbSerial",
    "TurckIpBaseDriver", "TurckIpMasterDriver", "TurckIp",
    "Iq2CommDriver", "Iq2BaseDriver", "Iq2IpCommDriver", "Iq2IpBaseDriver", "Iq2MasterDriver",
    "Iq2IpMasterDriver", "Iq2Ip", "Iq2UsbSerialBaseDriver", "Iq2UsbCommDriver",
    "Iq2UsbSerialMasterDriver", "Iq2UsbSerial",
    "ZelvoBaseDriver", "ZelvoIpCommDriver", "ZelvoIpBaseDriver", "ZelvoMasterDriver",
    "ZelvoIpMasterDriver", "ZelvoIp", "ZelvoBleBaseDriver", "ZelvoBleMasterDriver", "ZelvoBle",
]
DRIVERS = [
    ("Sim", "Sim"), ("TmgUsbSerial", "TMG-USB"), ("IfmUsbSerial", "ifm-USB"),
    ("Iq2UsbSerial", "IQ2-USB"), ("TmgIp", "VAV-OD"), ("IfmIp", "ifm-IP"),
    ("TurckIp", "Turck-IP"), ("RestIp", "REST-IP"), ("Iq2Ip", "IQ2-IP"), ("ZelvoIp", "zelvo-IP"),
    ("ZelvoBle", "zelvo-BLE"),
]

# A child's import of _Korrin reported as JSON: the error's type and text, or what loaded.
IMPORT = """
    import json, sys
    def load():
        try:
            from velmora.base import _Korrin as K
        except BaseException as e:
            return {'error': type(e).__name__, 'text': str(e),
                    'name': getattr(e, 'name', None), 'left': 'velmora.base._Korrin' in sys.modules}
        return {'error': None, 'bleak': K.bleak is None and 'None' or K.bleak.__name__,
                'drivers': [d.__name__ for d in K.driverlist]}
"""


def load_in_child(code="print(json.dumps(load()))", **kwargs):
    """Runs `code` after IMPORT in a fresh interpreter; `load()` imports _Korrin."""
    return run_child(textwrap.dedent(IMPORT) + textwrap.dedent(code), **kwargs)


def test_module_names_in_binding_order_and_nothing_else():
    names = [n for n in vars(K) if not (n.startswith("__") and n.endswith("__"))]
    assert names == FIRST_TABLE + LOWER_NAMES + ["Sim", "getModuleVersions"] + CLASSES + [
        "driverlist"]
    assert K.__name__ == "velmora.base._Korrin"


def test_lower_objects_are_the_lower_modules_own():
    assert all(getattr(K, n) is getattr(KB, n) for n in LOWER_NAMES)
    assert K.Pellisk is P is KB.Pellisk and K.Sim is MV.Sim
    import collections
    import enum
    import urllib.parse
    assert (K.urlencode, K.OrderedDict, K.IntEnum) == (
        urllib.parse.urlencode, collections.OrderedDict, enum.IntEnum)
    assert K.packaging is importlib.import_module("packaging")
    assert hasattr(K.packaging, "version")


def test_fresh_import_order():
    # every module of the first table that loads now is requested before _KorrinBase,
    # and _KorrinBase before _Mavvet
    order = run_child("""
        import json, sys
        asked = []
        class Log:
            def find_spec(self, name, path=None, target=None):
                asked.append(name)
        sys.meta_path.insert(0, Log())
        from velmora.base import _Korrin
        print(json.dumps(asked))
    """)
    base = order.index("velmora.base._KorrinBase")
    assert base < order.index("velmora.base._Mavvet")
    first = {"textwrap", "pprint", "case_insensitive_dict", "yaml", "urllib3", "serial",
             "packaging", "packaging.version", "base64", "socket", "asyncio", "datetime", "json",
             "struct", "urllib.parse", "platform", "bleak"}
    seen = [n for n in order[:base] if n in first]
    assert [n for n in order[base:] if n in first] == []
    assert {"yaml", "case_insensitive_dict", "serial", "packaging.version"} <= set(seen)


def test_second_import_is_the_same_module():
    assert importlib.import_module("velmora.base._Korrin") is K


@pytest.mark.parametrize("blocked, error", [
    (["bleak"], "None"),
    (["bleak"], "ImportError('bleak is broken')"),
])
def test_loads_without_bluetooth(blocked, error):
    result = load_in_child(blocked=blocked, error=error)
    assert result["error"] is None and result["bleak"] == "None"
    assert result["drivers"][-1] == "ZelvoBle" and len(result["drivers"]) == 11


def test_other_failures_of_bluetooth_abort_loading():
    result = load_in_child(blocked=["bleak"],
                       error="RuntimeError('no adapter')")
    assert (result["error"], result["text"], result["left"]) == (
        "RuntimeError", "no adapter", False)


@pytest.mark.parametrize("package", ["serial", "yaml", "urllib3", "packaging",
                                     "case_insensitive_dict"])
def test_required_package_missing(package):
    result = load_in_child(blocked=[package])
    assert (result["error"], result["name"], result["left"]) == (
        "ModuleNotFoundError", package, False)


@pytest.mark.parametrize("module, name", [("_KorrinBase", "UsbSerial"), ("_KorrinBase", "Pellisk"),
                                          ("_Mavvet", "Sim")])
def test_missing_lower_name(module, name):
    result = load_in_child(f"""
        import velmora.base.{module} as lower
        del lower.{name}
        print(json.dumps(load()))
    """)
    assert result["error"] == "ImportError" and result["left"] is False
    assert result["text"].startswith(f"cannot import name '{name}' from 'velmora.base.{module}'")


@pytest.mark.parametrize("change, error", [
    ("del errors['IQ2']", "KeyError"),
    ("errors.pop('STD')", "KeyError"),
    ("errors['IQ2'] = 5", "TypeError"),
    ("errors['STD'] = [(1, 2)]", "TypeError"),
])
def test_isdu_error_tables_must_be_there_as_mappings(change, error):
    result = load_in_child(f"""
        from velmora.base import _KorrinBase as KB
        errors = KB.CommonMasterDriver._isduErrors
        {change}
        print(json.dumps(load()))
    """)
    assert (result["error"], result["left"]) == (error, False)


def test_merged_isdu_tables_take_the_tables_as_loading_finds_them():
    added, late = run_child("""
        import json
        from velmora.base import _KorrinBase as KB
        errors = KB.CommonMasterDriver._isduErrors
        errors['STD'][0x1234] = {'name': 'extended'}
        errors['IQ2'][0x1100] = {'name': 'replaced'}
        from velmora.base import _Korrin as K
        errors['STD'][0x4321] = {'name': 'late'}
        tables = [K.Iq2MasterDriver.isduErrorsDef, K.ZelvoMasterDriver.isduErrorsDef]
        print(json.dumps([[t[0x1234]['name'] + t[0x1100]['name'] for t in tables],
                          [0x4321 in t for t in tables]]))
    """)
    assert added == ["extendedreplaced"] * 2 and late == [False, False]


# ------------------------------------------------------------------------ tail


def test_driver_list_and_global_statistics():
    assert [d.__name__ for d in K.driverlist] == [n for n, _ in DRIVERS]
    assert [d.driverName() for d in K.driverlist] == [name for _, name in DRIVERS]
    assert K.driverlist[0] is MV.Sim
    stat = KB.IoddBaseDriver.globalStat
    assert isinstance(stat, P.Statistics) and stat._driverNames == [n for _, n in DRIVERS]
    assert "globalStat" not in vars(K.TmgIpBaseDriver)
    assert all(c.globalStat is stat for c in (K.TmgIpBaseDriver, K.ZelvoBleBaseDriver,
                                              KB.IoddBaseDriver))


def test_event_tables_after_loading():
    tables = run_child("""
        import json
        from velmora.base import _KorrinBase as KB
        events = KB.CommonMasterDriver._masterEvents
        before = {k: list(v) for k, v in events.items()}
        from velmora.base import _Korrin as K
        after = {k: list(v) for k, v in events.items()}
        own = K.TurckIpMasterDriver._masterEventsOwn
        print(json.dumps([before, after, list(own[0]), len(own[1]),
                          own[0][16] == events['TMG'][16]]))
    """)
    before, after, turck, masked, same16 = tables
    assert before == after and len(after["TMG"]) == 28
    assert 0xFF21 not in after["TMG"] and 0xFF21 not in after["IFM"]
    assert len(turck) == 40 and turck[12:] == after["TMG"] and turck[:12][0] == 0xFFE1
    assert masked == 2 and same16


def test_a_failing_driver_name_aborts_loading_after_the_list():
    result = load_in_child("""
        from velmora.base import _KorrinBase as KB, _Mavvet as MV
        seen = {}
        def failing(cls):
            module = sys.modules['velmora.base._Korrin']
            seen['list'] = [d.__name__ for d in module.driverlist][:2]
            raise RuntimeError('no name')
        MV.Sim.driverName = classmethod(failing)
        tmg = dict(KB.CommonMasterDriver._masterEvents['TMG'])
        result = load()
        result.update(seen=seen, stat=KB.IoddBaseDriver.globalStat is None,
                      tmg=tmg == KB.CommonMasterDriver._masterEvents['TMG'])
        print(json.dumps(result))
    """)
    assert (result["error"], result["text"], result["left"]) == ("RuntimeError", "no name", False)
    assert result["seen"] == {"list": ["Sim", "TmgUsbSerial"]}
    assert result["stat"] and result["tmg"]


def test_a_missing_tmg_table_aborts_loading_after_the_statistics():
    result = load_in_child("""
        from velmora.base import _KorrinBase as KB
        del KB.CommonMasterDriver._masterEvents['TMG']
        result = load()
        result['stat'] = type(KB.IoddBaseDriver.globalStat).__name__
        print(json.dumps(result))
    """)
    assert (result["error"], result["left"], result["stat"]) == ("KeyError", False, "Statistics")


# ------------------------------------------------------------------- shipped data


def test_api_description_and_licence_lie_beside_the_module():
    here = Path(K.__file__).parent
    source = Path(__file__).resolve().parents[2] / "base" / "vendor_drivers" / "data"
    for name in ("JSON_for_IO-Link.yaml", "JSON_for_IO-Link.LICENSE"):
        assert (here / name).read_bytes() == (source / name).read_bytes()
    assert b"Apache License" in (here / "JSON_for_IO-Link.LICENSE").read_bytes()
    assert (here / "JSON_for_IO-Link.yaml").read_bytes().startswith(b"openapi")


def test_loading_reads_no_file_and_starts_nothing():
    result = run_child("""
        import builtins, io, json, threading
        opened = []
        real_open, real_io_open = builtins.open, io.open
        def spy(file, *a, **k):
            opened.append(str(file))
            return real_open(file, *a, **k)
        builtins.open = io.open = spy
        before = threading.active_count()
        from velmora.base import _Korrin as K
        builtins.open, io.open = real_open, real_io_open
        print(json.dumps([[f for f in opened if 'JSON_for_IO-Link' in f],
                          threading.active_count() - before, K.RestCommDriver._tree is None]))
    """)
    assert result == [[], 0, True]
