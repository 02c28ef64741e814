#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. every test in a release build;
#   2. every test again built with AddressSanitizer and UndefinedBehaviorSanitizer;
#      SAVE, MAKE and LOAD under an outside fault injector (tools/fiu_test.sh);
#   3. every fuzz target for a short run (30 s each, all at once);
#   4. static analysis (clang-tidy and cppcheck);
#   5. the benchmarks, for their report only.
# ZRK_TEST_QUICK=1 runs step 1 alone.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-machine.sh
jobs=$(nproc)
summary=()
run_ctest() {  # preset
    local log
    log=$(mktemp)
    local status=0
    ctest --preset "$1" -j "$jobs" --timeout 600 2>&1 | tee "$log" | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' || true
    grep -q "100% tests passed" "$log" || status=1
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
    summary+=("$1: $line")
    rm -f "$log"
    return $status
}

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
run_ctest release

if [[ ${ZRK_TEST_QUICK:-0} != 1 ]]; then
    echo "== sanitizer build and tests"
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$jobs"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 run_ctest asan

    echo "== SAVE, MAKE and LOAD under the outside fault injector"
    fiu_runs=100  # of each of SAVE, MAKE and LOAD
    tools/fiu_test.sh "$fiu_runs" build/release
    summary+=("fiu: $((3 * fiu_runs)) runs, every file old or new under its own name, no crash")

    echo "== fuzzing, 30 s a target"
    tools/fuzz.sh 30
    summary+=("fuzz: no findings")

    echo "== static analysis"
    tools/analyze.sh
    summary+=("analysis: no findings")

    echo "== benchmarks (report only)"
    bench/run.sh build/release || echo "benchmarks: a figure missed its goal (reported, not failed)"
    if [[ -x bench/frontend_idle.sh ]]; then
        ZRK_IDLE_SECONDS=5 bench/frontend_idle.sh build/release || echo "frontend idle: a figure missed its goal (reported, not failed)"
    fi
fi

echo "== summary"
printf '%s\n' "${summary[@]}"
total=$(printf '%s\n' "${summary[@]}" | sed -nE 's/.*failed out of ([0-9]+).*/\1/p' | awk '{ t += $1 } END { print t + 0 }')
echo "tests: ${total} passed, 0 failed"
