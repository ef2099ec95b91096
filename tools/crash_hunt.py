#!/usr/bin/env python3
"""Crash hunt: every public callable of the four modules called with hostile values.

    python tools/crash_hunt.py [--seconds 60] [--seed N] [--jobs 4] [--batch 40]
    python tools/crash_hunt.py --call 'P.Statistics._clearStat(H.self_dict())'
    python tools/crash_hunt.py --seed N --replay 17          # batch 17 of seed N again
    python tools/crash_hunt.py --list                        # the callables

Targets: the module functions, and per class made by the modules (nested ones too) its
constructor and every member of its own: methods (on an instance of the class or of a
subclass, on one made without __init__, or on a hostile value in place of self), static
and class methods, properties (read, written, deleted). Coroutines a call returns are
run on a loop of the child, or driven by hand (send, throw, close) with hostile values.
Each call gives a hostile value (H in the child: self-containing and 100,000-deep
containers, objects whose every special method raises or empties the container they are
in, lying subclasses of str, int, dict and list, texts no codec takes, NaN, huge numbers,
...), a plain value fitting the parameter's name or an instance of a class of the modules
to each parameter; some calls first replace one entry of an instance's (or class's) state
with a value of another kind (the report names it), some only that with plain arguments.
Parameters that give a time get no huge value (a wait the caller asked for is no hang).
Instances are made once per batch with plain arguments and short time-outs (the IP
families find a host interface on 127.0.0.2), else without __init__.

Batches of calls run in child interpreters under PYTHONMALLOC=debug (faulthandler on,
time.sleep cut to 10 ms, Bluetooth LE stood in for by an adapter that is off, memory
capped), each in a network namespace of its own with only loopback (unshare -n) where the
machine allows; without one the hunt refuses unless --allow-network. Finding: a crash
(the signal), a call that runs past --call-limit seconds (hang), a SystemError raised or
chained, an "Exception ignored" (sys.unraisablehook, or the text on stderr), or a crash or
hang while the interpreter ends. A finding is run again alone, and, when it needs the
calls before it, with as few of them as still show it; it is printed with the code that
shows it and the command that runs that code again. Exit status 1 with findings.

Batch i of a seed takes the next callables of one shuffled order of all of them, so the
first batches cover every callable once, and makes its values from the seed and i alone:
--seed N --replay i runs it again.
"""

import argparse
import collections
import concurrent.futures
import inspect
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

MODULES = {"P": "velmora.base.Pellisk", "KB": "velmora.base._KorrinBase",
           "S": "velmora.base._Mavvet", "K": "velmora.base._Korrin"}

# ----------------------------------------------------------------- hostile values
#
# Each is made fresh for each use: H.<name>() in the code of a call.

HOSTILE = [
    "none", "true", "zero", "minus", "big", "huge", "nan", "inf", "float",
    "empty_str", "text", "surrogate", "nul_text", "long_text", "lying_str",
    "empty_bytes", "bytes", "bytearray", "memoryview",
    "empty_list", "list", "self_list", "deep_list", "clearing_list", "lying_list",
    "empty_tuple", "tuple", "deep_tuple", "self_tuple_list",
    "empty_dict", "dict", "self_dict", "deep_dict", "clearing_dict", "lying_dict",
    "none_dict", "set", "object", "evil", "clearing", "lying_int", "callable",
    "raising_callable", "hostile_callable", "type", "exception", "module", "coroutine",
]
# For parameters that give a time: nothing that waits long when obeyed.
TIME_HOSTILE = [v for v in HOSTILE if v not in ("big", "huge", "inf")]
TIME_WORDS = re.compile(r"time|delay|interval|period|secs|sleep|wait|retr|repeat|count|"
                        r"num|size|len|duration", re.I)

# Plain values by parameter name (the first pattern that matches), to reach past the
# first checks of a body.
PLAIN = [
    (r"^(ports)$", ["[1]", "[0, 1]", "[]"]),
    (r"port", ["1", "0", "-1", "2"]),
    (r"addr|address|ip|host|target", ['"127.0.0.1"', '"127.0.0.2"', '"AA:BB:CC:DD:EE:FF"']),
    (r"subindex", ["0", "1"]),
    (r"index", ["16", "0", "24"]),
    (r"time|delay|interval|period|secs", ["0.01", "0", "-1"]),
    (r"data|value|bytes|blob", ['b"\\x01"', 'b""', "1", "[1, 2]"]),
    (r"options|opts|kwargs|config", ["{}", "None", '{"general": {}}']),
    (r"name|text|prefix|mode|fmt|format|key|path|file|url", ['"x"', '""', '"general"']),
    (r"connect|force|check|lock|log|do|is|use|keep|enable", ["False", "True"]),
    (r"", ["None", "0", "1", '""', "[]", "{}"]),
]

# Where a parameter of this name takes an instance of the modules, the instance to give.
RELATED = [
    (r"^(master|masterDrv|drv|mdrv|masterdrv)$", "master"),
    (r"^(baseDrv|base|basedrv|driver)$", "base"),
    (r"stat", "P.Statistics"),
    (r"logger", "P.Logger"),
    (r"iodd|halvex|hvx", "iodd"),
    (r"drvev|event", "KB.DrvEvent"),
]


# Callables that by design run until something else stops them (a timer's loop, the
# shared event loop's thread body): called here they would only wait.
ENDLESS = {"P.RepeatTimer.run", "KB.IoddBaseDriver._run_event_loop"}


class Target:
    """One callable: `kind` function, class (its constructor), method, static, classmethod
    or property; `path` its name as the child reaches it (K.TmgIpMasterDriver.read)."""

    def __init__(self, kind, path, params, cls=None, coroutine=False):
        self.kind, self.path, self.params, self.cls = kind, path, params, cls
        self.coroutine = coroutine

    def __repr__(self):
        return f"{self.kind} {self.path}"


def own_classes(module, alias):
    """(path, class) of every class the module makes, nested classes included."""
    seen, out = set(), []

    def walk(obj, path):
        for name, value in sorted(vars(obj).items()):
            if not inspect.isclass(value) or id(value) in seen:
                continue
            if getattr(value, "__module__", None) != module.__name__:
                continue
            seen.add(id(value))
            out.append((f"{path}.{name}", value))
            walk(value, f"{path}.{name}")

    walk(module, alias)
    return out


def params_of(fn):
    try:
        return list(inspect.signature(fn).parameters.values())
    except (TypeError, ValueError):
        return None


def is_toolkit(fn):
    return type(fn).__name__ == "cfunction"


def catalogue():
    """Every target of the four modules, in a stable order."""
    import importlib
    targets = []
    for alias, name in MODULES.items():
        module = importlib.import_module(name)
        for attr, value in sorted(vars(module).items()):
            if is_toolkit(value):
                targets.append(Target("function", f"{alias}.{attr}", params_of(value),
                                      coroutine=inspect.iscoroutinefunction(value)))
        for path, cls in own_classes(module, alias):
            init = params_of(cls)
            if init is not None:
                targets.append(Target("class", path, init, cls=path))
            for attr, value in sorted(vars(cls).items()):
                if isinstance(value, staticmethod) and is_toolkit(value.__func__):
                    targets.append(Target("static", f"{path}.{attr}", params_of(value.__func__),
                                          cls=path,
                                          coroutine=inspect.iscoroutinefunction(value.__func__)))
                elif isinstance(value, classmethod) and is_toolkit(value.__func__):
                    targets.append(Target("classmethod", f"{path}.{attr}",
                                          (params_of(value.__func__) or [None])[1:], cls=path,
                                          coroutine=inspect.iscoroutinefunction(value.__func__)))
                elif isinstance(value, property) and is_toolkit(value.fget):
                    t = Target("property", f"{path}.{attr}", [], cls=path)
                    t.setter, t.deleter = value.fset is not None, value.fdel is not None
                    targets.append(t)
                elif is_toolkit(value):
                    targets.append(Target("method", f"{path}.{attr}", params_of(value), cls=path,
                                          coroutine=inspect.iscoroutinefunction(value)))
    return [t for t in targets if t.path not in ENDLESS]


# ----------------------------------------------------------------- the calls of a batch

def hostile(rng, name):
    pool = TIME_HOSTILE if TIME_WORDS.search(name or "") else HOSTILE
    return f"H.{rng.choice(pool)}()"


def plain(rng, name):
    for pattern, values in PLAIN:
        if re.search(pattern, name or "", re.I):
            return rng.choice(values)
    return "None"


def related(rng, name, instances):
    for pattern, kind in RELATED:
        if re.search(pattern, name or "", re.I):
            return f'I("{kind}")'
    return f'I("{rng.choice(instances)}")'


def value(rng, name, instances):
    r = rng.random()
    if r < 0.5:
        return hostile(rng, name)
    if r < 0.8:
        return plain(rng, name)
    return related(rng, name, instances)


def arguments(rng, params, instances):
    """The argument text of one call of a callable with these parameters."""
    if params is None:
        params = [inspect.Parameter("x", inspect.Parameter.POSITIONAL_OR_KEYWORD)]
    args, kwargs = [], []
    for p in params:
        if p.kind == p.VAR_POSITIONAL:
            args += [value(rng, p.name, instances) for _ in range(rng.choice((0, 0, 1, 2)))]
        elif p.kind == p.VAR_KEYWORD:
            if rng.random() < 0.3:
                kwargs.append(f"hunt={value(rng, 'x', instances)}")
        elif p.default is p.empty or rng.random() < 0.5:
            v = value(rng, p.name, instances)
            if p.kind == p.KEYWORD_ONLY or (kwargs and p.kind != p.POSITIONAL_ONLY):
                kwargs.append(f"{p.name}={v}")
            elif p.kind != p.POSITIONAL_ONLY and rng.random() < 0.2:
                kwargs.append(f"{p.name}={v}")
            else:
                args.append(v)
    r = rng.random()
    if r < 0.03 and args:
        args.pop()                                   # one too few
    elif r < 0.06:
        args.append(hostile(rng, "x"))               # one too many
    return ", ".join(args + kwargs)


def poison(rng, holder):
    """A line that replaces one entry of an object's state (an instance's, or a class's
    given by name); the child picks the entry (the k-th of its names in order) and a value
    of another kind than the one there (MISMATCH)."""
    return f"poison({holder}, {rng.randrange(100000)})"


# What replaces state of each kind: values of other kinds, and the lying and
# self-containing ones of the same kind.
MISMATCH = {
    "dict": ["self_list", "tuple", "zero", "none", "lying_dict", "clearing_dict", "self_dict",
             "evil", "empty_list"],
    "list": ["dict", "self_dict", "tuple", "zero", "none", "clearing_list", "lying_list",
             "self_list", "evil", "empty_tuple"],
    "tuple": ["list", "dict", "empty_tuple", "zero", "none", "self_tuple_list", "text"],
    "str": ["zero", "none", "bytes", "lying_str", "surrogate", "list", "nul_text"],
    "number": ["text", "none", "nan", "big", "lying_int", "list", "dict", "minus"],
    "none": ["zero", "text", "list", "dict", "evil", "clearing", "tuple"],
    "other": ["none", "zero", "text", "dict", "list", "evil", "object", "clearing", "tuple"],
}


def unit(rng, target, instances):
    """The code of one call of target: its lines, the last one the call."""
    lines = []
    kind, path = target.kind, target.path
    params = target.params
    if kind == "function":
        call = f"{path}({arguments(rng, params, instances)})"
    elif kind == "class":
        r = rng.random()
        args = arguments(rng, params, instances)
        if r < 0.15:          # __init__ once more, on an instance made already
            call = f'{path}.__init__(I("{path}"), {args})'.replace(", )", ")")
        else:
            call = f"{path}({args})"
    elif kind in ("static", "classmethod"):
        if rng.random() < 0.1:
            lines.append(poison(rng, f'"{target.cls}"'))
        call = f"{path}({arguments(rng, params, instances)})"
    elif kind == "method" and rng.random() < 0.35:
        # State: one entry of a made instance replaced, the arguments plain.
        this = f'I("{target.cls}", sub={rng.randrange(1000)})'
        lines.append(poison(rng, this))
        rest = ", ".join(plain(rng, p.name) for p in (params or [])[1:]
                         if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)
                         and p.default is p.empty)
        call = f"{path}({this}{', ' + rest if rest else ''})"
    else:
        r = rng.random()
        if r < 0.7:
            this = f'I("{target.cls}", sub={rng.randrange(1000)})'
        elif r < 0.85:
            this = f'U("{target.cls}")'
        else:
            this = hostile(rng, "self")
        if rng.random() < 0.4 and this.startswith("I("):
            lines.append(poison(rng, this))
        elif rng.random() < 0.1:
            lines.append(poison(rng, f'"{target.cls}"'))
        if kind == "property":
            r = rng.random()
            if r < 0.35 and target.setter:
                name = path.rsplit(".", 1)[1]
                call = f"{path}.fset({this}, {value(rng, name, instances)})"
            elif r < 0.45 and target.deleter:
                call = f"{path}.fdel({this})"
            else:
                call = f"{path}.fget({this})"
        else:
            rest = arguments(rng, (params or [None])[1:] if params else None, instances)
            call = f"{path}({this}{', ' + rest if rest else ''})"
    if target.coroutine and rng.random() < 0.3:
        steps = [rng.choice(("send", "throw", "close", "await_send", "await_throw"))
                 for _ in range(rng.randint(1, 3))]
        call = f"steps({call}, {json.dumps(steps)}, {hostile(rng, 'x')})"
    lines.append(call)
    return "\n".join(lines)


def batch_units(seed, number, order, size, instances):
    rng = random.Random(f"{seed}:{number}")
    start = number * size
    return [unit(rng, order[(start + k) % len(order)], instances) for k in range(size)]


# ----------------------------------------------------------------- running a batch

def netns_command():
    """The command prefix that runs a child in a network namespace of its own with only
    loopback, or None where the machine allows none."""
    if shutil.which("unshare") and shutil.which("ip"):
        probe = ["unshare", "-n", "sh", "-c", "ip link set lo up"]
        try:
            if subprocess.run(probe, capture_output=True, timeout=10).returncode == 0:
                return ["unshare", "-n", "sh", "-c", 'ip link set lo up && exec "$@"', "netns"]
        except (OSError, subprocess.SubprocessError):
            pass
    return None


def only_loopback():
    try:
        return set(os.listdir("/sys/class/net")) <= {"lo"}
    except OSError:
        return False


class Outcome:
    """What one run of a child showed: findings (kind, unit index or "exit", text), the
    units it began and ended."""

    def __init__(self):
        self.findings = []
        self.poisons = {}  # unit index -> the state it replaced ("_waitEvents = H.dict()")
        self.ended = set()
        self.begun = -1
        self.stderr = ""


def run_units(units, opts):
    """Runs the units in one child; returns its Outcome."""
    out = Outcome()
    with tempfile.TemporaryDirectory(prefix="crash_hunt_") as work:
        with open(os.path.join(work, "units.json"), "w") as f:
            json.dump(units, f)
        progress = os.path.join(work, "progress")
        open(progress, "w").close()
        err_path = os.path.join(work, "stderr")
        cmd = [sys.executable, os.path.abspath(__file__), "--child", work]
        if opts.netns:
            cmd = opts.netns + cmd
        env = {**os.environ, "PYTHONMALLOC": "debug", "PYTHONFAULTHANDLER": "1",
               "PYTHONDONTWRITEBYTECODE": "1"}
        with open(err_path, "w") as err:
            child = subprocess.Popen(cmd, cwd=work, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=err, env=env,
                                     start_new_session=True)
            records, pos, begun_at = [], 0, time.monotonic()
            hung = None
            while True:
                try:
                    rc = child.wait(0.2)
                    break
                except subprocess.TimeoutExpired:
                    pass
                with open(progress) as f:
                    f.seek(pos)
                    chunk = f.read()
                lines = chunk.split("\n")
                pos += len(chunk) - len(lines[-1])
                for line in lines[:-1]:
                    records.append(json.loads(line))
                    if records[-1]["kind"] in ("begin", "exit"):
                        begun_at = time.monotonic()
                if time.monotonic() - begun_at > opts.call_limit:
                    # SIGABRT first: faulthandler prints where every thread is.
                    hung = True
                    os.killpg(child.pid, signal.SIGABRT)
                    try:
                        child.wait(5)
                    except subprocess.TimeoutExpired:
                        os.killpg(child.pid, signal.SIGKILL)
                        child.wait()
                    rc = None
                    break
            with open(progress) as f:
                f.seek(pos)
                records += [json.loads(line) for line in f.read().split("\n") if line]
        with open(err_path, errors="replace") as f:
            out.stderr = f.read()
    where = None
    for r in records:
        if r["kind"] == "begin":
            where = out.begun = r["i"]
        elif r["kind"] == "end":
            out.ended.add(r["i"])
            where = None
        elif r["kind"] == "exit":
            where = "exit"
        elif r["kind"] == "poison":
            out.poisons[r["i"]] = r["text"]
        elif r["kind"] in ("systemerror", "unraisable"):
            out.findings.append((r["kind"], r["i"], r["text"]))
    last = [line for line in out.stderr.splitlines() if line.strip()][-16:]
    tail = "\n      " + "\n      ".join(last) if last else ""
    if hung:
        out.findings.append(("hang", where, f"still running after {opts.call_limit:g} s" + tail))
    elif rc:
        name = signal.Signals(-rc).name if rc < 0 else f"exit status {rc}"
        out.findings.append(("crash", where, name + tail))
    told = {(k, i) for k, i, _ in out.findings if k == "unraisable"}
    if not told and "Exception ignored" in out.stderr:
        # Printed without the hook (while the interpreter ends, say).
        text = out.stderr[out.stderr.index("Exception ignored"):].splitlines()[0]
        out.findings.append(("unraisable", "exit", text))
    return out


def label(kind, text):
    """The finding's identity: its kind and its text without addresses, numbers and the
    names it quotes."""
    first = text.splitlines()[0] if text else ""
    return kind, re.sub(r"0x[0-9a-f]+|\d+|'[^']*'", "#", first)


def shows(units, kind, text, opts):
    """Whether running `units` shows the finding again."""
    return any(label(k, t) == label(kind, text) for k, _, t in run_units(units, opts).findings)


def reduce(units, at, kind, text, opts, deadline):
    """The fewest units, ending in unit `at` (or all of them for a finding at exit), that
    still show the finding; the batch's own units when none fewer do in time."""
    if not isinstance(at, int):
        tail, head = [], list(units)
    else:
        tail, head = [units[at]], list(units[:at])
    if tail and shows(tail, kind, text, opts):
        return tail
    # Drop chunks of the units before it while the finding stays (halves, then quarters...).
    chunk = max(1, len(head) // 2)
    while head and time.monotonic() < deadline:
        k = 0
        while k < len(head) and time.monotonic() < deadline:
            trial = head[:k] + head[k + chunk:]
            if (trial or tail) and shows(trial + tail, kind, text, opts):
                head = trial
            else:
                k += chunk
        if chunk == 1:
            break
        chunk = max(1, chunk // 2)
    return head + tail


class Hunt:
    def __init__(self, opts, targets):
        self.opts, self.targets = opts, targets
        self.lock = threading.Lock()
        self.found = collections.OrderedDict()   # label -> (kind, target, code, text, batch)
        self.calls = self.batches = 0
        self.started = time.monotonic()
        self.instances = sorted({t.cls for t in targets if t.cls})
        order = list(targets)
        random.Random(opts.seed).shuffle(order)
        self.order = order

    def deadline(self):
        return self.started + self.opts.seconds

    @staticmethod
    def target_of(code):
        """The callable a unit calls: the name its last line begins with."""
        m = re.match(r"(?:steps\()?([\w.]+?)(?:\.f(?:get|set|del))?\(", code.splitlines()[-1])
        return m.group(1) if m else code.splitlines()[-1]

    def batch(self, number):
        units = batch_units(self.opts.seed, number, self.order, self.opts.batch, self.instances)
        out = run_units(units, self.opts)
        with self.lock:
            self.batches += 1
            self.calls += len(out.ended)
        for kind, at, text in out.findings:
            if isinstance(at, int):
                target = self.target_of(units[at])
            else:
                target = "(interpreter exit)" if at == "exit" else "(between calls)"
            key = label(kind, text) + (target,)
            with self.lock:
                if key in self.found:
                    continue
                self.found[key] = None
            grace = max(self.deadline(), time.monotonic()) + self.opts.reduce_seconds
            code = reduce(units, at, kind, text, self.opts, grace)
            if len(code) == 1:
                target = self.target_of(code[0])
            notes = {units[i]: t for i, t in out.poisons.items()}
            with self.lock:
                self.found[key] = (kind, target, code, text, number)
                self.report(kind, target, code, text, number, notes)

    def report(self, kind, target, code, text, number, notes):
        print(f"\n{kind}: {target}: {text}", flush=True)
        shown = [c.replace("\n", "; ") + (f"   # {notes[c]}" if c in notes else "")
                 for c in code]
        if len(code) == 1:
            print("  code:      " + shown[0])
            print("  reproduce: python tools/crash_hunt.py --call "
                  + shell_quote(code[0].replace("\n", "; ")))
        else:
            print(f"  code ({len(code)} calls, batch {number} of seed {self.opts.seed}):")
            for c in shown:
                print("    " + c)
            calls = " ".join("--call " + shell_quote(c.replace("\n", "; ")) for c in code)
            print("  reproduce: python tools/crash_hunt.py " + calls if len(code) <= 8 else
                  f"  reproduce: python tools/crash_hunt.py --seed {self.opts.seed} "
                  f"--replay {number}")
        sys.stdout.flush()

    def run(self):
        numbers = iter(range(self.opts.first, 1 << 30))
        with concurrent.futures.ThreadPoolExecutor(self.opts.jobs) as pool:
            running = set()
            while True:
                while len(running) < self.opts.jobs and time.monotonic() < self.deadline():
                    running.add(pool.submit(self.batch, next(numbers)))
                if not running:
                    break
                done, running = concurrent.futures.wait(
                    running, return_when=concurrent.futures.FIRST_COMPLETED)
                for f in done:
                    f.result()
        covered = min(len(self.order), self.batches * self.opts.batch)
        findings = [f for f in self.found.values() if f]
        print(f"\n{self.batches} batches, {self.calls} calls, {covered} of {len(self.order)} "
              f"callables reached, {len(findings)} finding(s); seed {self.opts.seed}, "
              f"{time.monotonic() - self.started:.0f} s", flush=True)
        return 1 if findings else 0


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


# ----------------------------------------------------------------- the child

def child(work):
    """Runs the units of units.json, noting each begin, end and finding in progress."""
    import asyncio
    import gc
    import resource
    import types

    # Far from the numbers a hostile call may close (open(3) closes descriptor 3 at its end).
    opened = os.open(os.path.join(work, "progress"), os.O_WRONLY | os.O_APPEND)
    fd = os.dup2(opened, 1000)
    os.close(opened)
    current = [None]

    def note(**record):
        os.write(fd, (json.dumps(record) + "\n").encode())

    def text_of(exc):
        try:
            return f"{type(exc).__name__}: {str(exc)[:300]}"
        except BaseException:
            return type(exc).__name__

    def unraisable(u):
        try:
            what = f"{u.err_msg or 'Exception ignored in'}: {object.__repr__(u.object)}"
        except BaseException:
            what = u.err_msg or ""
        note(kind="unraisable", i=current[0],
             text=f"{text_of(u.exc_value) if u.exc_value else u.exc_type} ({what})")

    sys.unraisablehook = unraisable
    limit = 3 << 30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    real_sleep = time.sleep

    def sleep(secs):
        # The drivers' pauses, cut short; the errors of time.sleep kept.
        real_sleep(min(secs, 0.01) if secs == secs else secs)

    time.sleep = sleep

    import importlib
    mods = {alias: importlib.import_module(name) for alias, name in MODULES.items()}
    P, KB = mods["P"], mods["KB"]

    class AdapterOff:
        """Bluetooth LE with the adapter switched off: every scan and connect fails."""

        def __init__(self, *args, **kwargs):
            raise KB.BleakBluetoothNotAvailableError("Bluetooth adapter off (crash hunt)", None)

        @staticmethod
        async def discover(*args, **kwargs):
            raise KB.BleakBluetoothNotAvailableError("Bluetooth adapter off (crash hunt)", None)

    KB.BleakScanner = KB.BleakClient = AdapterOff
    logger = P.Logger(-100)

    class Api:
        """The higher layer's API object as the drivers use it."""
        _logger = logger
        variables = {}

        def _getIndexVar(self, index):
            return None

        def _getErrorText(self, code):
            return "device error"

    P.CommonDriverManager.iodd = Api()

    # The IP families' host interface: a second loopback address (its broadcast stays on
    # loopback), as the tests give one.
    import psutil
    import socket
    address = collections.namedtuple("snicaddr", "family address netmask broadcast ptp")
    psutil.net_if_addrs = lambda: {"lo": [address(socket.AF_INET, "127.0.0.2", "255.0.0.0",
                                                  "127.255.255.255", None)]}

    class Iodd:
        """A device description without variables."""
        pdIn = None
        variables = {}

        def __getattr__(self, name):
            raise AttributeError(name)

    # --------------------------------------------------- hostile values

    class Evil:
        """Every special method raises."""

        def _raise(self, *args, **kwargs):
            raise RuntimeError("hostile")

        __eq__ = __ne__ = __lt__ = __le__ = __gt__ = __ge__ = _raise
        __hash__ = __len__ = __iter__ = __next__ = __bool__ = __index__ = _raise
        __int__ = __float__ = __str__ = __repr__ = __format__ = __bytes__ = _raise
        __getitem__ = __setitem__ = __delitem__ = __contains__ = __call__ = _raise
        __enter__ = __exit__ = __await__ = __fspath__ = __reversed__ = _raise

        def __getattr__(self, name):
            raise RuntimeError("hostile " + name)

    class Clearing:
        """Empties the containers it is in whenever it is looked at, then answers."""

        def __init__(self):
            self.homes = []

        def _clear(self):
            for home in self.homes:
                home.clear()
            gc.collect()

        def __eq__(self, other):
            self._clear()
            return False

        def __hash__(self):
            self._clear()
            return 7

        def __bool__(self):
            self._clear()
            return True

        def __str__(self):
            self._clear()
            return "x"

        __repr__ = __str__

        def __index__(self):
            self._clear()
            return 1

        __int__ = __index__

        def __float__(self):
            self._clear()
            return 1.0

        def __len__(self):
            self._clear()
            return 1

        def __iter__(self):
            self._clear()
            return iter(())

        def __call__(self, *args, **kwargs):
            self._clear()
            return None

        def __getattr__(self, name):
            self._clear()
            raise AttributeError(name)

    class LyingStr(str):
        def lower(self):
            return 5

        upper = replace = strip = split = encode = format = lower

        def __eq__(self, other):
            return NotImplemented

        __hash__ = str.__hash__

    class LyingInt(int):
        def __index__(self):
            return 2 ** 70

        def __eq__(self, other):
            raise RuntimeError("hostile")

        __hash__ = int.__hash__

        def __and__(self, other):
            return "x"

        __rshift__ = __lshift__ = __or__ = __add__ = __sub__ = __and__

    class LyingDict(dict):
        def keys(self):
            return 5

        items = values = keys

        def get(self, *args):
            return self

        def __getitem__(self, key):
            return self

        def __iter__(self):
            return iter([Evil()])

        def __len__(self):
            return 3

    class LyingList(list):
        def __iter__(self):
            return iter([Evil(), self])

        def __len__(self):
            return 1 << 40

        def __getitem__(self, index):
            return self

    def nested(make, depth=100000):
        v = make(None)
        for _ in range(depth):
            v = make(v)
        return v

    def self_list():
        v = []
        v += [v, 1]
        return v

    def self_dict():
        v = {}
        v["self"] = v
        v[1] = "a"
        return v

    def clearing_list():
        c = Clearing()
        v = [c, c, c, 1]
        c.homes.append(v)
        return v

    def clearing_dict():
        c = Clearing()
        v = {c: c, "a": c, 1: c}
        c.homes.append(v)
        return v

    def hostile_callable():
        def f(*args, **kwargs):
            return self_list()
        return f

    def raising_callable():
        def f(*args, **kwargs):
            raise RuntimeError("hostile")
        return f

    async def a_coroutine():
        return self_dict()

    values = {
        "none": lambda: None, "true": lambda: True, "zero": lambda: 0, "minus": lambda: -1,
        "big": lambda: 2 ** 64, "huge": lambda: 10 ** 400, "nan": lambda: float("nan"),
        "inf": lambda: float("inf"), "float": lambda: 1.5,
        "empty_str": lambda: "", "text": lambda: "x", "surrogate": lambda: "\udcff",
        "nul_text": lambda: "a\x00b", "long_text": lambda: "x" * 1000000,
        "lying_str": lambda: LyingStr("general"),
        "empty_bytes": lambda: b"", "bytes": lambda: b"\xff\x00\x01",
        "bytearray": lambda: bytearray(b"\x00\x01"), "memoryview": lambda: memoryview(b"ab"),
        "empty_list": lambda: [], "list": lambda: [1, 2, 3], "self_list": self_list,
        "deep_list": lambda: nested(lambda v: [v]), "clearing_list": clearing_list,
        "lying_list": lambda: LyingList([1]),
        "empty_tuple": lambda: (), "tuple": lambda: (1, 2, 3),
        "deep_tuple": lambda: nested(lambda v: (v,)), "self_tuple_list": lambda: (self_list(),),
        "empty_dict": lambda: {}, "dict": lambda: {"a": 1, 1: "b"}, "self_dict": self_dict,
        "deep_dict": lambda: nested(lambda v: {"a": v}), "clearing_dict": clearing_dict,
        "lying_dict": lambda: LyingDict(a=1), "none_dict": lambda: {None: None},
        "set": lambda: {1, 2}, "object": object, "evil": Evil, "clearing": Clearing,
        "lying_int": lambda: LyingInt(3), "callable": lambda: (lambda *a, **k: None),
        "raising_callable": raising_callable, "hostile_callable": hostile_callable,
        "type": lambda: int, "exception": lambda: ValueError("hostile"),
        "module": lambda: sys, "coroutine": a_coroutine,
    }
    H = types.SimpleNamespace(**values)

    # --------------------------------------------------- instances

    def resolve(path):
        alias, *rest = path.split(".")
        obj = mods[alias]
        for part in rest:
            obj = getattr(obj, part)
        return obj

    classes = {}
    for alias, module in mods.items():
        for path, cls in own_classes(module, alias):
            classes[path] = cls
    made = {}

    def family_path(cls, suffix):
        """The class of the same family with this suffix (TmgIp -> TmgIpMasterDriver)."""
        for klass in cls.__mro__:
            stem = klass.__name__
            for end in ("MasterDriver", "BaseDriver", "CommDriver", "Serial", ""):
                if end and stem.endswith(end):
                    stem = stem[:-len(end)]
                    break
            for cand in (stem + suffix, stem + "Serial" + suffix):
                for path, c in classes.items():
                    if path.rsplit(".", 1)[-1] == cand:
                        return path
        return None

    def argument(cls, p):
        n = p.name
        if n in ("baseDrv", "drv_base"):
            return I(family_path(cls, "BaseDriver") or "KB.IoddBaseDriver")
        if n in ("master", "masterDrv"):
            return I(family_path(cls, "MasterDriver") or "KB.IoddMasterDriver")
        if n in ("iodd",):
            return Iodd()
        if n in ("port",):
            return 1
        if n in ("address", "addr"):
            return "127.0.0.1"
        if n in ("connect",):
            return False
        if n in ("numPorts",):
            return 4
        if n in ("udpPort",):
            return 0
        if n in ("options",):
            # Short waits: a probe against nothing ends within a few seconds.
            return {"timeout": 0.2, "tcpTimeout": 0.2, "httpTimeout": 0.2, "udpTimeout": 0.2,
                    "connectTimeout": 0.2, "discoverTimeout": 0.2, "sendRetries": 1,
                    "receiveRetries": 1, "discoverRetries": 1, "connectRetries": 1,
                    "readRetries": 1}
        if n in ("driverList", "drivers"):
            return list(P.CommonDriverManager.driverlist) if hasattr(
                P.CommonDriverManager, "driverlist") else []
        if n in ("stat",):
            return I("P.Statistics")
        if n in ("interval",):
            return 1.0
        if n in ("function", "callback"):
            return lambda *a, **k: None
        if n in ("logLevel", "code"):
            return 0
        if n in ("fieldNames", "stats"):
            return []
        if n in ("hvx", "halvex", "simdrv"):
            return None
        if p.default is not p.empty:
            return p.default
        return "hunt"

    def build(cls):
        try:
            ps = [p for p in inspect.signature(cls).parameters.values()
                  if p.kind in (p.POSITIONAL_ONLY, p.POSITIONAL_OR_KEYWORD)]
            return cls(*[argument(cls, p) for p in ps])
        except Exception:
            pass
        try:
            return cls()
        except Exception:
            return cls.__new__(cls)

    def I(kind, sub=None):
        """An instance of the class named (of a subclass of it, chosen by sub), made once
        per batch; "master", "base" and "iodd" stand for one of those."""
        if kind == "iodd":
            return Iodd()
        if kind in ("master", "base"):
            suffix = "MasterDriver" if kind == "master" else "BaseDriver"
            kind = sorted(p for p in classes if p.endswith(suffix))[0] if sub is None else \
                sorted(p for p in classes if p.endswith(suffix))[sub % 7]
        cls = resolve(kind)
        if sub is not None:
            family = sorted(p for p, c in classes.items() if issubclass(c, cls))
            kind = family[sub % len(family)]
            cls = classes[kind]
        if kind not in made:
            made[kind] = None
            made[kind] = build(cls)
        return made[kind] if made[kind] is not None else cls.__new__(cls)

    def U(path):
        """An instance made without __init__."""
        cls = resolve(path)
        return cls.__new__(cls)

    poisoned = []

    def kind_of(v):
        if isinstance(v, dict):
            return "dict"
        if isinstance(v, list):
            return "list"
        if isinstance(v, tuple):
            return "tuple"
        if isinstance(v, str):
            return "str"
        if isinstance(v, (int, float)):
            return "number"
        return "none" if v is None else "other"

    def poison(holder, k):
        """holder's k-th entry of state (its names in order) replaced by a value of
        another kind, until the call has run (so that the interpreter ends with the state
        the calls left)."""
        if isinstance(holder, str):
            holder = resolve(holder)
            names = sorted(n for n, v in vars(holder).items()
                           if not n.startswith("__") and not callable(v)
                           and not isinstance(v, (staticmethod, classmethod, property)))
        else:
            names = sorted(getattr(holder, "__dict__", {}))
        if not names:
            return
        name = names[k % len(names)]
        old = getattr(holder, name)
        choices = MISMATCH[kind_of(old)]
        bad = choices[(k // len(names)) % len(choices)]
        note(kind="poison", i=current[0], text=f"{name} = H.{bad}()")
        poisoned.append((holder, name, old))
        setattr(holder, name, values[bad]())

    loop = asyncio.new_event_loop()

    def run_coroutine(coro):
        try:
            loop.run_until_complete(asyncio.wait_for(coro, 5))
        except BaseException as e:
            return e
        return None

    def steps(coro, ops, bad):
        """Drives a coroutine by hand: send, throw, close, and the same on its __await__."""
        if not asyncio.iscoroutine(coro):
            return coro
        it = coro.__await__()
        for op in ops:
            try:
                if op == "send":
                    coro.send(None if bad is None else bad)
                elif op == "throw":
                    coro.throw(bad if isinstance(bad, BaseException) else ValueError(bad))
                elif op == "close":
                    coro.close()
                elif op == "await_send":
                    it.send(None)
                else:
                    it.throw(RuntimeError("hostile"))
            except (StopIteration, Exception) as e:
                check(e)
        return None

    def check(exc):
        """Notes a SystemError anywhere in the chain of exc."""
        seen = set()
        while exc is not None and id(exc) not in seen:
            seen.add(id(exc))
            if isinstance(exc, SystemError):
                note(kind="systemerror", i=current[0], text=text_of(exc))
                return
            exc = exc.__cause__ or exc.__context__

    def give_back(call, scope):
        holder = re.match(r"[\w.]+\.(?:acquire|__enter__)\((I\(.*?\))", call)
        if holder:
            try:
                eval(holder.group(1), scope).release()
            except Exception:
                pass

    scope = {"H": H, "I": I, "U": U, "poison": poison, "steps": steps, **mods}
    with open(os.path.join(work, "units.json")) as f:
        units = json.load(f)
    for i, code in enumerate(units):
        current[0] = i
        note(kind="begin", i=i)
        result = None
        try:
            *setup, call = code.split("\n")
            for line in setup:
                exec(line, scope)
            result = eval(call, scope)
            if re.match(r"[\w.]+\.(acquire|__enter__)\(", call):
                # A lock taken on purpose is given back: a later call waiting for it
                # would only wait.
                give_back(call, scope)
            if asyncio.iscoroutine(result):
                error = run_coroutine(result)
                if error is not None:
                    check(error)
        except (Exception, SystemExit, KeyboardInterrupt, GeneratorExit) as e:
            check(e)
        result = None
        while poisoned:
            holder, name, old = poisoned.pop()
            try:
                setattr(holder, name, old)
            except Exception:
                pass
        gc.collect()
        note(kind="end", i=i)
    current[0] = "exit"
    note(kind="exit")


# ----------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60.0, help="time budget (default 60)")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: new)")
    parser.add_argument("--jobs", type=int, default=min(4, max(1, (os.cpu_count() or 2) // 2)),
                        help="children at once")
    parser.add_argument("--batch", type=int, default=40, help="calls per child (default 40)")
    parser.add_argument("--first", type=int, default=0, help="number of the first batch")
    parser.add_argument("--call-limit", type=float, default=20.0,
                        help="seconds one call may take before it counts as a hang")
    parser.add_argument("--reduce-seconds", type=float, default=60.0,
                        help="time past the budget for reducing a finding (default 60)")
    parser.add_argument("--only", default=None, help="regular expression of callables to call")
    parser.add_argument("--call", action="append", default=None,
                        help="run this code (the lines of one call; given again, the next)")
    parser.add_argument("--replay", type=int, default=None, help="run this batch of --seed")
    parser.add_argument("--list", action="store_true", help="print the callables and end")
    parser.add_argument("--allow-network", action="store_true",
                        help="run without a network namespace of loopback only")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.child:
        child(opts.child)
        return 0
    targets = catalogue()
    if opts.only:
        targets = [t for t in targets if re.search(opts.only, t.path)]
    if opts.list:
        for t in targets:
            print(t)
        return 0
    opts.netns = netns_command()
    if not opts.netns and not only_loopback() and not opts.allow_network:
        print("crash_hunt: no network namespace of loopback only (unshare -n needs root); "
              "--allow-network runs on the machine's network", file=sys.stderr)
        return 2
    if opts.seed is None:
        opts.seed = random.randrange(1 << 32)
    if opts.call or opts.replay is not None:
        if opts.call:
            units = [c.replace("; ", "\n") for c in opts.call]
        else:
            hunt = Hunt(opts, targets)
            units = batch_units(opts.seed, opts.replay, hunt.order, opts.batch, hunt.instances)
        out = run_units(units, opts)
        for i, code in enumerate(units):
            state = "ended" if i in out.ended else "began" if i == out.begun else "not run"
            note = f"   # {out.poisons[i]}" if i in out.poisons else ""
            print(f"[{i}] {state}: {code.replace(chr(10), '; ')}{note}")
        for kind, at, text in out.findings:
            print(f"{kind} at [{at}]: {text}")
        if not out.findings:
            print("nothing found")
        return 1 if out.findings else 0
    print(f"crash hunt: {len(targets)} callables, seed {opts.seed}, {opts.seconds:g} s, "
          f"{opts.jobs} at once, {'a network namespace each' if opts.netns else 'no namespace'}",
          flush=True)
    return Hunt(opts, targets).run()


if __name__ == "__main__":
    sys.exit(main())
