#!/usr/bin/env bash
# Builds everything a user runs and installs: the program, its X11 helper,
# the command-line companion tarnvox-sysex and the manual pages, in build/
# (or the folder given), with the tests left out; the build checks the
# layers first (tools/check_layers.py). `cmake --install` works
# from the build this leaves. scripts/run.sh starts with it.
#
#   scripts/build.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
"$root/scripts/ensure-packages.sh" g++ cmake make pkg-config libsdl2-dev libxkbcommon-dev libx11-dev scdoc python3
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "Built: $build/tarnvox-naming (the program)"
echo "       $build/companion/tarnvox-sysex (the command-line companion)"
