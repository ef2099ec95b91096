#!/usr/bin/env python3
"""One spelling for the C++ tree; a rewrite that can be run again at any time.

Rewrites, in the C++ files git knows (*.cpp, *.h, *.inc under base/ and tests/),
in code only (comments and string literals are left alone, except that the
namespace renames also reach comments):

1. An interned name spelled tk::name<"x">() (also velmora::tk::name<...>() and,
   inside the toolkit, name<...>()) becomes "x"_n, where the literal is visible:
   inside namespace velmora (objects.h puts tk::literals there) or in a scope
   with a using-directive for velmora or its literals. Left as they are: the
   name without its call (tk::name<"x"> as a function pointer), a name whose
   template argument is no string literal (name<L>() in templates), a name in a
   preprocessor directive, and a name where the literal is not visible.
2. A Pellisk exception is raised one way, tk::raise_pellisk<"X">(args...):
   tk::raise(tk::pellisk<"X">(), args...), tk::raise(tk::pellisk("X"), args...)
   and, in Pellisk's own sources, tk::raise(attr<"X">(), args...) are rewritten
   to it, and so is tk::raise(helper(), args...) where a file's own helper
   returns the class (py::object helper() { return tk::pellisk("X"); }). A
   class held in a variable is left to tk::raise.
3. Namespace names of one or two letters get names that say what they hold
   (see RENAMES): declarations, using-directives, aliases and qualified uses.

  tools/one_spelling.py            rewrite the tree in place, print the counts
  tools/one_spelling.py --check    change nothing; fail when a rewrite is due
Run tools/format.sh afterwards (the rewrites shorten lines).
"""

import argparse
import bisect
import re
import subprocess
import sys
from collections import Counter, defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# name -> (new name, path prefixes where the rename applies)
RENAMES = {
    "tc": ("turckutil", ("base/vendor_drivers/", "tests/")),  # Turck helpers of _Korrin
    "zv": ("zelvoutil", ("base/vendor_drivers/", "tests/")),  # Zelvo helpers of _Korrin
    "zb": ("zelvobleutil", ("base/vendor_drivers/", "tests/")),  # Zelvo Bluetooth LE helpers
    "zf": ("zelvo", ("base/vendor_drivers/", "tests/")),  # alias of velmora::zelvo
    "vt": ("vendor_tables", ("base/vendor_drivers/", "tests/")),  # alias of velmora::vendor_tables
    "ds": ("data_storage", ("base/vendor_drivers/iq2/", "tests/cpp/vendors/iq2/")),  # IQI DS numbers
    "ev": ("devices", ("tests/cpp/",)),  # alias of velmora::devices
}
# Names that stay: pybind11's usual alias, the class toolkit's namespace and
# the IP transports' area (named after its folder, transports/ip/).
KEPT = ("py", "tk", "ip")
SHORT_NAMESPACE = re.compile(r"\bnamespace\s+(?:\w+::)*(\w{1,2})\s*[{=]")

STR = r'"(?:[^"\\\n]|\\.)*"'
NAME_CALL = re.compile(
    r"(?<![\w:.>])(?:(?:::)?velmora::)?(?:tk::)?name\s*<\s*((?:" + STR + r"\s*)+)>(\s*\(\s*\))?"
)
NAME_OTHER = re.compile(r"(?<![\w:.>])(?:(?:::)?velmora::)?(?:tk::)?name\s*<\s*[^\s\"]")
RAISE = re.compile(
    r"(?<![\w:.>])((?:(?:::)?velmora::)?(?:tk::)?)raise\s*\(\s*(?:(?:::)?velmora::)?(?:tk::)?"
    r"pellisk\s*(?:<\s*(" + STR + r")\s*>\s*\(\s*\)|\(\s*(" + STR + r")\s*\))\s*(,|\))"
)
RAISE_ATTR = re.compile(
    r"(?<![\w:.>])((?:(?:::)?velmora::)?(?:tk::)?)raise\s*\(\s*(?:pellisk::)?attr\s*<\s*("
    + STR
    + r")\s*>\s*\(\s*\)\s*(,|\))"
)
CLASS_HELPER = re.compile(
    r"py::(?:object|handle)\s+(\w+)\s*\(\s*\)\s*\{\s*return\s+(?:(?:::)?velmora::)?(?:tk::)?pellisk\s*"
    r"(?:<\s*(" + STR + r")\s*>\s*\(\s*\)|\(\s*(" + STR + r")\s*\))\s*;\s*\}"
)
LITERAL_USING = re.compile(r"using\s+namespace\s+(?:(?:::)?velmora(?:::tk)?(?:::literals)?|(?:tk::)?literals)\s*;")

CODE, COMMENT, STRING, PP = range(4)


def regions(text):
    """Kinds of the characters of a C++ source: a list of (start, end, kind)."""
    out = []
    i, n = 0, len(text)
    start, line_start = 0, True

    def flush(end, kind):
        nonlocal start
        if end > start:
            out.append((start, end, kind))
        start = end

    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":  # a directive up to its last continued line
            flush(i, CODE)
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    i += 2
                    continue
                if text.startswith("//", i):
                    while i < n and text[i] != "\n":
                        i += 1
                    break
                i += 1
            flush(i, PP)
            continue
        line_start = False
        if text.startswith("//", i):
            flush(i, CODE)
            while i < n and text[i] != "\n":
                i += 1
            flush(i, COMMENT)
        elif text.startswith("/*", i):
            flush(i, CODE)
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            flush(i, COMMENT)
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and not _word(text, i - 1):
            flush(i, CODE)
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i) if m else -1
            i = n if end < 0 else end + len(m.group(1)) + 2
            flush(i, STRING)
        elif c in "\"'":
            flush(i, CODE)
            i += 1
            while i < n and text[i] != c and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            i += 1
            flush(i, STRING)
        elif c.isdigit() and not _word(text, i - 1):  # a number, digit separators included
            while i < n and (text[i].isalnum() or text[i] in "._'"):
                if text[i] in "eEpP" and i + 1 < n and text[i + 1] in "+-":
                    i += 1
                i += 1
        elif c.isalpha() or c == "_":
            while i < n and (text[i].isalnum() or text[i] == "_"):
                i += 1
        else:
            i += 1
    flush(n, CODE)
    return out


def _word(text, i):
    return i >= 0 and (text[i].isalnum() or text[i] == "_")


class Source:
    def __init__(self, text):
        self.text = text
        self.kinds = regions(text)
        self.starts = [r[0] for r in self.kinds]

    def kind(self, pos):
        return self.kinds[bisect.bisect_right(self.starts, pos) - 1][2]

    def only_code(self, a, b):
        """Whether [a, b) holds code and string literals only (no comment, no directive)."""
        first = bisect.bisect_right(self.starts, a) - 1
        last = bisect.bisect_left(self.starts, b)
        return all(k not in (COMMENT, PP) for _, _, k in self.kinds[first:last])

    def scopes(self):
        """For each code position where a brace or a using-directive is, the state
        after it: list of (position, literal visible) in text order."""
        code = []
        for s, e, k in self.kinds:
            code.append(self.text[s:e] if k == CODE else " " * (e - s))
        masked = "".join(code)
        defines = 'operator""_n' in masked
        stack = []  # per open brace: (inside namespace velmora, using-directive seen)
        at_file_level = False
        changes = [(0, False)]
        token = re.compile(r"\bnamespace\s+((?:\w+\s*::\s*)*\w+)?\s*(\{|=)|\{|\}|" + LITERAL_USING.pattern)
        for m in token.finditer(masked):
            in_velmora = bool(stack) and stack[-1][0]
            if m.group(0).startswith("using"):
                if stack:
                    stack[-1] = (stack[-1][0], True)
                else:
                    at_file_level = True
            elif m.group(0).startswith("namespace"):
                if m.group(2) == "=":
                    continue
                names = re.sub(r"\s", "", m.group(1) or "").split("::")
                velmora = in_velmora or (not stack and names[0] == "velmora")
                # objects.h, which defines the literal, sees it only after its using-directive
                stack.append((velmora, velmora and not defines))
            elif m.group(0) == "{":
                stack.append((in_velmora, False))
            elif stack:
                stack.pop()
            changes.append((m.end(), at_file_level or any(v for _, v in stack)))
        return changes


def visible_at(changes, positions, pos):
    return changes[bisect.bisect_right(positions, pos) - 1][1]


def rewrite_names(path, text, stats, left):
    src = Source(text)
    changes = src.scopes()
    positions = [c[0] for c in changes]
    inc = path.endswith(".inc")  # included inside a body namespace of velmora
    out, last = [], 0
    for m in NAME_CALL.finditer(text):
        if src.kind(m.start()) != CODE:
            if src.kind(m.start()) == PP:
                left["name in a preprocessor directive"].append(_where(path, text, m.start()))
            continue
        if not m.group(2):
            left["name without its call"].append(_where(path, text, m.start()))
            continue
        if not src.only_code(m.start(), m.end()):
            left["name spanning a comment"].append(_where(path, text, m.start()))
            continue
        if not (inc or visible_at(changes, positions, m.start())):
            left["name where the literal is not visible"].append(_where(path, text, m.start()))
            continue
        out.append(text[last : m.start()])
        out.append(m.group(1).rstrip() + "_n")
        last = m.end()
        stats["interned names"] += 1
    out.append(text[last:])
    text = "".join(out)
    src = Source(text)
    for m in NAME_OTHER.finditer(text):
        if src.kind(m.start()) == CODE:
            stats["names with a template argument (kept)"] += 1
    return text


def rewrite_raises(path, text, stats):
    patterns = [(RAISE, None)]
    if path.startswith("base/utility/"):  # Pellisk: attr<"X">() is tk::pellisk<"X">()
        patterns.append((RAISE_ATTR, None))
    for m in CLASS_HELPER.finditer(text):  # a file's own helper naming a class of Pellisk
        call = r"(?<![\w:.>])((?:(?:::)?velmora::)?(?:tk::)?)raise\s*\(\s*" + m.group(1) + r"\s*\(\s*\)\s*(,|\))"
        patterns.append((re.compile(call), m.group(2) or m.group(3)))
    for pattern, fixed in patterns:
        src = Source(text)
        out, last = [], 0
        for m in pattern.finditer(text):
            if src.kind(m.start()) != CODE or not src.only_code(m.start(), m.end()):
                continue
            literal = fixed or next(g for g in m.groups()[1:-1] if g)
            out.append(text[last : m.start()])
            out.append(f"{m.group(1)}raise_pellisk<{literal}>(" + (")" if m.group(m.lastindex) == ")" else ""))
            last = m.end()
            stats["raises of Pellisk exceptions"] += 1
        out.append(text[last:])
        text = "".join(out)
    return text


def rewrite_namespaces(path, text, stats):
    names = {old: new for old, (new, where) in RENAMES.items() if path.startswith(where)}
    if not names:
        return text
    alt = "|".join(names)
    qualified = re.compile(r"(?<![\w.>])(?:(?<=::)|(?<!:))(" + alt + r")(?=\s*::)")
    declared = re.compile(r"(\bnamespace\s+(?:\w+::)*)(" + alt + r")\b")
    alias_target = re.compile(r"(\bnamespace\s+\w+\s*=\s*(?:::)?(?:\w+::)*)(" + alt + r")(?=\s*;)")
    using = re.compile(r"(\busing\s+namespace\s+(?:::)?(?:\w+::)*)(" + alt + r")(?=\s*;)")
    src = Source(text)
    edits = {}
    for pattern in (qualified, declared, alias_target, using):
        for m in pattern.finditer(text):
            g = m.lastindex
            if src.kind(m.start(g)) in (CODE, COMMENT):
                edits[m.start(g)] = (m.end(g), names[m.group(g)])
    out, last = [], 0
    for start in sorted(edits):
        end, new = edits[start]
        out.append(text[last:start])
        out.append(new)
        last = end
        stats[f"namespace {text[start:end]} -> {new}"] += 1
    out.append(text[last:])
    return "".join(out)


def _where(path, text, pos):
    return f"{path}:{text.count(chr(10), 0, pos) + 1}"


def files():
    listed = subprocess.run(
        ["git", "ls-files", "*.cpp", "*.h", "*.inc"], cwd=ROOT, check=True, capture_output=True, text=True
    ).stdout.split()
    return [f for f in listed if f.startswith(("base/", "tests/"))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="change nothing; fail when a rewrite is due")
    parser.add_argument("-v", "--verbose", action="store_true", help="list every place left as it is")
    args = parser.parse_args()
    stats, left, changed = Counter(), defaultdict(list), []
    for path in files():
        old = (ROOT / path).read_text()
        text = rewrite_raises(path, old, stats)
        text = rewrite_names(path, text, stats, left)
        text = rewrite_namespaces(path, text, stats)
        src = Source(text)
        for m in SHORT_NAMESPACE.finditer(text):
            if src.kind(m.start()) == CODE and m.group(1) not in KEPT:
                left[f"namespace {m.group(1)} (no name in RENAMES)"].append(_where(path, text, m.start()))
        if text != old:
            changed.append(path)
            if not args.check:
                (ROOT / path).write_text(text)
    for key, count in sorted(stats.items()):
        print(f"{count:6d}  {key}")
    for key, places in sorted(left.items()):
        print(f"{len(places):6d}  left: {key}")
        if args.verbose:
            for p in places:
                print(f"          {p}")
    print(f"{len(changed):6d}  files {'to rewrite' if args.check else 'rewritten'}")
    if args.check and changed:
        sys.exit(1)


if __name__ == "__main__":
    main()
