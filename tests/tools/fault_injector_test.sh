#!/usr/bin/env bash
# The outside fault injector's test leaves nothing behind: a few runs of
# tools/fiu_test.sh with a temporary folder of their own, which must be empty
# afterwards. The injector's control pipes, which a fault in its own
# clean-up used to leave, are never made.
#   fault_injector_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../install/test_lib.sh"
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
need_tool fiu-run
make_work_dir

mkdir "$work/tmp"
pipes_before=$(find /tmp -maxdepth 1 -name 'fiu-ctrl-*' 2> /dev/null | wc -l)
TMPDIR=$work/tmp "$source_dir/tools/fiu_test.sh" 4 "$build_dir" > "$work/out" 2>&1 ||
    fail "fiu_test.sh failed: $(cat "$work/out")"
left=$(ls -A "$work/tmp")
[[ -z $left ]] || fail "fiu_test.sh left in its temporary folder: $left"
# Others may run the injector on a shared machine at the same time; where the
# test command runs alone (CI=true) no new pipe may appear in /tmp either.
if [[ ${CI:-} == true ]]; then
    pipes_after=$(find /tmp -maxdepth 1 -name 'fiu-ctrl-*' 2> /dev/null | wc -l)
    ((pipes_after <= pipes_before)) || fail "fiu_test.sh left control pipes in /tmp"
fi
echo "ok: $(tail -n 1 "$work/out")"
