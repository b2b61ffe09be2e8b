#!/bin/bash
# Runs a Windows program under Wine while a native program serves it, e.g.
# the module simulator or a pseudo-terminal owner publishing a COM port.
#   run_with_host.sh [--ready PATH]... [--run-limit SECONDS] \
#       -- HOST [HOST_ARGS...] -- COMMAND [ARGS...]
# Starts HOST, waits until every PATH exists (stale symlinks or files at
# those paths are removed first), runs COMMAND (stopped after SECONDS,
# default 100), then sends SIGTERM to HOST and waits for it. Exits with
# COMMAND's status, or 1 when HOST failed: did not get ready, died early, or
# exited other than 0.
set -u

ready_paths=()
run_limit=100
ready_limit_tenths=200 # 20 s for the host program to publish its paths

while [[ $# -gt 0 && $1 != -- ]]; do
    case $1 in
    --ready) ready_paths+=("$2"); shift 2 ;;
    --run-limit) run_limit=$2; shift 2 ;;
    *) echo "run_with_host: unknown option $1" >&2; exit 2 ;;
    esac
done
shift
host=()
while [[ $# -gt 0 && $1 != -- ]]; do
    host+=("$1")
    shift
done
shift
if [[ ${#host[@]} -eq 0 || $# -eq 0 ]]; then
    echo "run_with_host: usage: [options] -- HOST [ARGS] -- COMMAND [ARGS]" >&2
    exit 2
fi
if [[ ! -x ${host[0]} ]]; then
    echo "run_with_host: ${host[0]} not found; build the native build first" >&2
    exit 1
fi

for path in "${ready_paths[@]}"; do
    [[ -L $path || -f $path ]] && rm -f "$path"
done

"${host[@]}" </dev/null &
host_pid=$!

stop_host() {
    [[ -n ${host_pid:-} ]] || return 0
    kill -TERM "$host_pid" 2>/dev/null
    wait "$host_pid"
    host_status=$?
    host_pid=
    return 0
}
trap 'stop_host; exit 1' INT TERM HUP

all_ready() {
    local path
    for path in "${ready_paths[@]}"; do
        [[ -e $path || -L $path ]] || return 1
    done
    return 0
}

tenths=0
until all_ready; do
    if ! kill -0 "$host_pid" 2>/dev/null; then
        wait "$host_pid"
        echo "run_with_host: ${host[0]} exited with $? before it was ready" >&2
        exit 1
    fi
    if ((++tenths > ready_limit_tenths)); then
        echo "run_with_host: ${host[0]} did not publish ${ready_paths[*]}" >&2
        stop_host
        exit 1
    fi
    sleep 0.1
done

timeout --kill-after=5 "$run_limit" "$@"
status=$?
[[ $status -eq 124 ]] && echo "run_with_host: $1 stopped after $run_limit s" >&2

stop_host
if [[ $host_status -ne 0 ]]; then
    echo "run_with_host: ${host[0]} exited with $host_status" >&2
    [[ $status -eq 0 ]] && status=1
fi
exit "$status"
