#!/usr/bin/env bash
# Builds the web page and runs the browser tests: the page in headless
# Chromium (Debian's), driven by playwright-core from the npm registry (it
# downloads no browser), served from 127.0.0.1 with and without the
# isolation headers. The MIDI test compares with tarnvox-sysex, built here
# from the desktop sources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/ensure-packages.sh" chromium nodejs python3 g++ cmake make pkg-config \
  libsdl2-dev libxkbcommon-dev libx11-dev
# The image's Node.js brings npm with it; Debian's own has it apart.
command -v npm >/dev/null || "$root/scripts/ensure-packages.sh" npm
"$root/scripts/web.sh" --build

cmake -S "$root" -B "$root/build-web/native" -DCMAKE_BUILD_TYPE=Release \
  -DTARNVOX_BUILD_TESTS=OFF >/dev/null
nice cmake --build "$root/build-web/native" -j "$(nproc)" --target tarnvox-sysex

cd "$root/tests/web"
npm ci --no-audit --no-fund --loglevel=error
TARNVOX_SYSEX="$root/build-web/native/companion/tarnvox-sysex" \
  node --test --test-concurrency=1 --test-reporter=tap page.test.js keys.test.js reader.test.js touch.test.js midi.test.js
