# Sourced by the scripts of tools/ and bench/ before they do anything:
# --help (or -h) prints the comment at the head of the script and ends, and
# any other option is refused with status 64, so that no script takes an
# option for a count, a folder or a file to write.
answer_help() {
    case "${1:-}" in
        -h | --help)
            sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
            exit 0
            ;;
        -*)
            echo "$(basename "$0"): unknown option $1 (--help says what it takes)" >&2
            exit 64
            ;;
    esac
}
