# Bash completion of zrkfile and zrk-editor. The subcommands, options and
# option values come from the program's own --help, so that they are always
# those of the program being completed, whatever its version.

# The words of one kind that `PROGRAM [SUBCOMMAND] --help` lists: "options"
# (every short and long option), "subcommands", or "values OPTION" (the
# values an option takes when its help lists them as {a,b,c}).
_zrk_help_words() {
    local kind=$1 option=$2
    shift 2
    "$@" --help 2>/dev/null | awk -v kind="$kind" -v option="$option" '
        /^[A-Za-z][A-Za-z ]*:$/ { section = $0; next }
        /^$/ { section = "" }
        kind == "subcommands" && section == "Subcommands:" && $1 ~ /^[a-z][-a-z]*$/ { print $1 }
        kind != "subcommands" && section == "Options:" && $1 ~ /^-/ {
            n = split($1, names, ",")
            for (i = 1; i <= n; i++) {
                if (kind == "options") print names[i]
                else if (names[i] == option && match($0, /\{[^}]*\}/)) {
                    m = split(substr($0, RSTART + 1, RLENGTH - 2), values, ",")
                    for (j = 1; j <= m; j++) print values[j]
                }
            }
        }'
}

_zrk_complete() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local -a program=("${COMP_WORDS[0]}")
    # Words after zrk-editor's "--" are zrkfile's own options.
    local i word sub= after_dashes=0
    local subcommands
    subcommands=$(_zrk_help_words subcommands "" "${program[@]}")
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -- && ${program[0]##*/} == zrk-editor ]]; then
            after_dashes=1
            local editor_dir=${program[0]%/*}
            [[ $editor_dir == "${program[0]}" ]] && program=(zrkfile) || program=("$editor_dir/zrkfile")
            sub=
            subcommands=
            continue
        fi
        if [[ -z $sub && $word != -* ]] && grep -qx -- "$word" <<<"$subcommands"; then
            sub=$word
        fi
    done
    [[ -n $sub ]] && program+=("$sub")

    COMPREPLY=()
    if [[ $prev == -* ]]; then
        local values
        values=$(_zrk_help_words values "$prev" "${program[@]}")
        if [[ -n $values ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
            return 0
        fi
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_zrk_help_words options "" "${program[@]}")" -- "$cur")
    elif [[ -z $sub && -n $subcommands && $after_dashes == 0 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur")
    fi
    # Nothing matched: readline completes file names (complete -o default).
    return 0
}

complete -o default -F _zrk_complete zrkfile zrk-editor
