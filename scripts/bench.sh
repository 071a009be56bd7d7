#!/usr/bin/env bash
# Builds the benchmarks in a Release build (build-bench), runs them and prints
# each case against its floor: the median process CPU time per iteration of
# both, their ratio, and PASS when the case is within 2x of its floor; and
# the companion's decode's peak memory, PASS within 2.5x of its input.
# Exits non-zero when a case fails. Not part of the test command: timings
# depend on the machine's load.
# Usage: scripts/bench.sh [extra Google Benchmark options]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-bench"
"$root/scripts/ensure-packages.sh" g++ cmake make freeglut3-dev libx11-dev libsdl2-dev libxkbcommon-dev libbenchmark-dev python3

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARNVOX_BUILD_BENCHMARKS=ON \
  -DTARNVOX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tarnvox_bench tarnvox-sysex

results="$build/bench-results.json"
"$build/bench/tarnvox_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$results" --benchmark_out_format=json "$@"

/usr/bin/env python3 - "$results" <<'PY'
import json, sys

TARGET = 2.0
# Cases judged against a time limit of their own, in milliseconds, rather
# than against twice their floor: their floor shows the least work beside
# them, but the case must do far more than that least work.
LIMITS_MS = {
    "tarnvox-sysex 10,000-row CSV to .syx": 100.0,
    "tarnvox-sysex 10,000-row CSV to text": 100.0,
    "tarnvox-sysex decode 10,000-pass .syx": 100.0,
}
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
runs = json.load(open(sys.argv[1]))["benchmarks"]
MEMORY_TARGET = 2.5
medians, labels, units, rates, memory = {}, {}, {}, {}, {}
for run in runs:
    if run.get("aggregate_name") != "median":
        continue
    name = run["run_name"].split("/")[0]
    kind, case = name.split(":", 1)
    if kind == "memory":
        memory[case] = run
        continue
    medians[(kind, case)] = run["cpu_time"]
    units[(kind, case)] = run["time_unit"]
    if kind == "case" and "items_per_second" in run:
        rates[case] = "%.2f M chars/s" % (run["items_per_second"] / 1e6)
    if run.get("label"):
        labels[case] = run["label"]

cases = [case for kind, case in medians if kind == "case"]
failed = 0
print()
print("Median process CPU time per iteration (5 repetitions); target: within %gx of the floor,"
      " or the limit shown" % TARGET)
header = "%-45s %12s %12s %7s  %s" % ("case", "case time", "floor time", "ratio", "verdict")
print(header)
print("-" * len(header))
for case in cases:
    unit = units[("case", case)]
    mine = medians[("case", case)]
    floor = medians.get(("floor", case))
    if floor is None:
        print("%-45s %9.2f %-2s %12s %7s  %s" % (case, mine, unit, "-", "-", "FAIL (no floor)"))
        failed += 1
        continue
    ratio = mine / floor
    if case in LIMITS_MS:
        limit = LIMITS_MS[case]
        verdict = ("PASS" if mine * TO_MS[unit] <= limit else "FAIL") + " (limit %g ms)" % limit
    else:
        verdict = "PASS" if ratio <= TARGET else "FAIL"
    failed += verdict.startswith("FAIL")
    print("%-45s %9.2f %-2s %9.2f %-2s %6.2fx  %s  %s" % (case, mine, unit, floor, unit, ratio, verdict,
                                                        rates.get(case, "")))
print()
print("Floors:")
for case in cases:
    print("  %-43s %s" % (case, labels.get(case, "")))
if memory:
    print()
    print("Peak resident memory of the companion (median of 5 runs); target: within %gx of its"
          " input. Floor: the same bank with a fault in its last byte (read, checked, no output)"
          % MEMORY_TARGET)
    header = "%-55s %9s %9s %9s %7s  %s" % ("case", "input", "peak", "floor", "ratio", "verdict")
    print(header)
    print("-" * len(header))
    for case, run in memory.items():
        ratio = run["peak_per_input"]
        verdict = "PASS" if ratio <= MEMORY_TARGET else "FAIL"
        failed += verdict == "FAIL"
        print("%-55s %5.1f MiB %5.1f MiB %5.1f MiB %6.2fx  %s" % (
            case, run["input_MiB"], run["peak_MiB"], run["floor_peak_MiB"], ratio, verdict))
sys.exit(1 if failed else 0)
PY
