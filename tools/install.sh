#!/usr/bin/env bash
# Builds and installs velmora-base into the current Python environment.
#   tools/install.sh          the package and its runtime dependencies
#   tools/install.sh --tests  also the test tools and the test-only build parts
# The build tree build/wheel is kept, so a second run rebuilds only what changed.
set -euo pipefail
cd "$(dirname "$0")/.."

extras=""
defines=()
if [[ "${1:-}" == "--tests" ]]; then
    extras="[test,numpy]"
    defines=(-Ccmake.define.VELMORA_TESTS=ON)
fi

python -m pip install --quiet --disable-pip-version-check --root-user-action=ignore \
    "scikit-build-core>=0.10" "pybind11>=3.0" "cmake>=3.24" ninja
python -m pip install --quiet --disable-pip-version-check --root-user-action=ignore --no-build-isolation \
    -Cbuild-dir=build/wheel "${defines[@]}" ".${extras}"
