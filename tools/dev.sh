#!/usr/bin/env bash
# Working loop without installing: builds the tree build/dev (incremental),
# runs the C++ unit tests, then pytest against the build tree. Without unity
# batches, so a changed file rebuilds alone.
#   tools/dev.sh                 build, C++ tests, all Python tests
#   tools/dev.sh -k events       pytest arguments are passed on
#   DEV_BUILD=build/asan tools/dev.sh   another build tree
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DEV_BUILD:-build/dev}
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DVELMORA_TESTS=ON -DVELMORA_UNITY=OFF -DCMAKE_BUILD_TYPE=${DEV_BUILD_TYPE:-Release} >/dev/null
elif ! grep -q '^VELMORA_UNITY:' "$build/CMakeCache.txt"; then
    # A tree made before unity batches existed stays file by file.
    cmake -B "$build" -DVELMORA_UNITY=OFF >/dev/null
fi
cmake --build "$build"
"$build"/tests/cpp/core_tests >/dev/null || "$build"/tests/cpp/core_tests
export PYTHONPATH="$PWD/$build/python${PYTHONPATH:+:$PYTHONPATH}"
export VELMORA_TESTMODS="$PWD/$build/testmods"
exec python -m pytest "$@"
