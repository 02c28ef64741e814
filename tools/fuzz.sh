#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz", clang with libFuzzer) and runs every
# target at once for SECONDS each (default 30), each on a copy of its seed
# corpus from fuzz/corpus/<target>/. Prints the executions and findings of
# every target; the status is non-zero when any target found something.
#
#   tools/fuzz.sh [SECONDS]
#   FUZZ_KEEP_GOING=1 tools/fuzz.sh 600   # a finding does not end the run
#   FUZZ_TARGETS="fuzz_score_file fuzz_script" tools/fuzz.sh
#
# Findings (crash-*, leak-*, timeout-*, oom-*) and logs stay in
# build/fuzz/runs/<time>/<target>/; rerun one with build/fuzz/<target> FILE.
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
cd "$(dirname "$0")/.."

seconds=${1:-30}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    echo "usage: tools/fuzz.sh [SECONDS]" >&2
    exit 64
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

build=build/fuzz
runs=$build/runs/$(date +%Y%m%d-%H%M%S)
targets=${FUZZ_TARGETS:-$(for f in fuzz/*.cpp; do basename "$f" .cpp; done)}

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

started=()
for target in $targets; do
    exe=$PWD/$build/$target
    [[ -x $exe ]] || { echo "$target: not built" >&2; exit 1; }
    dir=$runs/$target
    mkdir -p "$dir/corpus" "$dir/findings"
    if [[ -d fuzz/corpus/$target ]]; then cp -R "fuzz/corpus/$target/." "$dir/corpus/"; fi
    mode=()
    if [[ ${FUZZ_KEEP_GOING:-0} == 1 ]]; then
        mode=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    fi
    (
        cd "$dir"
        set +e
        "$exe" "${mode[@]}" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
            -artifact_prefix=findings/ corpus >log 2>&1
        echo $? >rc
    ) &
    started+=("$target")
done
wait

status=0
printf '%-22s %14s %9s  %s\n' target executions findings log
for target in "${started[@]}"; do
    dir=$runs/$target
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' | tail -1 || true)
    if [[ -z $execs ]]; then
        # Fork mode reports progress lines "#N: cov: ..." instead.
        execs=$(grep -oE '^#[0-9]+' "$dir/log" | tail -1 | tr -d '#' || true)
    fi
    findings=$(find "$dir/findings" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    rc=$(cat "$dir/rc")
    if ((findings > 0)) || { ((rc != 0)) && [[ ${FUZZ_KEEP_GOING:-0} != 1 ]]; }; then status=1; fi
    printf '%-22s %14s %9s  %s\n' "$target" "${execs:-?}" "$findings" "$dir/log"
    # The first few; a keep-going run may save the same fault many times.
    find "$dir/findings" -type f | sort | head -5 | sed 's/^/    /'
    if ((findings > 5)); then echo "    ... and $((findings - 5)) more in $dir/findings"; fi
done
exit $status
