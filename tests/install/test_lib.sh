# Shared by the shell tests of the installed tree: failing with a reason, a
# temporary folder removed at the end, and the tools a test needs.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Sets `work` to a temporary folder for the test alone, removed when the
# test ends however it ends.
make_work_dir() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/zrk-install-test.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# A test that cannot run without TOOL is skipped (status 77, which ctest
# counts as skipped), except under CI=true, where the test command has
# installed every tool and a missing one is a fault of the machine.
need_tool() {
    command -v "$1" > /dev/null 2>&1 && return 0
    if [[ ${CI:-} == true ]]; then
        fail "$1 is not installed (tools/setup-machine.sh installs it)"
    fi
    echo "SKIP: $1 is not installed" >&2
    exit 77
}

# The subcommands that a program's --help (on standard input) lists.
help_subcommands() {
    awk '/^Subcommands:$/ { on = 1; next } /^$/ { on = 0 } on && $1 ~ /^[a-z][-a-z]*$/ { print $1 }'
}

# The long options that a --help (on standard input) lists.
help_long_options() {
    awk '/^Options:$/ { on = 1; next } /^$/ { on = 0 }
         on && $1 ~ /^-/ { n = split($1, names, ","); for (i = 1; i <= n; i++) if (names[i] ~ /^--/) print names[i] }'
}

# The values that the options of a --help (on standard input) list as
# {a,b,c}, one "OPTION VALUE" a line.
help_option_values() {
    awk '/^Options:$/ { on = 1; next } /^$/ { on = 0 }
         on && $1 ~ /^-/ && match($0, /\{[^}]*\}/) {
             n = split($1, names, ","); option = names[n]
             m = split(substr($0, RSTART + 1, RLENGTH - 2), values, ",")
             for (j = 1; j <= m; j++) print option, values[j]
         }'
}
