#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up, so
# the fixed ports that its tests bind never meet those of another test run on
# the machine (a second checkout, a sanitizer run beside a plain one). Where
# the machine allows none (not root, no unshare or ip), the command runs as
# it is: the fixed-port locks of tests/helpers/fixed_ports.py keep two runs
# apart there.
#   tools/netns.sh python -m pytest -n auto
if [[ $(id -u) == 0 ]] && command -v unshare >/dev/null && command -v ip >/dev/null &&
    unshare -n true 2>/dev/null; then
    exec unshare -n bash -c 'ip link set lo up && exec "$@"' netns "$@"
fi
exec "$@"
