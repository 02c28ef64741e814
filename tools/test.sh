#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   1. every test in a release build;
#   2. every test again built with AddressSanitizer and UndefinedBehaviorSanitizer;
#      SAVE, MAKE and LOAD under an outside fault injector (tools/fiu_test.sh);
#   3. every fuzz target for a short run (30 s each, all at once);
#   4. static analysis (clang-tidy and cppcheck), beside steps 1 to 3 at a
#      lower priority, so that it fills the time the tests spend waiting;
#   5. the benchmarks, for their report only, once nothing else runs.
# At the end it prints how long each step took and the ten slowest tests.
# ZRK_TEST_QUICK=1 runs step 1 alone.
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
cd "$(dirname "$0")/.."
tools/setup-machine.sh
jobs=$(nproc)
summary=()
timings=()
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
step_started=$SECONDS
# Ends the timing of a step and starts the next one's.
step_done() {  # name
    timings+=("$(printf '%-44s %4d s' "$1" $((SECONDS - step_started)))")
    step_started=$SECONDS
}
# The tests of a preset, in a temporary folder of their own (TMPDIR), which
# must be empty afterwards, as the source tree must be as it was: a test
# leaves nothing outside its own temporary folder. Under CI=true, where this
# command has installed every tool, a skipped test fails the run, by name.
run_ctest() {  # preset
    local log=$logs/ctest-$1.log
    local scratch tree_before status=0
    # No dot in the name: timidity, one of the outside judges, cuts an output
    # name at the first dot of the whole path.
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/zrk-tests-XXXXXX")
    tree_before=$(git status --porcelain --untracked-files=all 2>/dev/null || true)
    TMPDIR=$scratch ctest --preset "$1" -j "$jobs" --timeout 600 2>&1 | tee "$log" | grep -vE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' || true
    grep -q "100% tests passed" "$log" || status=1
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of' "$log" | tail -n 1)
    summary+=("$1: $line")
    local skipped
    skipped=$(grep -E '^[[:space:]]+[0-9]+ - .* \((Skipped|Not Run)\)' "$log" | sed -E 's/^[[:space:]]+[0-9]+ - //' || true)
    if [[ -n $skipped && ${CI:-} == true ]]; then
        echo "tests skipped under CI=true (a tool they need is missing; ctest -R NAME -V says which):" >&2
        printf '  %s\n' "$skipped" >&2
        status=1
    fi
    local left
    left=$(find "$scratch" -mindepth 1 -maxdepth 1 | awk 'NR <= 10')
    if [[ -n $left ]]; then
        echo "the $1 tests left files in their temporary folder:" >&2
        printf '  %s\n' "$left" >&2
        status=1
    fi
    if [[ $(git status --porcelain --untracked-files=all 2>/dev/null || true) != "$tree_before" ]]; then
        echo "the $1 tests changed the source tree:" >&2
        diff <(printf '%s\n' "$tree_before") <(git status --porcelain --untracked-files=all) >&2 || true
        status=1
    fi
    rm -rf "$scratch"
    return $status
}

echo "== release build and tests"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
step_done "release build"
analysis_pid=
if [[ ${ZRK_TEST_QUICK:-0} != 1 ]]; then
    # The analysis reads the release build's compile commands and builds
    # nothing, so it can run from here on beside the rest. It is given the
    # build folder by its full path so that it does not configure the build
    # again while that build's tests run.
    (ZRK_ANALYZE_BUILD_DIR="$PWD/build/release" nice -n 19 tools/analyze.sh >"$logs/analysis.log" 2>&1; echo $? >"$logs/analysis.rc") &
    analysis_pid=$!
fi
run_ctest release
step_done "release tests"

if [[ ${ZRK_TEST_QUICK:-0} != 1 ]]; then
    echo "== sanitizer build and tests"
    cmake --preset asan >/dev/null
    cmake --build --preset asan -j "$jobs"
    step_done "sanitizer build"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 run_ctest asan
    step_done "sanitizer tests"

    echo "== SAVE, MAKE and LOAD under the outside fault injector"
    fiu_runs=100  # of each of SAVE, MAKE and LOAD
    tools/fiu_test.sh "$fiu_runs" build/release
    summary+=("fiu: $((3 * fiu_runs)) runs, every file old or new under its own name, no crash")
    step_done "fault injection"

    echo "== fuzzing, 30 s a target"
    tools/fuzz.sh 30
    summary+=("fuzz: no findings")
    step_done "fuzz build and runs"

    echo "== static analysis (run beside the steps above)"
    wait "$analysis_pid" || true
    cat "$logs/analysis.log"
    [[ $(cat "$logs/analysis.rc" 2>/dev/null) == 0 ]] || { echo "static analysis: findings (above)"; exit 1; }
    summary+=("analysis: no findings")
    step_done "static analysis, what was left of it"

    echo "== benchmarks (report only)"
    # The waiting dialog's figures are among the benchmarks' (5 s each under CI).
    bench/run.sh build/release || echo "benchmarks: a figure missed its goal (reported, not failed)"
    step_done "benchmarks"
fi

echo "== the time of each step"
printf '%s\n' "${timings[@]}"
printf '%-44s %4d s\n' "in all" "$SECONDS"
echo "== the ten slowest tests"
for log in "$logs"/ctest-*.log; do
    preset=$(basename "$log" .log)
    preset=${preset#ctest-}
    sed -nE "s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9]+\.[0-9]+) sec$/\2 $preset \1/p" "$log"
done | sort -rn | awk 'NR <= 10 { printf "%8.2f s  %-7s %s\n", $1, $2, $3 }'

echo "== summary"
printf '%s\n' "${summary[@]}"
total=$(printf '%s\n' "${summary[@]}" | sed -nE 's/.*failed out of ([0-9]+).*/\1/p' | awk '{ t += $1 } END { print t + 0 }')
echo "tests: ${total} passed, 0 failed"
