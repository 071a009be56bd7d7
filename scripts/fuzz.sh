#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz), replays every saved
# regression and seed, then fuzzes each target for a bounded time, starting
# from its committed seeds in fuzz/corpus/<target>/. New corpus entries stay
# in build-fuzz/corpus/<target>/; a crash is written to
# fuzz/regressions/<target>/, where every later run replays it, and the
# script fails.
# Usage: scripts/fuzz.sh [seconds per target, default 60; 0 only replays]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"
targets=(fuzz_line_value fuzz_print fuzz_companion)
# Longest input per target: a typed line holds at most 255 bytes (a little
# more lets the conversion see longer texts); a kilobyte of print operations
# already scrolls the page many times over; a kilobyte of CSV is dozens of
# rows.
declare -A longest=([fuzz_line_value]=512 [fuzz_print]=1024 [fuzz_companion]=1024)
"$root/scripts/ensure-packages.sh" clang libclang-rt-dev cmake make pkg-config libsdl2-dev libxkbcommon-dev libx11-dev

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNVOX_BUILD_FUZZERS=ON -DTARNVOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

status=0
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  seeds="$root/fuzz/corpus/$target"
  regressions="$root/fuzz/regressions/$target"
  mkdir -p "$regressions" "$build/corpus/$target"

  mapfile -t replay < <(find "$regressions" "$seeds" -type f ! -name '.*' | sort)
  echo "== $target: replaying ${#replay[@]} saved inputs"
  if [ ${#replay[@]} -gt 0 ] && ! "$binary" "${replay[@]}" >"$build/$target-replay.log" 2>&1; then
    echo "FAIL: $target fails on a saved input; see $build/$target-replay.log"
    tail -n 30 "$build/$target-replay.log"
    status=1
    continue
  fi
  [ "$seconds" -gt 0 ] || continue

  echo "== $target: fuzzing for $seconds s"
  dictionary=()
  [ -f "$root/fuzz/${target#fuzz_}.dict" ] && dictionary=(-dict="$root/fuzz/${target#fuzz_}.dict")
  if ! "$binary" -max_total_time="$seconds" -max_len="${longest[$target]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$regressions/" "${dictionary[@]}" \
      "$build/corpus/$target" "$seeds" >"$build/$target-fuzz.log" 2>&1; then
    echo "FAIL: $target crashed; the input is in $regressions/; log: $build/$target-fuzz.log"
    grep -E "ERROR|SUMMARY|abort|==[0-9]+==|Test unit written" "$build/$target-fuzz.log" | head -n 20 || true
    status=1
    continue
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$target-fuzz.log" | sed 's/^/   /'
  echo "   corpus: $(find "$build/corpus/$target" -type f | wc -l) entries; no crash"
done
exit $status
