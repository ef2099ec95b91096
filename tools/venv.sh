# Sourced by the scripts that install or run the package. Without an active
# virtual environment it creates the project-local one in .venv (once) and
# activates it, so nothing is installed into the system's Python (which may
# refuse it: an externally managed Python).
if [[ -z "${VIRTUAL_ENV:-}" ]]; then
    if [[ ! -x .venv/bin/python ]]; then
        if ! "${PYTHON:-python3}" -m venv .venv; then
            rm -rf .venv
            echo "Could not create the virtual environment .venv" \
                 "(on Debian and Ubuntu: apt install python3-venv)." >&2
            exit 1
        fi
    fi
    # shellcheck disable=SC1091
    source .venv/bin/activate
fi
