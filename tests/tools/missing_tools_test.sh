#!/usr/bin/env bash
# A test that needs an outside tool is skipped where the tool is missing, and
# fails under CI=true, where the test command has installed every tool, with
# a message that names the tool: a C++ test (the terminal frontend's, which
# needs tmux) and a shell test (the manual pages', which needs mandoc), each
# run with a PATH that lacks the tool.
#   missing_tools_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/../install/test_lib.sh"
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
make_work_dir

# A PATH of the few programs the tests use besides the missing tool.
mkdir "$work/bin"
for program in sh bash env cat sed awk grep mktemp rm mkdir ls head tr od cmp find dirname basename; do
    found=$(command -v "$program") && ln -s "$found" "$work/bin/$program"
done
bare_path=$work/bin

run_without() {  # CI-VALUE COMMAND...
    local ci=$1
    shift
    env -i HOME="$work" PATH="$bare_path" CI="$ci" "$@" > "$work/out" 2>&1
}

# The C++ test: skipped, or failed naming tmux.
gtest=("$build_dir/frontends_tests" --gtest_filter=TerminalRunTest.EditingKeysReachTheField)
run_without false "${gtest[@]}" || fail "the test failed without CI=true: $(cat "$work/out")"
grep -q "SKIPPED" "$work/out" || fail "the test was not skipped: $(cat "$work/out")"
if run_without true "${gtest[@]}"; then
    fail "the test passed under CI=true without tmux: $(cat "$work/out")"
fi
grep -q "tmux is not installed (tools/setup-machine.sh installs it)" "$work/out" ||
    fail "the failure does not name tmux: $(cat "$work/out")"

# The shell test: status 77 (skipped for ctest), or a failure naming mandoc.
shell_test=(bash "$source_dir/tests/install/manual_pages_test.sh" "$source_dir" "$build_dir")
status=0
run_without false "${shell_test[@]}" || status=$?
[[ $status == 77 ]] || fail "the shell test ended with $status, not 77: $(cat "$work/out")"
status=0
run_without true "${shell_test[@]}" || status=$?
[[ $status == 1 ]] || fail "the shell test ended with $status under CI=true: $(cat "$work/out")"
grep -q "mandoc is not installed" "$work/out" || fail "the failure does not name mandoc: $(cat "$work/out")"
echo "ok: missing tools"
