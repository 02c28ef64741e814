#!/usr/bin/env bash
# Fails when a source file includes a header of a folder that its own folder
# must not build on. Each folder of src/ is one library, and the libraries
# build in one direction: a folder may include its own headers and those of
# the folders listed for it below, never one above it. Every include of a
# project header names its folder ("handoff/session.h"), so the folder is the
# first part of the path; a folder missing from the table fails too, so that
# a new one is given its place.
# Usage: tools/check_layers.sh [SOURCE_DIR]
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root/src"

companion="platform handoff dialogs scorefile make load companion"
declare -A allowed=(
    [platform]="platform"
    [handoff]="platform handoff"
    [dialogs]="platform handoff dialogs"
    [scorefile]="platform handoff dialogs scorefile"
    [make]="platform handoff dialogs scorefile make"
    [load]="platform handoff dialogs scorefile make load"
    [companion]="$companion"
    [music]="$companion music"
    [frontends]="$companion frontends"
    [app]="$companion music frontends app"
)

failures=0
for folder in */; do
    folder=${folder%/}
    if [[ -z ${allowed[$folder]+set} ]]; then
        echo "src/$folder: a folder without a place in the layer table of $0"
        failures=$((failures + 1))
        continue
    fi
    # Every quoted include, as "file:line:included path".
    while IFS=: read -r file line included; do
        target=${included%%/*}
        if [[ $target == "$included" ]]; then
            echo "src/$file:$line: includes \"$included\", which names no folder"
            failures=$((failures + 1))
        elif [[ " ${allowed[$folder]} " != *" $target "* ]]; then
            echo "src/$file:$line: src/$folder includes \"$included\", against the layer order"
            failures=$((failures + 1))
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" --include='*.h' --include='*.cpp' |
             sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1:\2:\3/')
done

if ((failures > 0)); then
    echo "$failures finding(s) against the layer order"
    exit 1
fi
echo "every include of src/ follows the layer order"
