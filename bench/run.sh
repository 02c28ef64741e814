#!/usr/bin/env bash
# Whole-process benchmarks. Each figure is a ratio against a baseline that
# does the least work the same task needs, timed alternately with it
# (bench/alternate.py: one run of each, round after round, with hyperfine):
#   - a headless MAKE round trip of the largest score against baseline_io
#     doing the round trip's reads and writes in as many process images, with
#     one fsync per file the round trip makes durable (the output, the three
#     hand-off files, the memory file) and one of the folder (goal 1.3);
#   - `zrkfile convert` of 1,000 copies of the largest score, and of 1,000
#     copies of the demo score (a typical small one), against baseline_io
#     reading every input and writing every output once with as many threads
#     as the processors the process may use; wall time (goal 1.2) and
#     processor time, and both again on one processor (goal 1.5 for
#     processor time);
#   - the peak memory of a headless round trip (at most 8 MiB);
#   - the directory browser listing 1,000, 10,000 and 50,000 files of a
#     folder outside the working directory, against `ls -l` of the same
#     folder (goal 1.2 at 10,000 and 50,000);
#   - and one time of its own: `zrkfile render` of the largest score to a
#     .wav file (under 1 s).
# Prints each figure on its own line; exits non-zero when one is missed or a
# run fails.
# Usage: bench/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
source "$(dirname "$0")/../tools/script_help.sh"
answer_help "$@"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
# The commands below run in other directories: a relative build directory
# is taken from where the script was started.
[ -d "$build" ] && build="$(cd "$build" && pwd)"
bin_zrkfile="$build/zrkfile"
bin_editor="$build/zrk-editor"
bin_score="$build/make_largest_score"
bin_base="$build/baseline_io"
for b in "$bin_zrkfile" "$bin_editor" "$bin_score" "$bin_base"; do
  [ -x "$b" ] || { echo "missing $b: build first (cmake --preset release && cmake --build --preset release)"; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing (tools/setup-machine.sh installs it)"; exit 2; }
alternate="$root/bench/alternate.py"

work="$(mktemp -d /tmp/zrk-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
failed=0
ratio_check() {  # name value limit
  local verdict=ok
  awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }' || { verdict=MISSED; failed=1; }
  printf '%-68s %8.3f (goal %s) %s\n' "$1" "$2" "$3" "$verdict"
}
# figure FILE NAME wall|cpu
figure() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]][sys.argv[3]])' "$1" "$2" "$3"; }
ratio() { python3 -c "import sys; print(float(sys.argv[1]) / float(sys.argv[2]))" "$1" "$2"; }
size_of() { stat -c %s "$1"; }

# --- A headless MAKE round trip --------------------------------------------
rt="$work/roundtrip"
"$bin_editor" setup "$rt" >/dev/null
"$bin_score" "$rt/LARGEST.ZRK"
cat > "$rt/make.txt" <<'SCRIPT'
wait FILE NAME
key RIGHT RIGHT
type OUT
click 362 247
wait Overwrite?
click 362 247
SCRIPT
(cd "$rt" && "$bin_editor" make --score LARGEST.ZRK -- --script make.txt >/dev/null)  # leaves OUT.MDC to replace
mkdir -p "$rt/base"
h0=$(size_of "$rt/ZRKTEMP0.\$\$\$"); h1=$(size_of "$rt/ZRKTEMP1.\$\$\$"); h2=$(size_of "$rt/ZRKTEMP2.\$\$\$")
mem=$(size_of "$rt/MACHINE.RAM"); mdc=$(size_of "$rt/OUT.MDC")
b="$rt/base"
# The editor reads the score and the memory and writes the hand-off set and
# the memory; the companion reads them, the helper image and the picture,
# and makes the output, the hand-off set and the memory durable; the editor's
# program is a shell script; the editor started again reads what came back.
stage_editor="r:$rt/LARGEST.ZRK r:$rt/MACHINE.RAM w:$b/H0:$h0 w:$b/H1:$h1 w:$b/H2:$h2 w:$b/MEM:$mem"
stage_companion="r:$b/MEM r:$b/H0 r:$b/H1 r:$b/H2 r:$rt/ZRK.BIN r:$rt/ZRK.DRW r:$rt/make.txt W:$b/OUT:$mdc W:$b/H0:$h0 W:$b/H1:$h1 W:$b/H2:$h2 W:$b/MEM:$mem d:$b"
stage_report="r:$b/MEM r:$b/H0 r:$b/H1 r:$b/H2"
"$alternate" 15 \
  roundtrip "cd $rt && $bin_editor make --score LARGEST.ZRK -- --script make.txt >/dev/null" \
  baseline "cd $rt && $bin_base $stage_editor -- $stage_companion -- x -- $stage_report" > "$work/rt.json"
ratio_check "round trip / baseline_io (4 images, 5 fsyncs + 1 folder)" \
  "$(ratio "$(figure "$work/rt.json" roundtrip wall)" "$(figure "$work/rt.json" baseline wall)")" 1.3

# --- convert of 1,000 copies -------------------------------------------------
# Of the largest score (the worst case) and of the demo score (a typical
# small one), each in folders of its own.
convert_pair() {  # label affinity-prefix folder
  local threads cv="$3"
  threads=$($2 nproc)
  "$alternate" 5 \
    convert "$2 $bin_zrkfile convert $cv/in/*.ZRK -o $cv/out/" --prepare "rm -f $cv/out/*.MDC" \
    baseline "$2 $bin_base copy $threads $cv/out/S0001.MDC $cv/base $cv/in/*.ZRK" --prepare "rm -f $cv/base/*.MDC" \
    > "$work/cv$1.json"
  echo "$threads"
}
convert_figures() {  # label score what
  local cv="$work/convert-$1" threads one
  mkdir -p "$cv/in" "$cv/out" "$cv/base"
  for i in $(seq -w 1 1000); do cp "$2" "$cv/in/S$i.ZRK"; done
  "$bin_zrkfile" convert "$cv"/in/*.ZRK -o "$cv/out/"  # the baseline's payload
  threads=$(convert_pair "$1all" "" "$cv")  # an assignment, so that a failing run ends the script
  ratio_check "convert 1000 $3 / baseline_io, $threads threads, wall" \
    "$(ratio "$(figure "$work/cv$1all.json" convert wall)" "$(figure "$work/cv$1all.json" baseline wall)")" 1.2
  printf '%-68s %8.3f\n' "convert 1000 $3 / baseline_io, $threads threads, processor time" \
    "$(ratio "$(figure "$work/cv$1all.json" convert cpu)" "$(figure "$work/cv$1all.json" baseline cpu)")"
  one=$(convert_pair "$1one" "taskset -c 0" "$cv")
  [ "$one" = 1 ] || { echo "taskset -c 0 left $one processors"; exit 1; }
  printf '%-68s %8.3f\n' "convert 1000 $3 / baseline_io on one processor, wall" \
    "$(ratio "$(figure "$work/cv$1one.json" convert wall)" "$(figure "$work/cv$1one.json" baseline wall)")"
  ratio_check "convert 1000 $3 / baseline_io on one processor, processor time" \
    "$(ratio "$(figure "$work/cv$1one.json" convert cpu)" "$(figure "$work/cv$1one.json" baseline cpu)")" 1.5
  rm -rf "$cv"
}
convert_figures largest "$rt/LARGEST.ZRK" largest
convert_figures demo "$root/tests/data/TWINKLE.ZRK" demo

# --- peak memory of a headless round trip -----------------------------------
# The editor stand-in hands over and becomes the companion (exec), which
# becomes the editor again: the peak is the largest of the three.
peak_kib=$(/usr/bin/time -v bash -c "cd '$rt' && exec '$bin_editor' make --score LARGEST.ZRK -- --script make.txt >/dev/null" 2>&1 | awk '/Maximum resident/ { print $6 }')
ratio_check "peak memory of a round trip (MiB)" "$(python3 -c "print($peak_kib / 1024)")" 8

# --- listing against ls -l ---------------------------------------------------
# The listed folder is outside the working directory, so that the editor
# stand-in's look at its working directory does not walk it. The script ends
# while the listing waits for a pick (status 3); a listing that never appears
# says so on stderr and fails the run.
list_pair() {  # files
  local d="$work/list$1" many="$work/many$1"
  "$bin_editor" setup "$d" >/dev/null
  mkdir -p "$many"
  (cd "$many" && seq -w 1 "$1" | sed 's/^/F/; s/$/.ZRK/' | xargs touch)
  printf 'wait FILE NAME\nclick 218 247\nwait bytes free\n' > "$d/list.txt"
  local run="cd $d && ZRK_DRIVE_B=$many $bin_editor load -- --script list.txt >/dev/null 2>$d/err; test \$? -eq 3 && ! grep -q never $d/err"
  bash -c "$run" || { echo "listing of $1 files did not appear:"; cat "$d/err"; exit 1; }
  "$alternate" 5 companion "$run" ls "ls -l $many >/dev/null" > "$work/l$1.json"
  ratio "$(figure "$work/l$1.json" companion wall)" "$(figure "$work/l$1.json" ls wall)"
}
# Assignments, so that a failing run ends the script.
l1=$(list_pair 1000)
l10=$(list_pair 10000)
l50=$(list_pair 50000)
printf '%-68s %8.3f\n' "listing 1,000 files / ls -l" "$l1"
ratio_check "listing 10,000 files / ls -l" "$l10" 1.2
ratio_check "listing 50,000 files / ls -l" "$l50" 1.2

# --- rendering the largest score as sound -------------------------------------
# 130 bars of 5 beats, a new tone on every step of both voices: about six
# minutes of stereo sound, written and on the disk well under a second.
hyperfine -N --warmup 1 --runs 10 --export-json "$work/render.json" \
  "$bin_zrkfile render $rt/LARGEST.ZRK -o $work/largest.wav --force" >/dev/null
ratio_check "render of the largest score to .wav (s)" \
  "$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$work/render.json")" 1

exit $failed
