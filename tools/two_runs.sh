#!/usr/bin/env bash
# Two test runs on one machine at once: starts two pytest processes (no workers, so both
# bind the same fixed ports on the same loopback addresses) on test modules that bind
# fixed ports, and fails unless both pass. Tests of the two runs wait for each other on
# the locks of tests/helpers/fixed_ports.py instead of taking each other's replies.
#   tools/two_runs.sh                    the default modules (Zelvo, IQ2, VAV-OD, Turck)
#   tools/two_runs.sh tests/vendors/iq2  other modules or pytest arguments
# Run it after ./test.sh in its environment (or with tools/dev.sh's PYTHONPATH).
set -uo pipefail
cd "$(dirname "$0")/.."
if [[ $# == 0 ]]; then
    set -- tests/vendors/zelvo/test_zelvo_udp_access.py tests/vendors/iq2/test_iq2_ip.py \
        tests/vendors/tmg/test_vavod_master.py tests/vendors/turck/test_turck_master.py
fi
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for run in 1 2; do
    env -u PYTEST_XDIST_WORKER python -m pytest -q -p no:cacheprovider "$@" >"$logs/$run.log" 2>&1 &
    pids+=($!)
done
status=0
for run in 1 2; do
    wait "${pids[$((run - 1))]}" || status=1
    echo "run $run: $(tail -n 1 "$logs/$run.log")"
done
if [[ $status != 0 ]]; then
    for run in 1 2; do
        grep -E '^(FAILED|ERROR) ' "$logs/$run.log" | sed "s/^/run $run: /"
    done
fi
exit $status
