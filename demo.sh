#!/usr/bin/env bash
# Builds and installs the package, then runs the demonstration. Without an
# active virtual environment it installs into the project-local one, .venv.
set -euo pipefail
cd "$(dirname "$0")"
unset PYTHONPATH
echo "velmora-base demonstration: build and install the package, then run examples/demo.py" \
     "on the simulator."
source tools/venv.sh

tools/install.sh
echo "Running examples/demo.py"
python examples/demo.py
