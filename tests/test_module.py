"""Loading the four modules: order, optional and required packages, module contents."""

import inspect
import json
import subprocess
import sys
import textwrap
import threading

import prettytable
import pytest
import urllib3

from velmora.base import Pellisk as P

MODULES = ["Pellisk", "_KorrinBase", "_Mavvet", "_Korrin"]

# Put in front of a child's code: hides or breaks packages before anything imports them.
BLOCKER = textwrap.dedent(
    """
    import importlib.abc, sys
    class Blocker(importlib.abc.MetaPathFinder):
        def __init__(self, names, error):
            self.names, self.error = names, error
        def find_spec(self, name, path=None, target=None):
            if name.split('.')[0] in self.names:
                if self.error is None:
                    raise ModuleNotFoundError(f"No module named {name!r}", name=name)
                raise self.error
            return None
    """
)


def run_child(code, blocked=(), error="None"):
    """Runs code in a fresh interpreter; returns the JSON it prints."""
    prologue = BLOCKER + f"sys.meta_path.insert(0, Blocker({list(blocked)!r}, {error}))\n"
    proc = subprocess.run(
        [sys.executable, "-c", prologue + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


class LoadOrderRecorder:
    code = """
        import json, sys
        order = []
        class Recorder:
            def find_spec(self, name, path=None, target=None):
                if not name.startswith('velmora.base.'):
                    return None
                for finder in sys.meta_path[1:]:
                    spec = getattr(finder, 'find_spec', lambda *a: None)(name, path, target)
                    if spec:
                        break
                else:
                    return None
                loader = spec.loader
                done = loader.exec_module
                def exec_module(module):
                    done(module)
                    order.append(name.rsplit('.', 1)[1])
                loader.exec_module = exec_module
                return spec
        sys.meta_path.insert(0, Recorder())
    """


@pytest.mark.parametrize(
    "target, expected",
    [
        ("_Korrin", MODULES),
        ("_Mavvet", MODULES[:3]),
        ("_KorrinBase", MODULES[:2]),
        ("Pellisk", MODULES[:1]),
    ],
)
def test_modules_finish_loading_in_order(target, expected):
    loaded = run_child(
        LoadOrderRecorder.code
        + f"""
        import threading
        before = threading.active_count()
        import velmora.base.{target}
        in_sys = [k.rsplit('.', 1)[1] for k in sys.modules if k.startswith('velmora.base.')]
        print(json.dumps([order, in_sys, threading.active_count() - before]))
        """
    )
    order, in_sys, new_threads = loaded
    assert order == expected
    assert in_sys == expected
    assert new_threads == 0


def test_loads_without_numpy():
    result = run_child(
        """
        import array, json
        from velmora.base import Pellisk
        print(json.dumps([Pellisk.np is None, bool(Pellisk.is_list(array.array('b')))]))
        """,
        blocked=["numpy"],
    )
    assert result == [True, True]


def test_numpy_failing_otherwise_ends_the_load():
    result = run_child(
        """
        import json
        try:
            import velmora.base.Pellisk
        except RuntimeError as e:
            print(json.dumps([str(e), 'velmora.base.Pellisk' in sys.modules]))
        """,
        blocked=["numpy"],
        error="RuntimeError('broken numpy')",
    )
    assert result == ["broken numpy", False]


@pytest.mark.parametrize("package", ["packaging", "prettytable", "urllib3"])
@pytest.mark.parametrize("target", ["Pellisk", "_Korrin"])
def test_required_package_missing_fails_the_load(package, target):
    result = run_child(
        f"""
        import json
        try:
            import velmora.base.{target}
        except ModuleNotFoundError as e:
            left = [k for k in sys.modules if k.startswith('velmora.base.')]
            print(json.dumps([e.name, left]))
        """,
        blocked=[package],
    )
    assert result[0].split(".")[0] == package
    assert result[1] == []


def test_second_import_finds_the_same_module():
    import importlib

    again = importlib.import_module("velmora.base.Pellisk")
    assert again is P and again._http is P._http


def test_http_pool_settings():
    pool = P._http
    assert isinstance(pool, urllib3.PoolManager)
    kw = pool.connection_pool_kw
    assert kw["timeout"] == 10.0
    retries = kw["retries"]
    assert (retries.connect, retries.read, retries.status, retries.redirect) == (0, 0, 0, 3)


IMPORT_NAMES = ["deque", "time", "datetime", "re", "hashlib", "threading", "array", "traceback",
                "sys", "json", "copy", "importlib", "packaging", "np", "prettytable", "urllib3"]
RAISES = "\n\nRaises:\n    RequestException: if status is not 200"
# (name, signature, docstring) in binding order
FUNCTIONS = [
    ("checkModuleVersion", "(mod, minVersion)", "Check module version"),
    ("equals", "(obj1, obj2)", "Equals."),
    ("notequals", "(obj1, obj2)", "Not equals."),
    ("toHex", "(arr, pre='0x')", "Convert byte array to hex string '0x...'"),
    ("toHexDelim", "(arr, delim='')", "Format bytes into hex format AB.CD.EF"),
    ("undefIfNone", "(obj)", "Returns x if not None, else 'undefined'"),
    ("dict_depth", "(d)", "Get depth of dictionary"),
    ("postUrl", "(url, **kwargs)", "Read URL with Post data" + RAISES),
    ("readUrl", "(url, method='GET', **kwargs)", "Read URL" + RAISES),
    ("postUrlNoException", "(url, **kwargs)", "Read URL with Post data without exception"),
    ("readUrlNoException", "(url, method='GET', **kwargs)", "Read URL without exception"),
    ("format_exception", "(e)", "Return formated traceback"),
    ("is_list", "(obj)", "Is list?"),
    ("is_int_list", "(obj)", "Is list of integers or floats?"),
    ("is_str_list", "(obj)", "Is list of str?"),
    ("is_list_none", "(obj)", "Is list or None?"),
    ("matlabConvert", "(args)", "Convert Float to Int arguments for Matlab"),
    ("isMatlabNaming", "(recordFieldNaming)",
     "Check record field naming setup and return if is Matlab naming"),
    ("find_line_data", "(lines, name, addLines, prefix, suffix, maxLines=3)",
     "Find data in string line."),
    ("filesha256", "(filename, blockSize=1048576)", "Get sha256 of file."),
    ("getRootNamespace", "(element)", "Get name space of a root node"),
    ("getRootSchema", "(element)", "Get schema of a root node"),
    ("getModuleVersions", "(modules)", "Get module versions"),
    ("parseMseqCapability", "(mSeqCap, pdIn, pdOut)", None),  # docstring: see test_mseq
    ("dictRename", "(adict, old, new)", "Rename matching dict keys"),
    ("dictRenameCapitals", "(adict)", 'Rename "abcdEfgHij" to "Abcd Efg Hij"'),
    ("dictReplace", "(adict, old, new, strip=None)", "Rename dict key sub strings"),
    ("_convertToAscii", "(aName)", "Convert UTF8 to ASCII, i.e. replace \u00f6 with oe ..."),
    ("_dictMatlabReplace", "(aDict, index=False, dot=False)", "Dict field Matlab style replacing"),
    ("_convertMatlabFieldName", "(aName, subIdx=None, index=False, dot=False)",
     "Convert field name to Matlab style"),
]
CLASSES = [
    ("DeviceStatus", ()), ("IoddDev", ()), ("IoddEvent", ()), ("_IoddVarAccess", ()),
    ("_IoddSysAccess", ()), ("AccessLocks", ()), ("DeviceContent", ()), ("MasterCommands", ()),
    ("RepeatTimer", (threading.Timer,)), ("ProcessDataStreamTable", (prettytable.PrettyTable,)),
    ("Stat", ()), ("StatMs", ("Stat",)), ("StatSec", ("Stat",)), ("StatMerge", ("Stat",)),
    ("BaseStatistics", ()), ("Statistics", ("BaseStatistics",)),
    ("MasterStatistics", ("BaseStatistics",)), ("DevStatistics", ("BaseStatistics",)),
    ("ConnStatistics", ("BaseStatistics",)), ("DriverOptions", (dict,)),
    ("CommonDriverManager", ()), ("Logger", ()), ("ErrorHandler", ()),
]


def test_module_binds_its_names_in_order():
    names = [n for n in vars(P) if not n.startswith("__")]
    exceptions = [n for n in names if isinstance(getattr(P, n), type)
                  and issubclass(getattr(P, n), BaseException)]
    assert len(exceptions) == 33
    functions = [name for name, _, _ in FUNCTIONS]
    expected = IMPORT_NAMES + ["_http"] + functions + [c for c, _ in CLASSES] + exceptions
    assert names == expected
    assert names[-33:] == exceptions


@pytest.mark.parametrize("name, bases", CLASSES)
def test_classes_and_bases(name, bases):
    cls = getattr(P, name)
    expected = tuple(getattr(P, b) if isinstance(b, str) else b for b in bases) or (object,)
    assert cls.__bases__ == expected
    assert (cls.__module__, cls.__qualname__) == ("velmora.base.Pellisk", name)


@pytest.mark.parametrize("name, signature, doc", FUNCTIONS)
def test_function_definitions(name, signature, doc):
    fn = getattr(P, name)
    assert (fn.__module__, fn.__qualname__, fn.__name__) == ("velmora.base.Pellisk", name, name)
    if doc is not None:
        assert fn.__doc__ == doc
    sig = inspect.signature(fn)
    assert str(sig) == signature
    # arguments by position or by name
    assert {p.kind for p in sig.parameters.values()} <= {
        inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.VAR_KEYWORD}


def test_value_type_docstrings():
    assert P.IoddDev.__doc__.endswith("to connect to that device .")
    assert "\n.. hint::\n    Can be accessed by index" in P.IoddEvent.__doc__
    assert P.IoddEvent.__doc__.endswith("\n\n.. versionadded:: 1.5.0")
    assert P.MasterCommands.__doc__.splitlines()[0] == "Base master commands."
    assert P.ProcessDataStreamTable.__doc__.splitlines()[-1].startswith(".. _prettytable: ")


def test_registry_iodd_exists_from_load():
    assert P.CommonDriverManager.iodd is None
