#!/usr/bin/env bash
# Runs SAVE, MAKE and LOAD under libfiu's fault injector (fiu-run -x), which
# fails the real POSIX I/O calls of the companion at random, each run
# followed by a clean start of the editor stand-in. Every run must leave the
# old or the new bytes under the file's own name, no backup, a hand-off set
# the editor reads, and no crash (a signal death or a sanitizer report; an
# orderly stop with status 2 is fine, and so is status 1 when the injector
# makes the memory file look missing).
# Usage: tools/fiu_test.sh [RUNS] [BUILD_DIR]   (RUNS for each command, default 100)
# BUILD_DIR is a release build: the sanitizers' runtime does not run under
# the injector's preload library (the programs die at start even with no
# fault enabled).
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
cd "$(dirname "$0")/.."
runs="${1:-100}"
build="${2:-build/release}"
if [ "$build" = build/release ]; then  # the default build is made first
  cmake --preset release >/dev/null
  cmake --build --preset release --target zrkfile zrk-editor >/dev/null
fi
command -v fiu-run >/dev/null || { echo "fiu_test: fiu-run is missing (Debian package fiu-utils)" >&2; exit 1; }
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
editor="$build/zrk-editor"
companion="$build/zrkfile"
score="$PWD/tests/data/TWINKLE.ZRK"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
# What the programs make for themselves goes under the run's own folder.
mkdir "$root/tmp"
export TMPDIR="$root/tmp"

old_bytes=$'an older file of this name\r\n\x1a'
save_script=$'wait FILE NAME\nkey RIGHT RIGHT\ntype SONG\nclick 362 247\nwait Overwrite?\nclick 362 247\n'
load_script=$'wait FILE NAME\nkey DEL DEL DEL DEL DEL DEL DEL\ntype SONG\nclick 362 247\n'
hand_off=(ZRKTEMP0.\$\$\$ ZRKTEMP1.\$\$\$ ZRKTEMP2.\$\$\$)

# The editor's hand-over for a command, as it stands when the companion
# starts: a working directory, the old file, and the start mark set.
make_template() {
  local command="$1" target="$2" dir="$root/template-$1"
  "$editor" setup "$dir" >/dev/null
  printf '%s' "$old_bytes" > "$dir/$target"
  if [ "$command" = load ]; then cp "$score" "$dir/SONG.ZRK"; fi
  printf '' > "$dir/s.txt"
  (cd "$dir" && "$editor" "$command" --score "$score" -- --script s.txt >/dev/null 2>&1) || true
  printf '\001' | dd of="$dir/MACHINE.RAM" bs=1 seek=$((0x3B9)) conv=notrunc status=none
  if [ "$command" = load ]; then printf '%s' "$load_script" > "$dir/s.txt"; else printf '%s' "$save_script" > "$dir/s.txt"; fi
}

fresh() { rm -rf "$2"; cp -a "$root/template-$1" "$2"; }

hand_off_sum() { (cd "$1" && cat "${hand_off[@]}" | md5sum | cut -d' ' -f1); }

failures=0
total=0
crashes=0
stopped=0
completed=0
for run_kind in save:SONG.ZRK make:SONG.MDC load:SONG.ZRK; do
  command="${run_kind%%:*}"
  target="${run_kind#*:}"
  make_template "$command" "$target"
  work="$root/work"
  old_set="$(hand_off_sum "$root/template-$command")"
  old_target="$(md5sum < "$root/template-$command/$target")"
  # The run without faults gives the new bytes and the new hand-off set.
  fresh "$command" "$work"
  (cd "$work" && "$companion" --script s.txt >/dev/null 2>&1) || true
  new_set="$(hand_off_sum "$work")"
  new_target="$(md5sum < "$work/$target")"
  if [ "$command" != load ] && [ "$new_target" = "$old_target" ]; then
    echo "fiu_test: the run without faults did not replace $target" >&2
    exit 1
  fi
  for ((i = 0; i < runs; i++)); do
    fresh "$command" "$work"
    # Faults from rare to frequent, so that runs get far into the write as
    # well as failing early.
    case $((i % 4)) in 0) p=0.002 ;; 1) p=0.01 ;; 2) p=0.03 ;; *) p=0.05 ;; esac
    status=0
    # -f "": no remote control pipes. The injector makes a pair of them for
    # every process it starts and removes them at exit, through the very
    # calls it fails: a fault there left them behind.
    (cd "$work" && fiu-run -x -f "" -c "enable_random name=posix/io/*,probability=$p" \
        "$companion" --script s.txt >"$root/out" 2>"$root/err") || status=$?
    total=$((total + 1))
    problem=""
    if [ "$status" -ge 128 ] || grep -qE 'Sanitizer|runtime error' "$root/err"; then
      problem="crashed (status $status)"
      crashes=$((crashes + 1))
    fi
    # 0 the hand-back, 2 a stop with a message, 3 the script ended at a
    # message; 1 when the injector makes opening the memory file fail with
    # "no such file", which the program rightly reads as a machine without a
    # start mark (it then touches nothing); anything else is a fault of its own.
    case "$status" in
      0 | 2 | 3) ;;
      1) grep -q 'holds no start mark' "$root/err" || [ -n "$problem" ] || problem="ended with status 1: $(head -1 "$root/err")" ;;
      *) [ -n "$problem" ] || problem="ended with status $status" ;;
    esac
    [ "$status" = 2 ] && stopped=$((stopped + 1))
    [ "$status" = 0 ] && completed=$((completed + 1))
    # The clean start: the editor stand-in recovers and reads the hand-off set.
    if ! (cd "$work" && "$editor" report >/dev/null 2>"$root/report.err"); then
      problem="$problem; the hand-off set cannot be read: $(head -1 "$root/report.err")"
    fi
    set_now="$(hand_off_sum "$work")"
    [ "$set_now" = "$old_set" ] || [ "$set_now" = "$new_set" ] || problem="$problem; a torn hand-off set"
    if [ ! -f "$work/$target" ]; then
      problem="$problem; $target is gone"
    else
      now="$(md5sum < "$work/$target")"
      [ "$now" = "$old_target" ] || [ "$now" = "$new_target" ] || problem="$problem; $target holds neither the old nor the new bytes"
    fi
    [ ! -e "$work/SONG.\$\$\$" ] || problem="$problem; SONG.\$\$\$ left"
    if [ -n "$problem" ]; then
      failures=$((failures + 1))
      echo "fiu_test: $command run $i (p=$p, status $status): ${problem#; }" >&2
      sed 's/^/    /' "$root/err" | head -5 >&2
    fi
  done
done
leftovers="$(find "$root" -name 'fiu-ctrl-*' | head -3)"
if [ -n "$leftovers" ]; then
  echo "fiu_test: the injector left its pipes: $leftovers" >&2
  failures=$((failures + 1))
fi
echo "fiu_test: $total runs under fiu-run -x ($runs each of SAVE, MAKE, LOAD): $failures failed," \
  "$crashes crashed; $completed completed, $stopped stopped with status 2, the others waited after a message"
[ "$failures" = 0 ]
