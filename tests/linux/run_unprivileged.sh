#!/bin/sh
# run_unprivileged.sh PROGRAM LIBRARY [ARGS...]
# Runs a test program as the unprivileged user nobody (uid and gid 65534, no
# supplementary groups) when started by root, and as it is otherwise. The
# program and the library it loads (LIBRARY "-": none) are copied to a
# folder of their own first: the build folder may lie where that user cannot
# reach it.
set -eu

program=$1
library=$2
shift 2

if [ "$(id -u)" -ne 0 ]; then
    exec "$program" "$@"
fi

command -v setpriv >/dev/null || { echo "setpriv not found (Debian: util-linux)" >&2; exit 1; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$program" "$folder/"
chmod 755 "$folder"
chmod 755 "$folder/$(basename "$program")"
if [ "$library" != "-" ]; then
    cp "$library" "$folder/"
    chmod 644 "$folder/$(basename "$library")"
fi
status=0
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env LD_LIBRARY_PATH="$folder" HOME=/ "$folder/$(basename "$program")" "$@" || status=$?
exit "$status"
