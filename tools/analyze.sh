#!/usr/bin/env bash
# Static analysis of src/: clang-tidy with the checks of .clang-tidy, using the
# compile commands of the release build (configured here when missing), and
# cppcheck through tools/cppcheck.sh. Fails on any finding of either.
#
#   tools/analyze.sh                 # both
#   ZRK_ANALYZE_BUILD_DIR=DIR ...    # another build's compile_commands.json
set -uo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=${ZRK_ANALYZE_BUILD_DIR:-build/release}

# Configured every time, so that a new source file is in the commands.
if [[ $build == build/release ]]; then
    cmake --preset release >/dev/null || exit 1
elif [[ ! -f $build/compile_commands.json ]]; then
    echo "analyze: no $build/compile_commands.json" >&2
    exit 1
fi

status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== clang-tidy ($jobs jobs)"
# Every translation unit under src/; headers under src/ through the header
# filter of .clang-tidy.
if ! run-clang-tidy -p "$build" -j "$jobs" -quiet "$PWD/src/" >"$log" 2>&1; then status=1; fi
# Each finding once, however many units include its header.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u)
if [[ -n $findings ]]; then
    echo "$findings"
    status=1
elif ((status != 0)); then
    # No finding, but clang-tidy failed: a unit that does not compile.
    sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -v '^clang-tidy-\|^Suppressed\|^Use -header-filter' | tail -40
fi
echo "clang-tidy: $(printf '%s' "$findings" | grep -c . || true) findings"

echo "== cppcheck"
if ! tools/cppcheck.sh; then status=1; fi

exit $status
