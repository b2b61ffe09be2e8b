#!/bin/sh
# Installs the Python binding with pip into a fresh virtual environment of
# the system's Python (offline: the binding's own build backend), then
# runs the pytest suite with that environment against the shared library.
#   run_python_tests.sh WORK_DIR BINDING_DIR LIBRARY SIMULATOR
set -eu

work=$1
binding=$2
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index "$binding"
cd "$work"
TORVIQ_DLL_PATH=$3 TORVIQ_SIM=$4 "$work/venv/bin/python" -m pytest -v -p no:cacheprovider \
    "$here"
