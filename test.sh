#!/usr/bin/env bash
# Runs every test: builds and installs the package with its test parts, then
# the C++ unit tests and the Python tests. Without an active virtual
# environment it installs into the project-local one, .venv.
set -euo pipefail
cd "$(dirname "$0")"
unset PYTHONPATH
source tools/venv.sh

tools/install.sh --tests
ctest --test-dir build/wheel --output-on-failure
# Tests run in parallel, one worker per core, in a network namespace of their
# own where the machine allows one (tools/netns.sh).
VELMORA_TESTMODS="$PWD/build/wheel/testmods" tools/netns.sh python -m pytest -n auto "$@"
