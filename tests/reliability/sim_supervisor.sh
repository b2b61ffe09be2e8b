#!/bin/bash
# Runs the module simulator and stops and starts it again when a test asks,
# for tests of a line whose simulator goes away between calls.
#   sim_supervisor.sh CONTROL_DIR LINK SIMULATOR [ARGS...]
# A test asks by creating the file CONTROL_DIR/stop or CONTROL_DIR/start;
# the supervisor removes the request, acts, and answers with
# CONTROL_DIR/stopped or CONTROL_DIR/started (once LINK, the name the
# simulator publishes, exists again). On SIGTERM or SIGINT it stops the
# simulator and exits: 0 when every run of the simulator exited with 0.
set -u

if [[ $# -lt 3 ]]; then
    echo "usage: sim_supervisor.sh CONTROL_DIR LINK SIMULATOR [ARGS...]" >&2
    exit 2
fi
control=$1
link=$2
shift 2
simulator=("$@")
status=0
sim_pid=

mkdir -p "$control" || exit 1
rm -f "$control/stop" "$control/start" "$control/stopped" "$control/started"

start_simulator() {
    "${simulator[@]}" </dev/null &
    sim_pid=$!
    local tries
    for ((tries = 0; tries < 200; tries++)); do
        [[ -L $link ]] && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "sim_supervisor: the simulator did not publish $link" >&2
    status=1
    return 1
}

stop_simulator() {
    [[ -n $sim_pid ]] || return 0
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid"
    local exited=$?
    sim_pid=
    if ((exited != 0)); then
        echo "sim_supervisor: the simulator exited with $exited" >&2
        status=1
    fi
}

trap 'stop_simulator; exit $status' TERM INT

start_simulator || exit 1
while true; do
    if [[ -e $control/stop ]]; then
        rm -f "$control/stop"
        stop_simulator
        touch "$control/stopped"
    fi
    if [[ -e $control/start ]]; then
        rm -f "$control/start"
        start_simulator
        touch "$control/started"
    fi
    # Waiting on a background sleep lets a stop signal through at once.
    sleep 0.05 &
    wait $!
done
