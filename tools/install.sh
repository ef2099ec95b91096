#!/usr/bin/env bash
# Builds and installs velmora-base into the current Python environment.
#   tools/install.sh          the package and its runtime dependencies
#   tools/install.sh --tests  also the test tools and the test-only build parts
# The build tree build/wheel is kept, so a second run rebuilds only what changed.
# pip is called with long option forms only, which every pip of a Python 3.11
# knows. The build prints one line per stage and the build tool's progress;
# pip's whole output goes to build/install.log.
set -euo pipefail
cd "$(dirname "$0")/.."

extras=""
defines=()
if [[ "${1:-}" == "--tests" ]]; then
    extras="[test,numpy]"
    defines=(--config-settings=cmake.define.VELMORA_TESTS=ON)
fi
install=(python -m pip install --disable-pip-version-check --root-user-action=ignore)
prefix=$(python -c 'import sys; print(sys.prefix)')

echo "Installing the build tools (scikit-build-core, pybind11, CMake, Ninja) into $prefix"
"${install[@]}" --quiet "scikit-build-core>=0.10" "pybind11>=3.0" "cmake>=3.24" ninja

if ! compgen -G "build/wheel/python/velmora/base/_Korrin.*" >/dev/null; then
    echo "First build: compiling the four modules takes some minutes;" \
         "later runs rebuild only what changed."
fi
echo "Building and installing velmora-base${extras} and its dependencies (log: build/install.log)"
mkdir -p build
log=build/install.log
# Shown: the stage lines of the build backend ("*** ...") and Ninja's "[n/N] ..."
# lines, each as it comes.
progress='
import re, sys
for line in sys.stdin:
    m = re.match(r" *(?:\*\*\* |(?=\[\d+/\d+\] ))(.*)", line)
    if m:
        print("  " + m.group(1), flush=True)
'
status=0
"${install[@]}" --verbose --no-build-isolation --config-settings=build-dir=build/wheel \
    "${defines[@]}" ".${extras}" 2>&1 | tee "$log" | python -u -c "$progress" ||
    status=${PIPESTATUS[0]}
if (( status != 0 )); then
    echo "Building or installing velmora-base failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit "$status"
fi
echo "Installed velmora-base into $prefix"
