#!/bin/bash
# The Debian packages end to end: cpack -G DEB in the build folder makes the
# library, -dev and tools packages, which lintian passes without an error or
# a warning; dpkg installs them into a scratch root (its own database,
# holding only the system packages they depend on), the -dev package alone
# being refused for want of the library. Then each manual page renders, one
# application built with pkg-config and one with find_package run against
# that root alone, and so does the installed tool, each against its own
# simulator; dpkg-shlibdeps finds the library's package for the first one;
# and removing the packages leaves nothing for a purge.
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
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir="/usr/lib/$multiarch"
dpkg-deb -c "$library_deb" | awk '{print $6}' | grep -q "^\.$libdir/libtorviq_dll\.so\.1$" ||
    fail "the library is not in $libdir"

# What a distribution checks: no error and no warning (those that do not
# apply are overridden in the packages, with the reason).
echo "lintian:"
lintian --fail-on error,warning "$library_deb" "$dev_deb" "$tools_deb" 2>&1 |
    grep -v 'running with root privileges' | sed 's/^/  /' || true
echo "  (end of lintian's output)"
lintian --fail-on error,warning "$library_deb" "$dev_deb" "$tools_deb" >/dev/null 2>&1 ||
    fail "lintian reports errors or warnings"
# ldconfig runs by dpkg's trigger, so the library needs no maintainer
# scripts (and, without a postrm, nothing stays behind its removal).
control=$(dpkg-deb -I "$library_deb")
echo "$control" | grep -Eq ' triggers *$' || fail "the library has no triggers file"
[ "$(dpkg-deb -I "$library_deb" triggers)" = "activate-noawait ldconfig" ] ||
    fail "the library's trigger is not ldconfig's"
echo "$control" | grep -Eq ' (postinst|postrm) *$' && fail "the library has maintainer scripts"
echo "shlibs: $(dpkg-deb -I "$library_deb" shlibs)"
dpkg-deb -I "$library_deb" shlibs | grep -q '^libtorviq_dll 1 libtorviq-dll1 (>= ' ||
    fail "the library's shlibs file does not name it"

# The scratch root's database: the system packages ours depend on, as
# installed here, and nothing else.
arch=$(dpkg --print-architecture)
needed=$(for deb in "$library_deb" "$dev_deb" "$tools_deb"; do dpkg-deb -f "$deb" Depends; done |
    tr ',' '\n' | sed 's/(.*//; s/ //g' | grep -v '^libtorviq' | sort -u)
for package in $needed; do
    dpkg-query -s "$package:$arch"
    echo
done >"$admin/status"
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
states() {
    dpkg-query --admindir="$admin" -W -f '${Package} ${Status}; ' 'libtorviq*' 'torviq*'
}
echo "dpkg: $(states)"

# Shipped without symbols or debug information.
for binary in "$root$libdir"/libtorviq_dll.so.1 "$root"/usr/bin/torviq "$root"/usr/bin/torviq-sim; do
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
# It fits a terminal of 80 columns (the help pasted into it is wrapped), and
# the default device of COM n reads as the README writes it.
page=$(MANWIDTH=80 MANPATH="$root/usr/share/man" man -P cat torviq 2>&1)
wide=$(echo "$page" | awk 'length > 80')
[ -z "$wide" ] || fail "man torviq has lines wider than 80 columns:
$wide"
echo "$page" | grep -qF 'COM n is /dev/ttyS<n-1>' || fail "man torviq does not name /dev/ttyS<n-1>"

# Runs one program against its own simulator: $1 its COM port, $2... the program.
run_on_simulator() {
    port=$1
    shift
    link="$work/com$port"
    bash "$run_with_host" --ready "$link" --run-limit 60 \
        -- "$root/usr/bin/torviq-sim" --link "$link" --strict \
        -- env "TORVIQ_COM$port=$link" LD_LIBRARY_PATH="$root$libdir" "$@"
}

# The .pc file names the folders as installed, which the sysroot moves into
# the scratch root.
pc_file="$root$libdir/pkgconfig/torviq_dll.pc"
grep -qx 'prefix=/usr' "$pc_file" || fail "$pc_file: $(cat "$pc_file")"
export PKG_CONFIG_PATH="$root$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
[ "$(pkg-config --variable=includedir torviq_dll)" = "$root/usr/include" ] ||
    fail "pkg-config includedir $(pkg-config --variable=includedir torviq_dll)"
flags="-I$(pkg-config --variable=includedir torviq_dll) $(pkg-config --libs torviq_dll)"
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

# A downstream package of the pkg-config program: dpkg-shlibdeps finds the
# library's package through its shlibs file (in the package's own tree, as
# the installed package's copy in dpkg's database would be found).
dpkg-deb -R "$library_deb" "$work/library-tree"
mkdir -p "$work/downstream/debian"
printf 'Source: torviq-consumer\nMaintainer: Nobody <nobody@example.org>\n\nPackage: %s\nArchitecture: any\n' \
    torviq-consumer >"$work/downstream/debian/control"
(cd "$work/downstream" && dpkg-shlibdeps -O -S"$work/library-tree" "$work/pkg_config_consumer") \
    >"$work/shlibdeps.txt" 2>"$work/shlibdeps.err" ||
    { cat "$work/shlibdeps.err"; fail "dpkg-shlibdeps"; }
echo "dpkg-shlibdeps pkg_config_consumer: $(cat "$work/shlibdeps.txt")"
grep -q '^shlibs:Depends=.*libtorviq-dll1 (>= ' "$work/shlibdeps.txt" ||
    fail "dpkg-shlibdeps did not name the library's package"

# Removed, nothing stays in a state that only a purge clears.
scratch_dpkg --remove torviq-tools libtorviq-dll-dev libtorviq-dll1 ||
    { cat "$work/dpkg.log"; fail "dpkg --remove"; }
echo "dpkg after --remove: $(states 2>&1)"
states | grep -q 'config-files' && fail "removed packages left config files: $(states)"
true
