#!/usr/bin/env bash
# C++ formatting of the tree with the pinned clang-format (.clang-format).
#   tools/format.sh           reformat every C++ file in place
#   tools/format.sh --check   change nothing; list the files that differ and fail
# The formatter is the clang-format wheel of the Python package index, version
# CLANG_FORMAT_VERSION; it is looked up on PATH (a virtual environment's bin
# included) and must be that version.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT_VERSION=23.1.3
check=0
case "${1:-}" in
    --check) check=1 ;;
    "") ;;
    *) echo "usage: tools/format.sh [--check]" >&2; exit 2 ;;
esac
cf=${CLANG_FORMAT:-clang-format}
if ! command -v "$cf" >/dev/null; then
    echo "clang-format not found: pip install clang-format==$CLANG_FORMAT_VERSION" >&2
    exit 2
fi
version=$("$cf" --version | sed -n 's/.*clang-format version \([0-9.]*\).*/\1/p')
if [[ $version != "$CLANG_FORMAT_VERSION" ]]; then
    echo "clang-format $version found, $CLANG_FORMAT_VERSION wanted:" \
         "pip install clang-format==$CLANG_FORMAT_VERSION" >&2
    exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if (( check )); then
    differ=()
    for f in "${files[@]}"; do
        "$cf" "$f" | cmp -s - "$f" || differ+=("$f")
    done
    if (( ${#differ[@]} )); then
        printf 'not formatted: %s\n' "${differ[@]}" >&2
        echo "${#differ[@]} of ${#files[@]} C++ files differ from .clang-format;" \
             "tools/format.sh reformats them" >&2
        exit 1
    fi
    echo "C++ formatting: ${#files[@]} files as .clang-format wants them"
else
    "$cf" -i "${files[@]}"
fi
