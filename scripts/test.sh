#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end
# tests of the real program under Xvfb, then the web page's browser tests
# (scripts/test-web.sh).
#
#   scripts/test.sh          the everyday run (a few minutes)
#   scripts/test.sh --full   what CI runs: the same, then the unit and
#                            end-to-end suites again in an AddressSanitizer +
#                            UndefinedBehaviorSanitizer build and in a
#                            ThreadSanitizer build, then the fuzzers for a
#                            bounded time (about 25 minutes on 2 cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
full=0
[ "${1:-}" = "--full" ] && full=1

"$root/scripts/ensure-packages.sh" g++ cmake make pkg-config libx11-dev libx11-xcb-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb openbox xdotool xclip x11-utils wmctrl imagemagick python3 python3-xlib \
  libsdl2-dev libxkbcommon-dev scdoc dpkg-dev lintian desktop-file-utils appstream strace clang-format acl

passed=0
# Configures, builds and runs the whole suite in one build directory; a
# failing test ends the script.
run_suite() {
  local build=$1 sanitizer=$2
  cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNVOX_SANITIZE="$sanitizer" -DTARNVOX_BUILD_TESTS=ON >/dev/null
  cmake --build "$root/$build" -j "$jobs"
  (cd "$root/$build" && ctest -j "$jobs" --output-on-failure --timeout 400) | tee "$root/$build/ctest.log"
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$root/$build/ctest.log")
  passed=$((passed + ${count:-0}))
}

echo "== all tests"
run_suite build ""

echo "== the web page in a browser"
mkdir -p "$root/build-web"
"$root/scripts/test-web.sh" | tee "$root/build-web/test-web.log"
web_count=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$root/build-web/test-web.log")
passed=$((passed + ${web_count:-0}))

if [ $full = 0 ]; then
  echo "tests: $passed passed, 0 failed"
  exit 0
fi

# Any sanitizer report ends the process with a non-zero code, which every
# test notices: unit tests fail, and the end-to-end tests check exit codes.
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS="abort_on_error=0:exitcode=86:detect_leaks=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
TARNVOX_E2E_TIME_SCALE=3 run_suite build-asan address

echo "== ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1:exitcode=66:atexit_sleep_ms=0:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
TARNVOX_E2E_TIME_SCALE=4 run_suite build-tsan thread

echo "== fuzzers"
"$root/scripts/fuzz.sh" 60

echo "== plain, AddressSanitizer and ThreadSanitizer builds passed; fuzzers found nothing"
echo "tests: $passed passed, 0 failed"
