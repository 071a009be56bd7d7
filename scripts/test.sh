#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end
# tests of the real program under Xvfb, then the unit tests again in a
# ThreadSanitizer build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/ensure-packages.sh" g++ cmake make freeglut3-dev libx11-dev libgl1-mesa-dri \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb openbox xdotool xclip x11-utils wmctrl imagemagick python3 python3-xlib

echo "== build and run all tests"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVOX_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build" -j "$jobs"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure --timeout 300)

echo "== ThreadSanitizer: unit tests"
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNVOX_SANITIZE=thread \
  -DTARNVOX_BUILD_TESTS=ON >/dev/null
cmake --build "$root/build-tsan" -j "$jobs"
(cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest -j "$jobs" -L unit --output-on-failure --timeout 300)
