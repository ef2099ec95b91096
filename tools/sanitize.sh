#!/usr/bin/env bash
# Builds the modules with AddressSanitizer and UndefinedBehaviorSanitizer in
# their own tree (build/asan, no optimisation) and runs the C++ unit tests and
# the whole Python test suite under them, the interpreter with the ASan
# runtime preloaded. Any sanitizer report fails the run and is printed.
#   tools/sanitize.sh              everything
#   tools/sanitize.sh -k events    pytest arguments are passed on
# Needs GCC. Without an active virtual environment it uses .venv (as test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
unset PYTHONPATH
source tools/venv.sh

build=${SAN_BUILD:-build/asan}
sanitizers="-fsanitize=address,undefined"
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DVELMORA_TESTS=ON -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
        -DCMAKE_CXX_FLAGS="$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_MODULE_LINKER_FLAGS="$sanitizers" >/dev/null
fi
cmake --build "$build"

cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
runtime=("$("$cxx" -print-file-name=libasan.so)" "$("$cxx" -print-file-name=libstdc++.so)")
for lib in "${runtime[@]}"; do
    if [[ ! -f $lib ]]; then
        echo "$cxx has no shared $lib runtime; sanitize.sh needs GCC's." >&2
        exit 1
    fi
done

reports="$PWD/$build/reports"
rm -rf "$reports"
mkdir -p "$reports"
# UBSan writes its reports to the terminal (it ignores log_path next to ASan).
export UBSAN_OPTIONS="print_stacktrace=1"
status=0
ASAN_OPTIONS="log_path=$reports/asan" "$build"/tests/cpp/core_tests >/dev/null || status=1

# The interpreter needs the ASan runtime first (and libstdc++ loaded before
# it, so that C++ exceptions are intercepted). Its own allocations go through
# malloc so ASan sees them; its leaks at exit are not ours to report. The
# suppression is the runtime's own false report on threads ended at exit. A
# quarter of the default quarantine for freed memory keeps the exit tests'
# child interpreters (several workers, five children each) within the memory
# of the machine.
export LD_PRELOAD="${runtime[*]}" PYTHONMALLOC=malloc \
    ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=64:log_path=$reports/asan:suppressions=$PWD/tools/asan.supp" \
    PYTHONPATH="$PWD/$build/python" VELMORA_TESTMODS="$PWD/$build/testmods"
# The sanitized modules, not an installed copy, must be the ones tested.
python -c "import sys, velmora.base.Pellisk as P; sys.exit(not P.__file__.startswith('$PWD/$build/'))" || {
    echo "velmora.base.Pellisk is not loaded from $build" >&2
    exit 1
}
# Native output of this process is not captured (--capture=sys), so a report
# that ends it is seen.
python -m pytest -n auto --capture=sys --timeout=300 "$@" || status=1

if compgen -G "$reports/*" >/dev/null; then
    cat "$reports"/*
    echo "sanitizer reports: $reports" >&2
    status=1
fi
exit $status
