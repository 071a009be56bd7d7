#!/usr/bin/env bash
# Runs the program under address-space limits (as `ulimit -v` sets them),
# one run a limit, on a private Xvfb with openbox, and prints how each run
# ended: a working window (closed again), a critical-error message window
# and exit 70 once dismissed, one line and exit 1, or the dynamic loader's
# line and exit 127 below the size of the libraries. Exits 1 when any run
# hung without a window or died without a word. Builds the program and its
# helper in build-memory first.
# Usage: scripts/memory-limits.sh [LIMIT_MB...]   (default 60 down to 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-memory"
"$root/scripts/ensure-packages.sh" g++ cmake make libx11-dev libsdl2-dev libxkbcommon-dev xvfb openbox xdotool \
  x11-utils python3 python3-xlib

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarnvox-naming tarnvox-x11-helper

export TARNVOX_BINARY="$build/tarnvox-naming"
export TARNVOX_X11_HELPER="$build/tarnvox-x11-helper"
export TARNVOX_SOURCE_DIR="$root"
export TARNVOX_E2E_ARTIFACTS="$build/memory-artifacts"
export PYTHONPATH="$root/tests/e2e"
export PYTHONDONTWRITEBYTECODE=1
E2E_COMMAND_TIMEOUT=900 "$root/tests/e2e/run_with_display.sh" \
  /usr/bin/python3 "$root/tests/e2e/memory_limits.py" "$@"
