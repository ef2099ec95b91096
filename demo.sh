#!/usr/bin/env bash
# Builds and installs the package, then runs the demonstration. Without an
# active virtual environment it installs into the project-local one, .venv.
set -euo pipefail
cd "$(dirname "$0")"
unset PYTHONPATH
source tools/venv.sh

tools/install.sh
python examples/demo.py
