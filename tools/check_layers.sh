#!/usr/bin/env bash
# Checks the includes of src/ against the layer table, src/layers.txt: each
# folder is one library and may include its own headers and those of the
# folders its line names, nothing else. Every include of a project header
# names its folder ("handoff/session.h"), so the folder is the first part of
# the path. Fails on
#   - an include the table does not allow (one that runs back up the layers,
#     or across to a folder not named);
#   - an allowance that no include uses, so that the table says what each
#     folder needs and not more;
#   - a folder of src/ missing from the table, or a line naming a folder that
#     is not there;
#   - a line naming a folder that is not on an earlier line, which is how a
#     circle would show: the lines run from the bottom up.
# Prints the counts it found either way. With --picture it prints the table
# as levels instead, each folder on the level above the highest it needs.
# Usage: tools/check_layers.sh [--picture] [SOURCE_DIR]
set -euo pipefail
picture=false
if [[ ${1:-} == --picture ]]; then
    picture=true
    shift
fi
root=${1:-$(dirname "$0")/..}
cd "$root/src"
table=layers.txt

declare -A allowed=()
declare -A used=()
declare -A place=()
order=()
failures=0
circles=0
while IFS= read -r row || [[ -n $row ]]; do
    row=${row%%#*}
    [[ $row =~ ^[[:space:]]*$ ]] && continue
    if [[ ! $row =~ ^[[:space:]]*([a-z_]+)[[:space:]]*:(.*)$ ]]; then
        echo "src/$table: a line that is not \"folder: folders\": $row"
        failures=$((failures + 1))
        continue
    fi
    folder=${BASH_REMATCH[1]}
    needs=${BASH_REMATCH[2]}
    if [[ -n ${allowed[$folder]+set} ]]; then
        echo "src/$table: $folder has two lines"
        failures=$((failures + 1))
    fi
    for need in $needs; do
        if [[ -z ${allowed[$need]+set} ]]; then
            echo "src/$table: $folder may include $need, which is not on a line before it"
            circles=$((circles + 1))
        fi
    done
    allowed[$folder]=" $needs "
    place[$folder]=${#order[@]}
    order+=("$folder")
done <"$table"

if $picture; then
    declare -A level=()
    top=0
    for folder in "${order[@]}"; do
        level[$folder]=0
        for need in ${allowed[$folder]}; do
            [[ -n ${level[$need]+set} ]] && ((level[$need] + 1 > level[$folder])) &&
                level[$folder]=$((level[$need] + 1))
        done
        ((level[$folder] > top)) && top=${level[$folder]}
    done
    for ((l = top; l >= 0; l--)); do
        line=""
        for folder in "${order[@]}"; do
            ((level[$folder] == l)) || continue
            line+=$(printf '  %-10s' "$folder")
            read -ra need_list <<<"${allowed[$folder]}"
            needs="${need_list[*]}"
            line+=$(printf '%-34s' "${needs:+-> ${needs// /, }}")
        done
        printf '%2d %s\n' "$l" "${line%"${line##*[! ]}"}"
    done
    exit 0
fi

for folder in "${order[@]}"; do
    [[ -d $folder ]] && continue
    echo "src/$table: names $folder, which is no folder of src/"
    failures=$((failures + 1))
done

includes=0
against=0
upward=0
for folder in */; do
    folder=${folder%/}
    if [[ -z ${allowed[$folder]+set} ]]; then
        echo "src/$folder: a folder without a line in src/$table"
        failures=$((failures + 1))
        continue
    fi
    # Every quoted include, as "file:line:included path".
    while IFS=: read -r file line included; do
        includes=$((includes + 1))
        target=${included%%/*}
        if [[ $target == "$included" ]]; then
            echo "src/$file:$line: includes \"$included\", which names no folder"
            against=$((against + 1))
        elif [[ $target == "$folder" ]]; then
            :
        elif [[ ${allowed[$folder]} != *" $target "* ]]; then
            echo "src/$file:$line: src/$folder includes \"$included\", which src/$table does not allow"
            against=$((against + 1))
            if [[ -n ${place[$target]+set} ]] && ((place[$target] > place[$folder])); then
                upward=$((upward + 1))
            fi
        else
            used[$folder/$target]=1
        fi
    done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" --include='*.h' --include='*.cpp' |
             sed -E 's/^([^:]*):([0-9]+):[^"]*"([^"]*)".*/\1:\2:\3/')
done

unused=0
for folder in "${order[@]}"; do
    [[ -d $folder ]] || continue
    for need in ${allowed[$folder]}; do
        if [[ -z ${used[$folder/$need]+set} ]]; then
            echo "src/$table: $folder may include $need, but no file of it does"
            unused=$((unused + 1))
        fi
    done
done

echo "${#order[@]} folders, $includes includes: $against against the table ($upward running back up)," \
    "$circles circles, $unused unused allowances"
failures=$((failures + against + circles + unused))
if ((failures > 0)); then
    echo "$failures finding(s) against the layer table"
    exit 1
fi
echo "every include of src/ follows the layer table"
