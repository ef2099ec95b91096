"""Measures the load of the vendor module _Korrin.

1. Declaration cost, side by side in one process: importing _Korrin again (lower modules and
   outside packages already loaded) against executing the compiled code of a Python module
   generated from the loaded _Korrin that declares the same classes, members, signatures,
   defaults and docstrings. Goal: ratio _Korrin / Python at most 1.5.
2. The fresh import of _Korrin in a new interpreter, without matplotlib (target: at most
   0.3 s) and, for comparison, with it when it is installed.

Run against an installed package (after ./test.sh):
    python tools/bench_korrin_import.py
or against the tools/dev.sh build tree:
    PYTHONPATH=build/dev/python python tools/bench_korrin_import.py
"""

import enum
import gc
import importlib
import inspect
import subprocess
import sys
import textwrap
import time

NAME = "velmora.base._Korrin"


# ------------------------------------------------------------- Python twin

def source_of(value):
    """Python source that evaluates to `value` inside the generated module."""
    if isinstance(value, enum.Enum):
        return f"{type(value).__qualname__}.{value.name}"
    if isinstance(value, dict):
        return "{" + ", ".join(f"{source_of(k)}: {source_of(v)}" for k, v in value.items()) + "}"
    if isinstance(value, tuple):
        inner = ", ".join(source_of(v) for v in value)
        return f"({inner},)" if len(value) == 1 else f"({inner})"
    return repr(value)


def parameters(fn):
    out, star = [], False
    for p in inspect.signature(fn).parameters.values():
        if p.kind is p.VAR_POSITIONAL:
            out.append(f"*{p.name}")
            star = True
        elif p.kind is p.VAR_KEYWORD:
            out.append(f"**{p.name}")
        else:
            if p.kind is p.KEYWORD_ONLY and not star:
                out.append("*")
                star = True
            out.append(p.name if p.default is p.empty else f"{p.name}={source_of(p.default)}")
    return ", ".join(out)


def method_source(cls, name, value):
    lines, fn = [], value
    if isinstance(value, staticmethod):
        lines.append("@staticmethod")
        fn = value.__func__
    elif isinstance(value, classmethod):
        lines.append("@classmethod")
        fn = value.__func__
    if hasattr(fn, "__wrapped__"):
        lines.append("@hybrid_method")
        fn = fn.__wrapped__
    if fn.__qualname__ != f"{cls.__qualname__}.{name}":  # a member taken from another class
        owner = fn.__qualname__.rpartition(".")[0]
        return [f"{name} = {owner}.{name}"]
    head = "async def" if inspect.iscoroutinefunction(fn) else "def"
    lines.append(f"{head} {name}({parameters(fn)}):")
    if fn.__doc__:
        lines.append(f"    {fn.__doc__!r}")
    lines.append(f"    raise NotImplementedYet({fn.__qualname__!r})")
    return lines


def base_source(base, outer):
    """A base's name: in the body of `outer`, a class nested there goes by its own name."""
    if outer is not None and base.__qualname__.startswith(outer.__qualname__ + "."):
        return base.__name__
    if base.__module__ == "velmora.base.Pellisk":
        return "Pellisk." + base.__qualname__
    return base.__qualname__


def class_source(cls, outer=None):
    bases = ", ".join(base_source(b, outer) for b in cls.__bases__ if b is not object)
    lines = [f"class {cls.__name__}({bases}):"]
    if cls.__doc__:
        lines.append(f"    {cls.__doc__!r}")
    for name, value in vars(cls).items():
        if name in ("__module__", "__qualname__", "__doc__", "__dict__", "__weakref__"):
            continue
        if issubclass(cls, enum.Enum) and name.startswith("_") and name != "__repr__":
            continue
        if isinstance(value, type):
            lines += ["    " + line for line in class_source(value, cls)]
        elif issubclass(cls, enum.Enum) and isinstance(value, cls):
            lines.append(f"    {name} = {value.value!r}")
        elif callable(value) or isinstance(value, (staticmethod, classmethod)):
            lines += ["    " + line for line in method_source(cls, name, value)]
        elif name == "isduErrorsDef":
            lines.append("    isduErrorsDef = {**CommonMasterDriver._isduErrors['STD'], "
                         "**CommonMasterDriver._isduErrors['IQ2']}")
        else:
            lines.append(f"    {name} = {source_of(value)}")
    return lines


def python_twin(module):
    lower = [n for n, v in vars(module).items()
             if getattr(v, "__module__", None) in (
                 "velmora.base._KorrinBase",) or n == "Pellisk"]
    lines = [
        "from urllib.parse import urlencode",
        "from collections import OrderedDict",
        "from enum import IntEnum",
        "import textwrap, struct, re, socket, asyncio, functools, json, time, datetime, os, io",
        "import platform, base64, packaging.version, pprint, case_insensitive_dict, yaml",
        "import urllib3, serial",
        "try:",
        "    import bleak",
        "except ImportError:",
        "    bleak = None",
        f"from velmora.base._KorrinBase import {', '.join(lower)}",
        "from velmora.base._Mavvet import Sim",
        "NotImplementedYet = Pellisk.NotImplementedYet",
        "def getModuleVersions():",
        "    return Pellisk.getModuleVersions([yaml, case_insensitive_dict])",
    ]
    for value in vars(module).values():
        if isinstance(value, type) and value.__module__ == NAME:
            lines += class_source(value)
    return "\n".join(lines) + "\n"


# ------------------------------------------------------------------ timing

def time_korrin_import(rounds):
    best = float("inf")
    for _ in range(rounds):
        del sys.modules[NAME]
        gc.collect()  # the classes of the module loaded before are garbage now
        start = time.perf_counter()
        importlib.import_module(NAME)
        best = min(best, time.perf_counter() - start)
    return best


def time_korrin_exec(rounds):
    """The module's own definition only: finding and creating the module left out."""
    import importlib.util
    best = float("inf")
    for _ in range(rounds):
        del sys.modules[NAME]
        gc.collect()
        spec = importlib.util.find_spec(NAME)
        module = importlib.util.module_from_spec(spec)
        sys.modules[NAME] = module
        start = time.perf_counter()
        spec.loader.exec_module(module)
        best = min(best, time.perf_counter() - start)
    return best


def time_python_twin(code, rounds):
    best = float("inf")
    for _ in range(rounds):
        namespace = {"__name__": "korrin_twin"}
        gc.collect()
        start = time.perf_counter()
        exec(code, namespace)
        best = min(best, time.perf_counter() - start)
    return best


FRESH = textwrap.dedent("""
    import importlib.abc, sys, time
    class Blocker(importlib.abc.MetaPathFinder):
        def find_spec(self, name, path=None, target=None):
            if name.split('.')[0] in BLOCKED:
                raise ModuleNotFoundError(name, name=name)
    sys.meta_path.insert(0, Blocker())
    start = time.perf_counter()
    import velmora.base._Korrin
    print(time.perf_counter() - start)
""")


def time_fresh_import(blocked, rounds):
    code = f"BLOCKED = {blocked!r}\n" + FRESH
    times = [float(subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                  check=True).stdout) for _ in range(rounds)]
    return min(times)


def main():
    korrin = importlib.import_module(NAME)
    source = python_twin(korrin)
    code = compile(source, "korrin_twin.py", "exec")
    exec(code, {"__name__": "korrin_twin"})  # it must run as it stands

    classes = sum(1 for v in vars(korrin).values()
                  if isinstance(v, type) and v.__module__ == NAME)
    print(f"declarations: {classes} module-level classes, twin source {len(source.splitlines())} "
          "lines")
    rounds = 30
    cpp = time_korrin_import(rounds)
    py = time_python_twin(code, rounds)
    print(f"{'import _Korrin again':28} {cpp * 1e3:8.2f} ms")
    print(f"{'exec of the Python twin':28} {py * 1e3:8.2f} ms")
    print(f"ratio _Korrin / Python: {cpp / py:.2f} (goal <= 1.5)")
    own = time_korrin_exec(rounds)
    print(f"{'definition of _Korrin only':28} {own * 1e3:8.2f} ms (ratio {own / py:.2f})")

    fresh = time_fresh_import(["matplotlib"], 5)
    print(f"fresh import without matplotlib: {fresh:.3f} s (target <= 0.3 s)")
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return
    print(f"fresh import with matplotlib:    {time_fresh_import([], 5):.3f} s")


if __name__ == "__main__":
    main()
