#!/usr/bin/env bash
# Builds the web page and runs the browser tests (tests/web/*.test.js) in
# the three engines Debian ships: Chromium (headless, driven by
# playwright-core), Firefox ESR (headless, puppeteer-core over WebDriver
# BiDi) and WebKitGTK (WebKitWebDriver on an Xvfb display of its own); the
# npm packages download no browser. The page is served from 127.0.0.1 as a
# host with headers and as a plain static host. The MIDI test compares with
# tarnvox-sysex, built here from the desktop sources. The results come as
# TAP, one describe() per engine; TARNVOX_WEB_ENGINES=chromium,firefox runs
# some engines only.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/ensure-packages.sh" chromium firefox-esr webkit2gtk-driver xvfb xclip nodejs \
  python3 g++ cmake make pkg-config libsdl2-dev libxkbcommon-dev libx11-dev
# The image's Node.js brings npm with it; Debian's own has it apart.
command -v npm >/dev/null || "$root/scripts/ensure-packages.sh" npm
"$root/scripts/web.sh" --build

cmake -S "$root" -B "$root/build-web/native" -DCMAKE_BUILD_TYPE=Release \
  -DTARNVOX_BUILD_TESTS=OFF >/dev/null
nice cmake --build "$root/build-web/native" -j "$(nproc)" --target tarnvox-sysex

cd "$root/tests/web"
npm ci --no-audit --no-fund --loglevel=error
TARNVOX_SYSEX="$root/build-web/native/companion/tarnvox-sysex" \
  node --test --test-concurrency=1 --test-reporter=tap ./*.test.js
