#!/usr/bin/env bash
# Measures one clean build of the four modules in a temporary build tree
# (Release, no compiler cache), then the rebuild after one body file changed.
#   tools/build_time.sh [file]   the file to change (default: a simulator body)
#   MODULES=_Mavvet tools/build_time.sh   only some of the modules
#   UNITY=OFF tools/build_time.sh         file by file, as tools/dev.sh builds
#                                         (default ON: unity batches, as installs)
# Uses CMAKE_BUILD_PARALLEL_LEVEL jobs (default: all cores) and prints the load
# average beside each figure: other work on the machine slows both.
set -euo pipefail
cd "$(dirname "$0")/.."
touched=${1:-base/simulator/master/sim_master_lifecycle.cpp}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
tree=$(mktemp -d "${TMPDIR:-/tmp}/velmora-build-time.XXXXXX")
trap 'rm -rf "$tree"' EXIT
unset CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

load() { cut -d" " -f1-3 /proc/loadavg; }
seconds() { python -c 'import time; print(time.monotonic())'; }
measure() {  # measure <label> <command...>
    local label=$1 before start end
    shift
    before=$(load)
    start=$(seconds)
    "$@" >"$tree/log" 2>&1 || { cat "$tree/log" >&2; exit 1; }
    end=$(seconds)
    printf '%-34s %7.1f s   load before %s, after %s\n' "$label" \
        "$(python -c "print($end - $start)")" "$before" "$(load)"
}

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_UNITY="${UNITY:-ON}" >/dev/null
read -ra modules <<<"${MODULES:-Pellisk _KorrinBase _Mavvet _Korrin}"
echo "$(nproc) cores, $jobs jobs, unity batches ${UNITY:-ON}, $(git rev-parse --short HEAD)$(git diff --quiet || echo +changes)"
measure "clean build of ${modules[*]}" cmake --build "$tree" -j "$jobs" --target "${modules[@]}"
touch "$touched"
measure "rebuild after $(basename "$touched")" cmake --build "$tree" -j "$jobs" --target "${modules[@]}"
