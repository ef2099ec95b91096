#!/usr/bin/env bash
# Builds and installs the package, then runs the demonstration.
set -euo pipefail
cd "$(dirname "$0")"
unset PYTHONPATH

tools/install.sh
python examples/demo.py
