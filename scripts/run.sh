#!/usr/bin/env bash
# Builds the naming utility (scripts/build.sh: also the companion
# build/companion/tarnvox-sysex and the manual pages) and starts it.
# Arguments go to the program (-display NAME, --scale N; see --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" "$root/build"
exec "$root/build/tarnvox-naming" "$@"
