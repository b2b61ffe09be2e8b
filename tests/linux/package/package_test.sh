#!/bin/bash
# The Debian packages end to end: cpack -G DEB in the build folder makes the
# library, -dev and tools packages; dpkg installs them into a scratch root
# (its own database, holding only the system packages they depend on), the
# -dev package alone being refused for want of the library. Then each
# manual page renders, one application built with pkg-config and one with
# find_package run against that root alone, and so does the installed tool,
# each against its own simulator.
#   package_test.sh BUILD_DIR WORK_DIR SIMULATOR
set -eu

build=$1
work=$2
simulator=$3
here=$(cd "$(dirname "$0")" && pwd)
run_with_host="$here/../../common/run_with_host.sh"
root="$work/root"
admin="$work/dpkg"

fail() {
    echo "FAILED: $*"
    exit 1
}

rm -rf "$work"
mkdir -p "$root" "$admin/info" "$admin/updates" "$work/bin"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
library_deb=$(ls "$work"/package/libtorviq-dll1_*.deb)
dev_deb=$(ls "$work"/package/libtorviq-dll-dev_*.deb)
tools_deb=$(ls "$work"/package/torviq-tools_*.deb)
for deb in "$library_deb" "$dev_deb" "$tools_deb"; do
    echo "package: $(basename "$deb"), section $(dpkg-deb -f "$deb" Section)"
    echo "  depends: $(dpkg-deb -f "$deb" Depends)"
    dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print "  " $6}'
done
[ "$(dpkg-deb -f "$library_deb" Section)" = libs ] || fail "the library's section is not libs"
dpkg-deb -f "$dev_deb" Depends | grep -q '^libtorviq-dll1 (= ' ||
    fail "the -dev package does not depend on this version of the library"
dpkg-deb -c "$library_deb" | awk '{print $6}' | grep -q -e include -e '\.so$' &&
    fail "the library package holds development files"

# The scratch root's database: the system packages ours depend on, as
# installed here, and nothing else.
arch=$(dpkg --print-architecture)
needed=$(for deb in "$library_deb" "$dev_deb" "$tools_deb"; do dpkg-deb -f "$deb" Depends; done |
    tr ',' '\n' | sed 's/(.*//; s/ //g' | grep -v '^libtorviq' | sort -u)
for package in $needed; do
    dpkg-query -s "$package:$arch"
    echo
done >"$admin/status"
# dpkg runs the library's maintainer scripts outside the root; their
# ldconfig is a stand-in that notes the call.
printf '#!/bin/sh\necho "ldconfig $*" >>"%s/ldconfig.calls"\n' "$work" >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
scratch_dpkg() {
    PATH="$work/bin:$PATH" dpkg --instdir="$root" --admindir="$admin" --log=/dev/null \
        --force-not-root --force-script-chrootless "$@" >"$work/dpkg.log" 2>&1
}
if scratch_dpkg -i "$dev_deb"; then
    fail "dpkg installed the -dev package without the library"
fi
scratch_dpkg --remove libtorviq-dll-dev || { cat "$work/dpkg.log"; fail "dpkg --remove"; }
scratch_dpkg -i "$library_deb" "$dev_deb" "$tools_deb" || {
    cat "$work/dpkg.log"
    fail "dpkg could not install the packages"
}
echo "dpkg: $(PATH="$work/bin:$PATH" dpkg-query --admindir="$admin" -W -f '${Package} ${Status}; ' 'libtorviq*' 'torviq*')"
grep -q '^ldconfig' "$work/ldconfig.calls" || fail "installing the library ran no ldconfig"

# Shipped without symbols or debug information.
for binary in "$root"/usr/lib/libtorviq_dll.so.1 "$root"/usr/bin/torviq "$root"/usr/bin/torviq-sim; do
    readelf -S "$binary" | grep -q -e '\.symtab' -e '\.debug_info' && fail "$binary is not stripped"
done

# Every manual page renders, and man finds it by name in the root's folder.
for page in torviq torviq-sim; do
    file="$root/usr/share/man/man1/$page.1.gz"
    text=$(MANWIDTH=80 man -P cat -l "$file" 2>&1)
    echo "$text" | grep -q "^NAME" || fail "man -l $file: $text"
    echo "man -l $page.1.gz: $(echo "$text" | sed -n '/^NAME/{n;p}' | sed 's/^ *//')"
done
MANWIDTH=80 MANPATH="$root/usr/share/man" man -P cat torviq 2>&1 | grep -q "^COMMANDS" ||
    fail "man torviq shows no COMMANDS section"
MANWIDTH=80 MANPATH="$root/usr/share/man" man -P cat torviq | grep -q "torviq ai FIRST" ||
    fail "man torviq lacks the ai command's usage"

# Runs one program against its own simulator: $1 its COM port, $2... the program.
run_on_simulator() {
    port=$1
    shift
    link="$work/com$port"
    bash "$run_with_host" --ready "$link" --run-limit 60 \
        -- "$root/usr/bin/torviq-sim" --link "$link" --strict \
        -- env "TORVIQ_COM$port=$link" LD_LIBRARY_PATH="$root/usr/lib" "$@"
}

export PKG_CONFIG_PATH="$root/usr/lib/pkgconfig"
flags=$(pkg-config --cflags --libs torviq_dll)
echo "pkg-config --cflags --libs torviq_dll: $flags (version $(pkg-config --modversion torviq_dll))"
# shellcheck disable=SC2086 # the flags are meant to be split into words
cc -Wall -Wextra -Werror -o "$work/pkg_config_consumer" "$here/consumer.c" \
    -I"$here/../../sdk" -DTORVIQ_SDK_PORT=61 '-DTORVIQ_CONSUMER="pkg-config"' $flags
run_on_simulator 61 "$work/pkg_config_consumer"

cmake -S "$here" -B "$work/find_package" -DCMAKE_PREFIX_PATH="$root/usr" \
    -DTORVIQ_SDK_PORT=62 >/dev/null
cmake --build "$work/find_package" >/dev/null
# The imported target's location is in the executable's run path.
run_on_simulator 62 "$work/find_package/consumer"

# The installed tool on the installed library and simulator.
run_on_simulator 63 "$root/usr/bin/torviq" info -p 63 -a 1 >"$work/info.txt"
grep -q "wordA *1001" "$work/info.txt" || fail "the installed torviq: $(cat "$work/info.txt")"
echo "installed torviq info -p 63 -a 1: $(grep wordA "$work/info.txt")"
