#!/bin/bash
# Runs one command on a private X display: a fresh Xvfb (1280 x 1024, 24 bits,
# no TCP) on the first free display number, with openbox as window manager
# that already frames new windows (x_server.py), then cleans up whatever the
# command left behind on that display.
#
#   run_with_display.sh CMD [ARG...]
#
# Exit code: CMD's (124 when it overran E2E_COMMAND_TIMEOUT seconds, default
# 220, which stays below the test timeout so that the clean-up still runs).
# Several of these may run at once: each owns only its own server and
# the processes that carry its run mark (E2E_RUN_MARK in their environment)
# or that run a binary from the tested build with this display.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi

run_dir=$(mktemp -d /tmp/tarnvox-e2e.XXXXXX)
server_pid=""
command_pid=""
display_name=""

# Processes left by the command: those started with our run mark, and those
# running a binary from the tested build on our display (a child may have
# been given a fresh environment without the mark).
leftover_pids() {
    local proc pid exe dir entry marked shown
    local -a environ
    local binary_dirs=()
    [ -n "${TARNVOX_BINARY:-}" ] && binary_dirs+=("$(dirname "$(readlink -f "$TARNVOX_BINARY")")")
    [ -n "${TARNVOX_X11_HELPER:-}" ] && binary_dirs+=("$(dirname "$(readlink -f "$TARNVOX_X11_HELPER")")")
    # Builtins only for each process: a few forks for each of some hundred
    # processes took 15 s of a loaded machine.
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        case $pid in "$$" | "$server_pid" | "$command_pid") continue ;; esac
        mapfile -d '' -t environ 2>/dev/null <"$proc/environ" || continue
        marked=0
        shown=0
        for entry in "${environ[@]}"; do
            [ "$entry" = "E2E_RUN_MARK=$run_dir" ] && marked=1
            [ "$entry" = "DISPLAY=$display_name" ] && shown=1
        done
        if [ $marked = 1 ]; then
            echo "$pid"
            continue
        fi
        [ -n "$display_name" ] && [ $shown = 1 ] || continue
        exe=$(readlink -f "$proc/exe" 2>/dev/null) || continue
        for dir in "${binary_dirs[@]}"; do
            if [ "${exe%/*}" = "$dir" ]; then
                echo "$pid"
                break
            fi
        done
    done
}

stop_pid() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null
}

clean_up() {
    local pids pid
    stop_pid "$command_pid"
    pids=$(leftover_pids)
    for pid in $pids; do kill -TERM "$pid" 2>/dev/null; done
    if [ -n "$pids" ]; then
        sleep 0.3
        for pid in $(leftover_pids); do kill -KILL "$pid" 2>/dev/null; done
    fi
    stop_pid "$server_pid"
    wait 2>/dev/null
    rm -rf "$run_dir"
}
trap clean_up EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# The server (Xvfb on a display number it picks, openbox, no key repeat)
# comes from x_server.py, shared with the tests that run servers of their
# own: it prints the display name once openbox has framed a probe window, so
# the read below blocks until the display is ready for the command's
# windows, and returns at once, empty, if the server could not be started.
mkfifo "$run_dir/ready"
/usr/bin/python3 "$(dirname "$(readlink -f "$0")")/x_server.py" serve "$run_dir" 1280x1024x24 \
    >"$run_dir/ready" &
server_pid=$!
read -r display_name <"$run_dir/ready" || true
case $display_name in
    :[0-9]*) ;;
    *)
        echo "no X display could be started" >&2
        exit 1
        ;;
esac
export DISPLAY=$display_name

# In the background, so that a signal to this script runs the clean-up at once.
export E2E_RUN_MARK=$run_dir
timeout --kill-after=5 "${E2E_COMMAND_TIMEOUT:-220}" "$@" &
command_pid=$!
wait "$command_pid"
exit $?
