#!/usr/bin/env bash
# Measures the web page against its targets (size, echo frame, idle CPU,
# time to the first prompt) in headless Chromium, and the first prompt in
# Firefox ESR too; see tests/web/measure.js.
# Exits non-zero when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/ensure-packages.sh" chromium firefox-esr nodejs python3
command -v npm >/dev/null || "$root/scripts/ensure-packages.sh" npm
"$root/scripts/web.sh" --build
cd "$root/tests/web"
npm ci --no-audit --no-fund --loglevel=error
node measure.js
