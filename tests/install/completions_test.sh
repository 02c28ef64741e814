#!/usr/bin/env bash
# The bash and zsh completions offer what the programs take: a table of
# command lines, each with the words that must be offered at its end (the
# last word being the one completed) and words that must not be.
#   completions_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/test_lib.sh"
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
need_tool zsh
make_work_dir

# line | offered | not offered (space-separated; "" is the word being typed)
cases=(
    'zrkfile con|convert|render'
    'zrkfile |convert render play info export import|--help'
    'zrkfile --frontend |auto window terminal headless|convert'
    'zrkfile render --fo|--force --format|--fit --mono'
    'zrkfile render --format |wav png|--force'
    'zrkfile import --|--fit --tracks --channels --force|--mono --json'
    'zrkfile --scale 2 info --|--json|--fit'
    'zrk-editor s|save setup|load'
    'zrk-editor save --s|--score --sp|--frontend'
    'zrk-editor save --score X.ZRK -- --fr|--frontend|--score'
    'zrk-editor save -- --frontend |auto window terminal headless|'
)

# Bash: the completion function with the words and cursor bash would give it.
bash_offers() {  # LINE
    PATH="$build_dir:/usr/bin:/bin" bash -c '
        source "$1"
        read -r -a COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _zrk_complete
        printf "%s\n" "${COMPREPLY[@]}"' _ "$source_dir/completions/zrkfile.bash" "$1"
}

# Zsh: the completion function with the completion system's words, cursor
# and prefix, and compadd and _files standing in to print what is offered
# (compadd, as the real one, only what begins with the prefix).
zsh_offers() {  # LINE
    PATH="$build_dir:/usr/bin:/bin" zsh -f -c '
        compadd() {
            local -a offered
            if [[ $1 == -a ]]; then offered=("${(@P)2}"); else offered=("$@"); fi
            print -rl -- ${(M)offered:#${PREFIX}*}
        }
        _files() { print -r -- "(files)"; }
        words=(${=2})
        [[ $2 == *" " ]] && words+=("")
        CURRENT=$#words
        PREFIX=$words[CURRENT]
        source "$1"' _ "$source_dir/completions/_zrkfile" "$1"
}

check_offers() {  # SHELL LINE OFFERED NOT_OFFERED OUTPUT
    local shell=$1 line=$2 offered=$3 not_offered=$4 output=$5 word
    for word in $offered; do
        grep -qxF -- "$word" <<<"$output" || fail "$shell: '$line' does not offer $word (offers: $(tr '\n' ' ' <<<"$output"))"
    done
    for word in $not_offered; do
        ! grep -qxF -- "$word" <<<"$output" || fail "$shell: '$line' offers $word"
    done
}

for entry in "${cases[@]}"; do
    IFS='|' read -r line offered not_offered <<<"$entry"
    check_offers bash "$line" "$offered" "$not_offered" "$(bash_offers "$line")"
    check_offers zsh "$line" "$offered" "$not_offered" "$(zsh_offers "$line")"
done

# A subcommand's file arguments are left to the shell's file completion.
[[ -z $(bash_offers 'zrkfile convert ') ]] || fail "bash: 'zrkfile convert ' offers words, not files"
[[ $(zsh_offers 'zrkfile convert ') == "(files)" ]] || fail "zsh: 'zrkfile convert ' does not complete files"
echo "ok: completions"
