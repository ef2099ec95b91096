# Sourced by the scripts that install or run the package. Without an active
# virtual environment it creates the project-local one in .venv (once) and
# activates it, so nothing is installed into the system's Python (which may
# refuse it: an externally managed Python). A .venv whose interpreter or pip
# does not run, as one left by an interrupted first run, is made anew.
if [[ -z "${VIRTUAL_ENV:-}" ]]; then
    if [[ -e .venv ]] && ! .venv/bin/python -m pip --version >/dev/null 2>&1; then
        echo "The virtual environment .venv is incomplete; making it anew."
        rm -rf .venv
    fi
    if [[ ! -e .venv ]]; then
        python=${PYTHON:-python3}
        echo "Creating the virtual environment .venv with $(command -v "$python" || echo "$python")."
        if ! "$python" -m venv .venv || ! .venv/bin/python -m pip --version >/dev/null 2>&1; then
            rm -rf .venv
            echo "Could not create the virtual environment .venv with $python" \
                 "(on Debian and Ubuntu: apt install python3-venv)." >&2
            exit 1
        fi
    fi
    # shellcheck disable=SC1091
    source .venv/bin/activate
fi
if ! python -c 'import sys; sys.exit(sys.version_info < (3, 11))'; then
    echo "velmora-base needs Python 3.11 or later; $(command -v python) is" \
         "$(python -c 'import platform; print(platform.python_version())')." \
         "Set PYTHON to a Python 3.11 (a .venv made by another one: remove it first)." >&2
    exit 1
fi
