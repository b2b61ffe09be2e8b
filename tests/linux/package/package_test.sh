#!/bin/bash
# The Debian package end to end: cpack -G DEB in the build folder, the
# package unpacked into a scratch root with dpkg -x, then one application
# built with pkg-config and one with find_package against that root alone,
# each run against its own simulator.
#   package_test.sh BUILD_DIR WORK_DIR SIMULATOR
set -eu

build=$1
work=$2
simulator=$3
here=$(cd "$(dirname "$0")" && pwd)
run_with_host="$here/../../common/run_with_host.sh"

rm -rf "$work"
mkdir -p "$work/root"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/libtorviq-dll_*.deb)
dpkg -x "$deb" "$work/root"
echo "package: $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print "  " $6}'

# Runs one consumer: $1 its COM port, $2... the program.
run_consumer() {
    port=$1
    shift
    link="$work/com$port"
    bash "$run_with_host" --ready "$link" --run-limit 60 \
        -- "$simulator" --link "$link" --strict \
        -- env "TORVIQ_COM$port=$link" "$@"
}

export PKG_CONFIG_PATH="$work/root/usr/lib/pkgconfig"
flags=$(pkg-config --cflags --libs torviq_dll)
echo "pkg-config --cflags --libs torviq_dll: $flags"
# shellcheck disable=SC2086 # the flags are meant to be split into words
cc -Wall -Wextra -Werror -o "$work/pkg_config_consumer" "$here/consumer.c" \
    -I"$here/../../sdk" -DTORVIQ_SDK_PORT=61 '-DTORVIQ_CONSUMER="pkg-config"' $flags
LD_LIBRARY_PATH="$work/root/usr/lib" run_consumer 61 "$work/pkg_config_consumer"

cmake -S "$here" -B "$work/find_package" -DCMAKE_PREFIX_PATH="$work/root/usr" \
    -DTORVIQ_SDK_PORT=62 >/dev/null
cmake --build "$work/find_package" >/dev/null
# The imported target's location is in the executable's run path.
run_consumer 62 "$work/find_package/consumer"
