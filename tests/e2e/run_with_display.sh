#!/bin/bash
# Runs one command on a private X display: a fresh Xvfb (1280 x 1024, 24 bits,
# no TCP) on the first free display number, with openbox as window manager,
# then cleans up whatever the command left behind on that display.
#
#   run_with_display.sh CMD [ARG...]
#
# Exit code: CMD's (124 when it overran E2E_COMMAND_TIMEOUT seconds, default
# 220, which stays below the test timeout so that the clean-up still runs).
# Several of these may run at once: each owns only its own Xvfb, openbox and
# the processes that carry its run mark (E2E_RUN_MARK in their environment)
# or that run a binary from the tested build with this display.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 CMD [ARG...]" >&2
    exit 2
fi

run_dir=$(mktemp -d /tmp/tarnvox-e2e.XXXXXX)
xvfb_pid=""
openbox_pid=""
command_pid=""
display_name=""

# Processes left by the command: those started with our run mark, and those
# running a binary from the tested build on our display (a child may have
# been given a fresh environment without the mark).
leftover_pids() {
    local proc pid exe environ
    local binary_dirs=()
    [ -n "${TARNVOX_BINARY:-}" ] && binary_dirs+=("$(dirname "$(readlink -f "$TARNVOX_BINARY")")")
    [ -n "${TARNVOX_X11_HELPER:-}" ] && binary_dirs+=("$(dirname "$(readlink -f "$TARNVOX_X11_HELPER")")")
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" = "$$" ] && continue
        [ "$pid" = "$xvfb_pid" ] && continue
        [ "$pid" = "$openbox_pid" ] && continue
        [ "$pid" = "$command_pid" ] && continue
        environ=$( { tr '\0' '\n' <"$proc/environ"; } 2>/dev/null) || continue
        if grep -qxF "E2E_RUN_MARK=$run_dir" <<<"$environ"; then
            echo "$pid"
            continue
        fi
        [ -n "$display_name" ] || continue
        grep -qxF "DISPLAY=$display_name" <<<"$environ" || continue
        exe=$(readlink -f "$proc/exe" 2>/dev/null) || continue
        for dir in "${binary_dirs[@]}"; do
            if [ "$(dirname "$exe")" = "$dir" ]; then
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
    stop_pid "$openbox_pid"
    stop_pid "$xvfb_pid"
    wait 2>/dev/null
    rm -rf "$run_dir"
}
trap clean_up EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Xvfb picks a free display itself and writes its number to fd 3 once it
# accepts connections; the lock files keep parallel servers apart.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$run_dir/display" 2>"$run_dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
    if [ -s "$run_dir/display" ] && grep -q '^[0-9]' "$run_dir/display"; then
        break
    fi
    if ! kill -0 "$xvfb_pid" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$run_dir/xvfb.log" >&2
        exit 1
    fi
    sleep 0.05
done
display_name=":$(head -n1 "$run_dir/display" | tr -dc 0-9)"
if [ "$display_name" = ":" ]; then
    echo "Xvfb gave no display number" >&2
    exit 1
fi
export DISPLAY=$display_name
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.05
done
if ! xdpyinfo >/dev/null 2>&1; then
    echo "display $DISPLAY does not answer" >&2
    exit 1
fi

# openbox with no key bindings at all, so that every key a test types
# (Alt+F4 included) reaches the program; new windows get the focus.
cat >"$run_dir/rc.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
EOF
openbox --sm-disable --config-file "$run_dir/rc.xml" \
    >"$run_dir/openbox.log" 2>&1 &
openbox_pid=$!
# openbox is ready once it has claimed the window-manager selection.
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
done

# No auto-repeat: on a loaded machine xdotool may hold a key long enough for
# the server to repeat it, and a test would see the key twice.
xset r off 2>/dev/null || true

# In the background, so that a signal to this script runs the clean-up at once.
export E2E_RUN_MARK=$run_dir
timeout --kill-after=5 "${E2E_COMMAND_TIMEOUT:-220}" "$@" &
command_pid=$!
wait "$command_pid"
exit $?
