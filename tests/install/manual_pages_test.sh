#!/usr/bin/env bash
# The manual pages: mandoc finds nothing to warn about in either, and every
# long option that a program's or subcommand's --help lists is described in
# that program's page, in the subcommand's own section, with every value it
# lists as {a,b,c}, so that an option or a value added to a program and not
# to its page fails here.
#   manual_pages_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/test_lib.sh"
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
need_tool mandoc
make_work_dir

for page in "$source_dir"/man/*.1; do
    if ! mandoc -T lint -W warning "$page" > "$work/lint.txt" 2>&1 || [[ -s $work/lint.txt ]]; then
        fail "mandoc finds fault with ${page##*/}: $(cat "$work/lint.txt")"
    fi
done

# The page's source with its escaped hyphens as plain ones.
plain_page() {
    sed -e 's/\\-/-/g' "$source_dir/man/$1.1"
}

# The lines of a page's section: the top level's OPTIONS, or the
# subsection (.SS) whose title names the subcommand.
page_section() {  # PROGRAM [SUBCOMMAND]
    plain_page "$1" | awk -v sub_name="${2:-}" '
        /^\.S[HS] / {
            title = $0; sub(/^\.S[HS] +/, "", title); gsub(/"/, "", title)
            if (sub_name == "") on = ($1 == ".SH" && title == "OPTIONS")
            else if ($1 == ".SS") { on = 0; n = split(title, words, /[ ,]+/); for (i = 1; i <= n; i++) if (words[i] == sub_name) on = 1 }
            else on = 0
            next
        }
        on'
}

missing=()
for program in zrkfile zrk-editor; do
    [[ -f $source_dir/man/$program.1 ]] || fail "there is no manual page man/$program.1"
    whole_page=$(plain_page "$program")
    subs=$("$build_dir/$program" --help | help_subcommands)
    [[ -n $subs ]] || fail "$program --help lists no subcommands"
    for sub in "" $subs; do
        # shellcheck disable=SC2086
        options=$("$build_dir/$program" $sub --help | help_long_options)
        section=$(page_section "$program" "$sub")
        [[ -n $section ]] || { missing+=("$program $sub: no section in the page"); continue; }
        for option in $options; do
            # --help and --version are described once for every subcommand.
            if [[ $option == --help || $option == --version ]]; then
                grep -qE -- "$option([^-a-z0-9]|$)" <<<"$whole_page" ||
                    missing+=("$program: $option")
                continue
            fi
            grep -qE -- "$option([^-a-z0-9]|$)" <<<"$section" || missing+=("$program ${sub:-(no subcommand)}: $option")
        done
        # shellcheck disable=SC2086
        while read -r option value; do
            grep -qE -- "(^|[^a-z0-9])$value([^a-z0-9]|$)" <<<"$section" ||
                missing+=("$program ${sub:-(no subcommand)}: $option $value")
        done < <("$build_dir/$program" $sub --help | help_option_values)
    done
done
if ((${#missing[@]})); then
    printf 'not in the manual page: %s\n' "${missing[@]}" >&2
    fail "${#missing[@]} options of the programs are not described in their manual pages (man/PROGRAM.1: the OPTIONS section, or the subcommand's .SS section)"
fi
echo "ok: manual pages"
