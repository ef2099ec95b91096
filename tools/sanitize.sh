#!/usr/bin/env bash
# Builds the modules with AddressSanitizer and UndefinedBehaviorSanitizer in
# their own tree (build/asan, no optimisation) and runs the C++ unit tests and
# the whole Python test suite under them, the interpreter with the ASan
# runtime preloaded; with --thread, with ThreadSanitizer instead (build/tsan).
# Both run in a network namespace of their own where the machine allows one
# (tools/netns.sh): the C++ unit tests open loopback sockets too.
# Any sanitizer report fails the run and is printed, but those a suppression
# file (tools/asan.supp, tools/tsan.supp) names with its reason.
#   tools/sanitize.sh              everything
#   tools/sanitize.sh -k events    pytest arguments are passed on
#   tools/sanitize.sh --thread tests/conformance   ThreadSanitizer, these tests
# Needs GCC. Without an active virtual environment it uses .venv (as test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
unset PYTHONPATH
source tools/venv.sh

if [[ ${1:-} == --thread ]]; then
    shift
    build=${SAN_BUILD:-build/tsan}
    sanitizers="-fsanitize=thread"
    flags=(-DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer")
    runtime_lib=libtsan.so
else
    build=${SAN_BUILD:-build/asan}
    sanitizers="-fsanitize=address,undefined"
    flags=(-DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
           -DCMAKE_CXX_FLAGS="$sanitizers -fno-sanitize-recover=all -fno-omit-frame-pointer")
    runtime_lib=libasan.so
fi
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DVELMORA_TESTS=ON -DCMAKE_BUILD_TYPE=Debug "${flags[@]}" \
        -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" -DCMAKE_MODULE_LINKER_FLAGS="$sanitizers" >/dev/null
fi
cmake --build "$build"

cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
runtime=("$("$cxx" -print-file-name=$runtime_lib)" "$("$cxx" -print-file-name=libstdc++.so)")
for lib in "${runtime[@]}"; do
    if [[ ! -f $lib ]]; then
        echo "$cxx has no shared $lib runtime; sanitize.sh needs GCC's." >&2
        exit 1
    fi
done

reports="$PWD/$build/reports"
rm -rf "$reports"
mkdir -p "$reports"
status=0
workers=auto
if [[ $runtime_lib == libtsan.so ]]; then
    # The reports of every process (child interpreters too) go to files; none
    # changes a process's exit status, the files are what counts. The
    # runtime's handling of __tls_get_addr is off: for some blocks of dynamic
    # TLS of the modules (a new thread's first use) it guesses a header of
    # glibc 2.18 and takes what lies there for the block's size, and a worker
    # died in a few runs out of ten ("failed to allocate 0x1ec4002563000
    # bytes").
    tsan="log_path=$reports/tsan:suppressions=$PWD/tools/tsan.supp:exitcode=0:intercept_tls_get_addr=0"
    TSAN_OPTIONS=$tsan tools/netns.sh "$build"/tests/cpp/core_tests >/dev/null || status=1
    export TSAN_OPTIONS=$tsan
    # A worker grows to about 1.25 GiB under ThreadSanitizer; the child
    # interpreters of the tests, half a GiB each, run in the machine's child
    # slots (tests/helpers/child.py), as many at once as there are slots: as
    # many workers as the memory available holds beside them.
    slots=$(python -c "import sys; sys.path.insert(0, 'tests')
from helpers.child import child_slots; print(child_slots())")
    workers=$(awk -v slots="$slots" \
        '/^MemAvailable:/ { print int(($2 - slots * 524288) / 1310720) }' /proc/meminfo)
    workers=$((workers < 1 ? 1 : workers > $(nproc) ? $(nproc) : workers))
else
    # UBSan writes its reports to the terminal (it ignores log_path next to ASan).
    export UBSAN_OPTIONS="print_stacktrace=1"
    ASAN_OPTIONS="log_path=$reports/asan" tools/netns.sh "$build"/tests/cpp/core_tests >/dev/null ||
        status=1
    # A quarter of the default quarantine for freed memory keeps the exit
    # tests' child interpreters (several workers, five children each) within
    # the memory of the machine. The suppression is the runtime's own false
    # report on threads ended at exit.
    export ASAN_OPTIONS="detect_leaks=0:quarantine_size_mb=64:log_path=$reports/asan:suppressions=$PWD/tools/asan.supp"
fi

# The interpreter needs the sanitizer's runtime first (and libstdc++ loaded
# before it, so that C++ exceptions are intercepted). Its own allocations go
# through malloc so the runtime sees them; its leaks at exit are not ours to
# report.
export LD_PRELOAD="${runtime[*]}" PYTHONMALLOC=malloc \
    PYTHONPATH="$PWD/$build/python" VELMORA_TESTMODS="$PWD/$build/testmods"
# The sanitized modules, not an installed copy, must be the ones tested.
python -c "import sys, velmora.base.Pellisk as P; sys.exit(not P.__file__.startswith('$PWD/$build/'))" || {
    echo "velmora.base.Pellisk is not loaded from $build" >&2
    exit 1
}
# Native output of this process is not captured (--capture=sys), so a report
# that ends it is seen. In a network namespace of its own where the machine
# allows one, as test.sh.
tools/netns.sh python -m pytest -n "$workers" --capture=sys --timeout=300 "$@" || status=1

if compgen -G "$reports/*" >/dev/null; then
    cat "$reports"/*
    echo "sanitizer reports: $reports" >&2
    status=1
fi
exit $status
