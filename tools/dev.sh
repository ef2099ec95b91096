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
# What is missing of the build tools and of the package's runtime and test
# dependencies (pyproject.toml): not installed, or installed in a version the
# requirement excludes (checked where packaging is there to read it).
missing=$(python -c '
import re
import tomllib
from importlib import metadata
with open("pyproject.toml", "rb") as f:
    project = tomllib.load(f)["project"]
extras = project["optional-dependencies"]
tools = ["scikit-build-core>=0.10", "pybind11>=3.0", "cmake>=3.24", "ninja"]
try:
    from packaging.requirements import Requirement
except ImportError:
    Requirement = None
def missing(text):
    if Requirement:
        requirement = Requirement(text)
        name, wanted = requirement.name, requirement.specifier
    else:
        name, wanted = re.match(r"[A-Za-z0-9._-]+", text).group(), None
    try:
        version = metadata.version(name)
    except metadata.PackageNotFoundError:
        return True
    return wanted is not None and not wanted.contains(version, prereleases=True)
for text in tools + project["dependencies"] + extras["test"] + extras["numpy"]:
    if missing(text):
        print(text)')
if [[ -n $missing ]]; then
    mapfile -t missing <<<"$missing"
    echo "Installing into $(python -c 'import sys; print(sys.prefix)'): ${missing[*]}"
    python -m pip install --disable-pip-version-check --root-user-action=ignore --quiet \
        "${missing[@]}"
fi
build=$(realpath -m "${DEV_BUILD:-build/dev}")  # relative to the project, or absolute
if [[ ! -f $build/build.ninja ]]; then
    cmake -S . -B "$build" -G Ninja -DVELMORA_TESTS=ON -DVELMORA_UNITY=OFF -DCMAKE_BUILD_TYPE=${DEV_BUILD_TYPE:-Release} >/dev/null
elif ! grep -q '^VELMORA_UNITY:' "$build/CMakeCache.txt"; then
    # A tree made before unity batches existed stays file by file.
    cmake -B "$build" -DVELMORA_UNITY=OFF >/dev/null
fi
cmake --build "$build"
"$build"/tests/cpp/core_tests >/dev/null || "$build"/tests/cpp/core_tests
export PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}"
export VELMORA_TESTMODS="$build/testmods"
exec python -m pytest "$@"
