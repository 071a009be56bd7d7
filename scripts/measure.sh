#!/usr/bin/env bash
# Measures the real program in a window: builds it and the bare freeglut
# window (tools/bare_window.cpp) in build-measure, then runs
# tools/measure_program.py on a private Xvfb with openbox and prints each
# figure against its target (launch time, key-to-echo delay, CPU while
# waiting, memory). Exits non-zero when a target is missed. Not part of the
# test command: the figures depend on the machine and its load.
# Usage: scripts/measure.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-measure"
"$root/scripts/ensure-packages.sh" g++ cmake make freeglut3-dev libx11-dev libgl1-mesa-dri \
  libbenchmark-dev xvfb openbox xdotool x11-utils python3 python3-xlib

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVOX_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarnvox-naming tarnvox-x11-helper bare-window

export TARNVOX_BINARY="$build/tarnvox-naming"
export TARNVOX_X11_HELPER="$build/tarnvox-x11-helper"
export TARNVOX_SOURCE_DIR="$root"
export TARNVOX_E2E_ARTIFACTS="$build/measure-artifacts"
export BARE_WINDOW="$build/tools/bare-window"
export PYTHONDONTWRITEBYTECODE=1
E2E_COMMAND_TIMEOUT=600 "$root/tests/e2e/run_with_display.sh" \
  /usr/bin/python3 "$root/tools/measure_program.py"
