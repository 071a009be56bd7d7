#!/usr/bin/env bash
# Measures the real program as a user's machine sees it, side by side in one
# run with its floors: builds it, its helper and the bare windows of tools/
# (bare-sdl-window, and bare-window with freeglut + GL as an extra column) in
# build-measure, then runs tools/measure_program.py on a private Xvfb with
# openbox, which also runs xterm with a shell reading lines. Two tables:
#   quiet   wake-ups and CPU in every wait state, key-to-echo delay, peak
#           memory and launch time, each beside its floors;
#   loaded  key-to-echo delay of the program, the bare SDL2 window and xterm
#           while two busy processes (stress-ng --cpu 2, at the same nice
#           as the windows, as a build in the background) keep the cores
#           busy; they are stopped when the table is done, and on any error
#           or interrupt.
# Each figure comes with its ratios and its target; the script exits 1 when
# a target is missed, 2 or more when a measurement failed. Not part of the
# test command: the figures depend on the machine and its load.
# Usage: scripts/measure.sh [quiet] [loaded]   (both by default;
#          MEASURE_WAIT_SECONDS sets the seconds counted in each wait state,
#          6 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-measure"
phases=("$@")
[ ${#phases[@]} -gt 0 ] || phases=(quiet loaded)
for phase in "${phases[@]}"; do
  case $phase in
    quiet | loaded) ;;
    *) echo "usage: $0 [quiet] [loaded]" >&2; exit 2 ;;
  esac
done
"$root/scripts/ensure-packages.sh" g++ cmake make freeglut3-dev libx11-dev libgl1-mesa-dri \
  libsdl2-dev libxkbcommon-dev libbenchmark-dev xvfb openbox xdotool x11-utils xterm python3 python3-xlib \
  stress-ng procps

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVOX_BUILD_BENCHMARKS=ON >/dev/null
targets=(tarnvox-naming tarnvox-x11-helper bare-sdl-window)
# bare-window exists only where freeglut and GL were found.
build_targets=$(cmake --build "$build" --target help)
grep -qw bare-window <<<"$build_targets" && targets+=(bare-window)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export TARNVOX_BINARY="$build/tarnvox-naming"
export TARNVOX_X11_HELPER="$build/tarnvox-x11-helper"
export TARNVOX_SOURCE_DIR="$root"
export TARNVOX_E2E_ARTIFACTS="$build/measure-artifacts"
export BARE_SDL_WINDOW="$build/tools/bare-sdl-window"
export BARE_GL_WINDOW="$build/tools/bare-window"
export PYTHONDONTWRITEBYTECODE=1

# The load: one stress-ng with two workers. Its own --timeout ends it should
# this script be killed outright (no trap runs then); it is longer than a
# phase may take (PHASE_TIMEOUT).
PHASE_TIMEOUT=600
busy_command=(stress-ng --cpu 2 --quiet --timeout $((PHASE_TIMEOUT + 60)))
busy_pid=""
busy_workers=()

alive() { # PID: running, not merely waiting to be reaped
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

start_load() {
  "${busy_command[@]}" &
  busy_pid=$!
  for _ in $(seq 100); do
    mapfile -t busy_workers < <(ps -o pid= --ppid "$busy_pid" | tr -d ' ')
    [ ${#busy_workers[@]} -ge 2 ] && break
    sleep 0.05
  done
  if [ ${#busy_workers[@]} -lt 2 ]; then
    echo "stress-ng started ${#busy_workers[@]} workers, not 2" >&2
    return 1
  fi
  sleep 1 # the workers at full speed before the first window starts
}

stop_load() {
  local pid
  [ -n "$busy_pid" ] || return 0
  kill -TERM "$busy_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    alive "$busy_pid" || break
    sleep 0.1
  done
  kill -KILL "$busy_pid" 2>/dev/null || true
  wait "$busy_pid" 2>/dev/null || true
  # stress-ng ends its workers itself; this is for one that outlived it.
  for pid in "${busy_workers[@]}"; do
    [ "$(ps -o comm= -p "$pid" 2>/dev/null)" = stress-ng-cpu ] && kill -KILL "$pid" 2>/dev/null
  done
  busy_pid=""
  busy_workers=()
}
# A phase runs in the background and is waited for, so that a signal to this
# script is handled at once rather than after the phase.
phase_pid=""
stop_phase() {
  [ -n "$phase_pid" ] || return 0
  kill -TERM "$phase_pid" 2>/dev/null || true
  wait "$phase_pid" 2>/dev/null || true
  phase_pid=""
}
trap 'stop_phase; stop_load' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

status=0
summary=()
for phase in "${phases[@]}"; do
  if [ "$phase" = loaded ]; then
    start_load
    export MEASURE_BUSY_PIDS="${busy_workers[*]}" MEASURE_BUSY_COMMAND="${busy_command[*]:0:3}"
  fi
  phase_status=0
  E2E_COMMAND_TIMEOUT=$PHASE_TIMEOUT "$root/tests/e2e/run_with_display.sh" \
    /usr/bin/python3 "$root/tools/measure_program.py" "$phase" &
  phase_pid=$!
  wait "$phase_pid" || phase_status=$?
  phase_pid=""
  [ "$phase" = loaded ] && stop_load
  case $phase_status in
    0) summary+=("$phase: every target met") ;;
    1) summary+=("$phase: a target missed") ;;
    *) summary+=("$phase: the measurement failed (exit $phase_status)") ;;
  esac
  [ $phase_status -gt $status ] && status=$phase_status
done
echo
printf '%s\n' "${summary[@]}"
exit $status
