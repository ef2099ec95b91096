"""What each of the toolkit's shortcuts is worth: every family's benchmark run with all
shortcuts on, with all off (VELMORA_PLAIN_PATHS=1), with every layout shortcut off (the
waits' on) and with each one off alone, twice each, and the ratios each prints side by
side.

Run against a build tree (tools/dev.sh builds build/dev), on a quiet machine (moves of a
few hundredths need one):
    python tools/plain_paths.py                        # every family, every shortcut, two runs
    python tools/plain_paths.py --bench tmg_usb,iq2 --off spare_wakers --runs 1
    python tools/plain_paths.py --installed            # the installed package (after ./test.sh)

Each benchmark is a script of this folder (tools/bench_<name>.py) that prints ratios of a
family's call to its bare exchange ("ratio 1.05"), with the drivers' fixed pauses zeroed
where the script says so; every such line is a row here. A shortcut is off in a run when
VELMORA_PLAIN_PATHS names it (the names: base/toolkit/objects.h, enum Shortcut).

Printed: per benchmark and ratio, the ratios of each run of each setting and their moves
against the run of the same number with every shortcut on; at the end, per shortcut, the
largest move of any family's ratio in each run (with the pauses zeroed where a benchmark
prints both; bench_ip's ratios are the transports', printed only), and "keep" where some
ratio rose by more than 0.03 in every run with the shortcut off (a move up in one run and
down in the other is noise), else "no family's ratio rose by more than 0.03 in every run".
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

BENCHES = ["tmg_usb", "tmg_udp", "ifm_usb", "ifm_ip", "rest_ip", "turck_ip", "iq2",
           "zelvo_udp", "zelvo_ble", "ip"]
SHORTCUTS = ["lock", "socket", "state", "method", "class_value", "module_attr", "clock",
             "deque_append", "spare_wakers"]
# The ones that read a private layout of the interpreter (the rest keep state for the waits).
LAYOUTS = ",".join(s for s in SHORTCUTS if s != "spare_wakers")
NAMES = {"": "all on", "1": "all off (1)", LAYOUTS: "layouts off"}
LIMIT = 0.03
RATIO = re.compile(r"ratio\s+([0-9]+(?:\.[0-9]+)?)")


FIGURE = re.compile(r"(?<![\w.])[-+]?[0-9]+(?:\.[0-9]+)?(?!\w)")


def label_of(line):
    """A line up to its ratio, and what follows it where that names the pause ("(pause
    zeroed)"), its figures written #."""
    head, _, tail = line.partition("ratio")
    label = " ".join(FIGURE.sub("#", head).split()).rstrip(":,(; ")
    tail = RATIO.sub("", "ratio" + tail) if tail else ""
    if "pause" in tail:
        label += " " + " ".join(FIGURE.sub("#", tail).split())
    return label


def ratios(text):
    """(label, ratio) of each line that prints one or more ratios; a line that is only
    its ratio takes the labels of the two lines above it, and a second ratio on a line
    is numbered."""
    rows = []
    lines = text.splitlines()
    for n, line in enumerate(lines):
        found = RATIO.findall(line)
        if not found:
            continue
        label = label_of(line)
        if not label:
            label = " / ".join(label_of(above) for above in lines[max(0, n - 2):n])
        for i, value in enumerate(found):
            rows.append((label if i == 0 else f"{label} [{i + 1}]", float(value)))
    return rows


def judged(bench, label):
    """Whether a ratio counts for the verdict: a family's ratio to its bare exchange, with
    the drivers' fixed pauses zeroed where its benchmark prints one so (the ratio with the
    pauses mostly times sleeps). bench_ip's are not a family's: they are printed only."""
    return bench != "ip" and not ("pause" in label and "zeroed" not in label)


def run(bench, off, env):
    env = dict(env)
    if off:
        env["VELMORA_PLAIN_PATHS"] = off
    else:
        env.pop("VELMORA_PLAIN_PATHS", None)
    script = os.path.join(HERE, f"bench_{bench}.py")
    start = time.monotonic()
    proc = subprocess.run([sys.executable, script], cwd=ROOT, env=env, capture_output=True,
                          text=True)
    spent = time.monotonic() - start
    if proc.returncode != 0:
        tail = (proc.stderr or proc.stdout).strip().splitlines()[-3:]
        print(f"  {bench} ({off or 'all on'}) failed, status {proc.returncode}: "
              + " | ".join(tail), flush=True)
        return None
    print(f"  {bench} ({off or 'all on'}): {spent:.0f} s", flush=True)
    return ratios(proc.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default=",".join(BENCHES),
                        help="benchmarks, comma-separated (default: every family's)")
    parser.add_argument("--off", default=",".join(SHORTCUTS),
                        help="shortcuts to turn off one at a time (default: each)")
    parser.add_argument("--runs", type=int, default=2, help="runs of each setting")
    parser.add_argument("--installed", action="store_true",
                        help="the installed package instead of build/dev")
    args = parser.parse_args()
    benches = [b for b in args.bench.split(",") if b]
    settings = ["", "1", LAYOUTS] + [s for s in args.off.split(",") if s]

    env = dict(os.environ)
    if not args.installed:
        env["PYTHONPATH"] = os.pathsep.join(
            p for p in (os.path.join(ROOT, "build", "dev", "python"), env.get("PYTHONPATH"))
            if p)
        env["VELMORA_TESTMODS"] = os.path.join(ROOT, "build", "dev", "testmods")

    # results[bench][setting] = [rows of run 1, rows of run 2, ...]
    results = {b: {s: [] for s in settings} for b in benches}
    for r in range(args.runs):
        print(f"run {r + 1} of {args.runs}", flush=True)
        for bench in benches:
            for setting in settings:
                results[bench][setting].append(run(bench, setting, env))

    # moves[setting][(bench, label)] = [move of run 1, move of run 2, ...]
    moves = {s: {} for s in settings[1:]}
    print()
    for bench in benches:
        base_runs = results[bench][""]
        labels = []
        for rows in base_runs:
            for label, _ in rows or []:
                if label not in labels:
                    labels.append(label)
        print(f"bench_{bench}")
        for label in labels:
            print(f"  {label}")
            for setting in settings:
                cells, moved = [], []
                for r, rows in enumerate(results[bench][setting]):
                    value = dict(rows or []).get(label)
                    base = dict(base_runs[r] or []).get(label)
                    cells.append(f"{value:5.2f}" if value is not None else "  -  ")
                    if setting and value is not None and base is not None:
                        moved.append(value - base)
                if setting and judged(bench, label):
                    moves[setting][(bench, label)] = moved
                name = NAMES.get(setting, setting)
                print(f"    {name:<14} {' '.join(cells)}   "
                      + " ".join(f"{m:+.2f}" for m in moved))
    print()
    print(f"per setting: the largest move of any family's ratio in each run (limit {LIMIT}; "
          "the ratios with the pauses zeroed where a benchmark prints both, bench_ip printed only)")
    for setting in settings[1:]:
        name = NAMES.get(setting, setting)
        rows = moves[setting]
        largest = []
        for r in range(args.runs):
            found = [(abs(m[r]), m[r], key) for key, m in rows.items() if len(m) > r]
            largest.append(max(found) if found else None)
        text = "  ".join(f"{l[1]:+.2f} ({l[2][0]}: {l[2][1]})" if l else "-" for l in largest)
        # A ratio is a call's time over its bare exchange's: a shortcut is worth keeping
        # where turning it off made some call slower by more than LIMIT in every run.
        slower = [key for key, m in rows.items()
                  if len(m) == args.runs and all(x > LIMIT for x in m)]
        faster = [key for key, m in rows.items()
                  if len(m) == args.runs and all(x < -LIMIT for x in m)]
        if slower:
            verdict = (f"keep: slower without it by more than {LIMIT} in every run: "
                       + ", ".join(f"{b} ({lab})" for b, lab in slower))
        else:
            verdict = f"no family's ratio rose by more than {LIMIT} in every run"
        if faster:
            verdict += ("; faster without it in every run: "
                        + ", ".join(f"{b} ({lab})" for b, lab in faster))
        print(f"  {name:<14} {text}")
        print(f"  {'':<14} -> {verdict}")


if __name__ == "__main__":
    main()
