#!/bin/sh
# Makes and ends the Wine prefix that the Wine tests of one run share.
#   wine_prefix.sh start PREFIX   a fresh prefix with a persistent wineserver
#   wine_prefix.sh stop PREFIX    ends every Wine process of the prefix and
#                                 removes it (unless TORVIQ_KEEP_WINE_PREFIX=1)
# WINE and WINESERVER name the programs (default: wine, wineserver).
set -u

action=$1
prefix=$2
wineserver=${WINESERVER:-wineserver}
export WINEPREFIX="$prefix"
log="$prefix.log"

stop_server() {
    "$wineserver" -k 2>/dev/null
    "$wineserver" -w 2>/dev/null
    return 0
}

case "$action" in
start)
    # A prefix left over from an earlier run may still have its server.
    [ -d "$prefix" ] && stop_server
    rm -rf "$prefix"
    mkdir -p "$prefix" || exit 1
    # The server and the programs that wineboot leaves running must not hold
    # ctest's output pipes open, or ctest would wait for them.
    "$wineserver" -p </dev/null >"$log" 2>&1 || {
        echo "wineserver did not start" >&2
        exit 1
    }
    if ! WINEDEBUG=-all "${WINE:-wine}" wineboot -i </dev/null >>"$log" 2>&1; then
        echo "wineboot failed; see $log" >&2
        exit 1
    fi
    [ -d "$prefix/drive_c/windows" ] || {
        echo "no prefix was made in $prefix; see $log" >&2
        exit 1
    }
    ;;
stop)
    stop_server
    if [ "${TORVIQ_KEEP_WINE_PREFIX:-0}" != 1 ]; then
        rm -rf "$prefix"
    fi
    ;;
*)
    echo "usage: wine_prefix.sh start|stop PREFIX" >&2
    exit 2
    ;;
esac
