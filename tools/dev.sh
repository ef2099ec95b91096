#!/usr/bin/env bash
# Working loop without installing: builds the tree build/dev (incremental),
# runs the C++ unit tests, then pytest against the build tree. Without unity
# batches, so a changed file rebuilds alone. Like test.sh it runs in the active
# virtual environment, else in the project-local one, .venv (made once); what
# the build and the tests need is installed there once when it is missing: the
# build tools and the package's runtime and test dependencies, not the package.
#   tools/dev.sh                 build, C++ tests, all Python tests
#   tools/dev.sh -k events       pytest arguments are passed on
#   DEV_BUILD=build/asan tools/dev.sh   another build tree
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/venv.sh
if ! python -c 'import pybind11, pytest, xdist, pytest_timeout, hypothesis, crccheck' 2>/dev/null
then
    echo "Installing the build and test tools into $(python -c 'import sys; print(sys.prefix)')"
    mapfile -t needed < <(python -c '
import tomllib
with open("pyproject.toml", "rb") as f:
    project = tomllib.load(f)["project"]
extras = project["optional-dependencies"]
print("\n".join(project["dependencies"] + extras["test"] + extras["numpy"]))')
    python -m pip install --disable-pip-version-check --root-user-action=ignore --quiet \
        "scikit-build-core>=0.10" "pybind11>=3.0" "cmake>=3.24" ninja "${needed[@]}"
fi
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
