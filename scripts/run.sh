#!/usr/bin/env bash
# Builds the naming utility and starts it. Arguments go to the program
# (-display NAME, --scale N; see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/ensure-packages.sh" g++ cmake make pkg-config libsdl2-dev libx11-dev
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target tarnvox-naming tarnvox-x11-helper
exec "$root/build/tarnvox-naming" "$@"
