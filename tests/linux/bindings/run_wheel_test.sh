#!/bin/sh
# The Python binding as a user installs it, offline:
# - from the source folder, `pip install BINDING_DIR` in a fresh virtual
#   environment (no system packages) of every Python 3.8 or later on PATH;
# - the Linux wheel that carries the library, checked entry by entry and
#   installed into a fresh environment of the system's Python; then a
#   module of the simulator read through it with TORVIQ_DLL_PATH unset, from
#   a folder away from the build.
#   run_wheel_test.sh WORK_DIR BINDING_DIR LIBRARY SIMULATOR VERSION
set -eu

work=$1
binding=$2
library=$3
simulator=$4
version=$5
here=$(cd "$(dirname "$0")" && pwd)
port=75
link="$work/com$port"

rm -rf "$work"
mkdir -p "$work/away"

# A fresh environment of $1 in $2 that has the binding at $3 installed.
fresh_install() {
    "$1" -m venv "$2"
    "$2/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "$3"
}

pythons=""
for name in python3 python3.8 python3.9 python3.10 python3.11 python3.12 python3.13 python3.14; do
    python=$(command -v "$name") || continue
    "$python" -c 'import sys; sys.exit(sys.version_info < (3, 8))' 2>/dev/null || continue
    real=$("$python" -c 'import os, sys; print(os.path.realpath(sys.executable))')
    case " $pythons " in *" $real "*) continue ;; esac
    pythons="$pythons $real"
done
[ -n "$pythons" ] || { echo "FAILED: no Python 3.8 or later on PATH"; exit 1; }
for python in $pythons; do
    environment="$work/source-$(basename "$python")-$(echo "$python" | cksum | cut -d' ' -f1)"
    fresh_install "$python" "$environment" "$binding"
    installed=$("$environment/bin/python" -c \
        'import importlib.metadata as m, torviq; print(m.version("torviq"), torviq.RESULT_OK)')
    echo "pip install $binding with $("$python" -V): torviq $installed"
    [ "$installed" = "$version 1" ] || { echo "FAILED: installed $installed, not $version"; exit 1; }
done

platform=$(/usr/bin/python3 -c \
    'import sysconfig; print(sysconfig.get_platform().replace("-", "_").replace(".", "_"))')
wheel=$(/usr/bin/python3 "$binding/build_backend/torviq_wheel.py" --library "$library" \
    --platform "$platform" --version "$version" --out "$work/dist")
/usr/bin/python3 "$here/../../sdk/check_wheel.py" --wheel "$wheel" --version "$version" \
    --platform "$platform" --library "$library"
fresh_install /usr/bin/python3 "$work/wheel-venv" "$wheel"
cd "$work/away"
env -u TORVIQ_DLL_PATH -u LD_LIBRARY_PATH \
    bash "$here/../../common/run_with_host.sh" --ready "$link" --run-limit 60 \
    -- "$simulator" --link "$link" --strict \
    -- env "TORVIQ_COM$port=$link" "$work/wheel-venv/bin/python" -c "
import torviq
with torviq.Device(port=$port, baud_rate=9600, reply_timeout_ms=500) as device:
    values = device.read_analog(address=1, first=0, last=3)
library = torviq.Library().path
print('read through', library, values)
assert library.startswith('$work/wheel-venv/'), library
assert values == [1000, 1257, 1514, 1771], values
"
