#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests and the end-to-end
# tests of the real program under Xvfb, then the web page's browser tests
# (scripts/test-web.sh). Every suite runs even when one before it failed;
# the end names the failed ones, and the exit code is non-zero if any did.
#
#   scripts/test.sh          the everyday run (a few minutes)
#   scripts/test.sh --full   what CI runs: the same, then the unit and
#                            end-to-end suites again in an AddressSanitizer +
#                            UndefinedBehaviorSanitizer build and in a
#                            ThreadSanitizer build, then the fuzzers for a
#                            bounded time (about 25 minutes on 2 cores)
#   scripts/test.sh --no-web ...   leaves the browser tests out, and says so
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
full=0
web=1
for option in "$@"; do
  case "$option" in
    --full) full=1 ;;
    --no-web) web=0 ;;
    *) echo "usage: scripts/test.sh [--full] [--no-web]" >&2; exit 2 ;;
  esac
done

"$root/scripts/ensure-packages.sh" g++ cmake make pkg-config libx11-dev libx11-xcb-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb openbox xdotool xclip x11-utils wmctrl imagemagick python3 python3-xlib \
  libsdl2-dev libxkbcommon-dev scdoc dpkg-dev lintian desktop-file-utils appstream strace clang-format acl

# Every suite runs, whatever the ones before it did: a user sees every
# failure at once. Each adds its counts; one that stops before its tests
# have run (a failed build) counts as one failure.
passed=0
failed=0
failed_suites=()
suite_failed() {
  failed_suites+=("$1")
  [ "${2:-0}" -gt 0 ] || failed=$((failed + 1))
}

# Configures, builds and runs the whole suite in one build directory.
run_suite() {
  local name=$1 build=$2 sanitizer=$3 counts
  echo "== $name"
  if ! cmake -S "$root" -B "$root/$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DTARNVOX_SANITIZE="$sanitizer" -DTARNVOX_BUILD_TESTS=ON >/dev/null ||
     ! cmake --build "$root/$build" -j "$jobs"; then
    echo "== $name: the build failed"
    suite_failed "$name"
    return
  fi
  local status=0
  (cd "$root/$build" && ctest -j "$jobs" --output-on-failure --timeout 400) |
    tee "$root/$build/ctest.log" || status=$?
  # ctest's summary: "97% tests passed, 2 tests failed out of 153".
  counts=$(sed -n 's/.*tests passed, \([0-9]*\) tests\? failed out of \([0-9]*\).*/\1 \2/p' \
             "$root/$build/ctest.log" | tail -n 1)
  local bad=${counts% *} total=${counts#* }
  if [ -n "$counts" ]; then
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  if [ $status -ne 0 ] || [ -z "$counts" ] || [ "$bad" -gt 0 ]; then
    suite_failed "$name" "${bad:-0}"
  fi
}

run_suite "all tests" build ""

if [ $web = 1 ]; then
  echo "== the web page in a browser"
  mkdir -p "$root/build-web"
  web_status=0
  "$root/scripts/test-web.sh" | tee "$root/build-web/test-web.log" || web_status=$?
  web_passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$root/build-web/test-web.log" | tail -n 1)
  web_failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$root/build-web/test-web.log" | tail -n 1)
  # A test cancelled (its suite's set-up failed) did not pass either.
  web_cancelled=$(sed -n 's/^# cancelled \([0-9]*\)$/\1/p' "$root/build-web/test-web.log" | tail -n 1)
  [ -z "$web_cancelled" ] || web_failed=$((${web_failed:-0} + web_cancelled))
  passed=$((passed + ${web_passed:-0}))
  failed=$((failed + ${web_failed:-0}))
  if [ $web_status -ne 0 ] || [ -z "$web_passed" ] || [ "${web_failed:-0}" -gt 0 ]; then
    [ -n "$web_passed" ] || echo "== the web page in a browser: stopped before its tests ran"
    suite_failed "the web page in a browser" "${web_failed:-0}"
  fi
else
  echo "== the web page in a browser: left out (--no-web)"
fi

if [ $full = 1 ]; then
  # Any sanitizer report ends the process with a non-zero code, which every
  # test notices: unit tests fail, and the end-to-end tests check exit codes.
  ASAN_OPTIONS="abort_on_error=0:exitcode=86:detect_leaks=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  TARNVOX_E2E_TIME_SCALE=3 run_suite "AddressSanitizer + UndefinedBehaviorSanitizer" build-asan address

  TSAN_OPTIONS="halt_on_error=1:exitcode=66:atexit_sleep_ms=0:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
  TARNVOX_E2E_TIME_SCALE=4 run_suite "ThreadSanitizer" build-tsan thread

  echo "== fuzzers"
  "$root/scripts/fuzz.sh" 60 || suite_failed "fuzzers"
fi

if [ ${#failed_suites[@]} -eq 0 ]; then
  echo "== every suite passed"
else
  echo "== failed suites: $(IFS=';'; echo "${failed_suites[*]}" | sed 's/;/; /g')"
fi
echo "tests: $passed passed, $failed failed"
[ ${#failed_suites[@]} -eq 0 ]
