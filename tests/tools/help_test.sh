#!/usr/bin/env bash
# Every benchmark program and script, and every script of tools/, answers
# --help with its usage on standard output and status 0, and makes nothing:
# each runs in an empty folder that must stay empty (a tool that took
# "--help" for a file name would write it there). An unknown option is
# refused with status 64.
#   help_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../install/test_lib.sh"
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
make_work_dir

programs=()
for built in make_largest_score baseline_io floor_convert zrk_bench; do
    [[ -x $build_dir/$built ]] && programs+=("$build_dir/$built")
done
# A build without the benchmarks (the sanitizers' one) has the scripts alone.
for script in "$source_dir"/bench/*.sh "$source_dir"/tools/*.sh; do
    # The layer check takes the source folder as its one argument; the help
    # answer is sourced by the others.
    [[ ${script##*/} == check_layers.sh || ${script##*/} == script_help.sh ]] || programs+=("$script")
done
programs+=("/usr/bin/python3 $source_dir/bench/alternate.py")

for program in "${programs[@]}"; do
    folder=$work/run
    rm -rf "$folder"
    mkdir "$folder"
    # shellcheck disable=SC2086
    status=0
    (cd "$folder" && $program --help > "$work/out" 2> "$work/err") || status=$?
    [[ $status == 0 ]] || fail "$program --help: status $status: $(cat "$work/err")"
    [[ -s $work/out ]] || fail "$program --help printed nothing on standard output"
    [[ -z $(ls -A "$folder") ]] || fail "$program --help made $(ls -A "$folder")"
    # Google Benchmark has options of its own; the others refuse what they
    # do not know.
    [[ $program == */zrk_bench ]] && continue
    status=0
    (cd "$folder" && $program --no-such-option > /dev/null 2> "$work/err") || status=$?
    [[ $status == 64 ]] || fail "$program --no-such-option: status $status, not 64"
    [[ -z $(ls -A "$folder") ]] || fail "$program --no-such-option made $(ls -A "$folder")"
done
echo "ok: ${#programs[@]} programs take --help"
