#!/usr/bin/env bash
# Measures the real program as a user's machine sees it, side by side in one
# run with its floors: builds it, its helper and the bare windows of tools/
# (bare-sdl-window, and bare-window with freeglut + GL as an extra column) in
# build-measure, then runs tools/measure_program.py on a private Xvfb with
# openbox, which also runs xterm with a shell reading lines. Prints one table
# of wake-ups and CPU in every wait state, key-to-echo delay, peak memory and
# launch time, each beside its floor, with the ratio and the target; exits
# non-zero when a target is missed. Not part of the test command: the
# figures depend on the machine and its load.
# Usage: scripts/measure.sh   (MEASURE_WAIT_SECONDS sets the seconds counted
#                              in each wait state, 6 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-measure"
"$root/scripts/ensure-packages.sh" g++ cmake make freeglut3-dev libx11-dev libgl1-mesa-dri \
  libsdl2-dev libbenchmark-dev xvfb openbox xdotool x11-utils xterm python3 python3-xlib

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
E2E_COMMAND_TIMEOUT=900 "$root/tests/e2e/run_with_display.sh" \
  /usr/bin/python3 "$root/tools/measure_program.py"
