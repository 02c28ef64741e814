#!/usr/bin/env bash
# Whole-process benchmarks, each against a floor that does the same work in
# the least code, the two timed alternately (bench/alternate.py: one run of
# each, round after round, so that a change of the machine's load meets both
# alike). Each line gives the program's median, the floor's, their ratio,
# the spread of the ratio over the rounds and the goal:
#   - convert of 200 largest scores over existing outputs and into an empty
#     folder, processor time, against bench/tools/floor_convert (the same
#     .MDC bytes from plain C; over existing outputs with --sync, the least a
#     replacement that survives a crash needs), and against the copy floor
#     baseline_io as a second line;
#   - convert with N threads against the floor run as N processes
#     (xargs -P N), wall time;
#   - one convert of the demo score over its output, whole process, on one
#     core, against the floor;
#   - `zrkfile --version` against /bin/true;
#   - a headless MAKE round trip of the largest score against baseline_io,
#     on an idle machine and on two cores each kept busy by a spinning
#     process (both programs pinned to those two cores);
#   - MIDI import from 1,000 to 250,000 events (zrk_bench): the slope of the
#     time against the events and the time of 250,000;
#   - the first drawn frame of a dialog's window under Xvfb against
#     floor_window, which opens a window of the same size with the same SDL
#     settings, fills it and presents it;
#   - render of the largest score to .wav, .flac, .ogg and .html against
#     `sox synth` of the same length and format (.wav for the page);
#   - the peak memory of a round trip, the listing of 10,000 files against
#     `ls -l`, and a waiting dialog's processor time and wakeups
#     (bench/frontend_idle.sh).
# Exits non-zero when a goal is missed or a run fails.
#
# Usage: bench/run.sh [BUILD_DIR [FLOORS_DIR]]   (default build/release)
# The floors and the timer come from FLOORS_DIR (default BUILD_DIR), so that
# an older build is measured against the same floors.
# ZRK_BENCH_ROUNDS sets the rounds of each alternated figure (default 15,
# 5 when CI=true, and 3 for the renders); ZRK_IDLE_SECONDS the waiting dialog's time (default 30,
# 5 when CI=true).
set -euo pipefail
source "$(dirname "$0")/../tools/script_help.sh"
answer_help "$@"
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
# The commands below run in other directories: a relative build directory
# is taken from where the script was started.
[ -d "$build" ] && build="$(cd "$build" && pwd)"
floors="${2:-$build}"
[ -d "$floors" ] && floors="$(cd "$floors" && pwd)"
zrkfile="$build/zrkfile"
editor="$build/zrk-editor"
for b in "$build/zrkfile" "$build/zrk-editor" "$floors/make_largest_score" "$floors/baseline_io" "$floors/floor_convert"; do
  [ -x "$b" ] || { echo "missing $b: build first (cmake --preset release && cmake --build --preset release)"; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing (tools/setup-machine.sh installs it)"; exit 2; }
if [ "${CI:-}" = true ]; then
  rounds=${ZRK_BENCH_ROUNDS:-5}
  idle_seconds=${ZRK_IDLE_SECONDS:-5}
  # A render takes seconds where the rest take milliseconds.
  render_rounds=${ZRK_BENCH_ROUNDS:-3}
else
  rounds=${ZRK_BENCH_ROUNDS:-15}
  idle_seconds=${ZRK_IDLE_SECONDS:-30}
  render_rounds=$rounds
fi
alternate="$root/bench/alternate.py"
figure="$root/bench/figure.py"
cores=$(nproc)
echo "$(uname -n): $cores processors, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds"

work="$(mktemp -d /tmp/zrk-bench-XXXXXX)"
spinners=()
stop_spinners() {
  local pid
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${spinners[@]}"; do wait "$pid" 2>/dev/null || true; done
  spinners=()
}
trap 'stop_spinners; rm -rf "$work"' EXIT
failed=0
# report LABEL JSON PROGRAM FLOOR wall|cpu GOAL|-
report() { "$figure" "$@" || failed=1; }
# check LABEL VALUE LIMIT UNIT: a figure of its own, not a ratio.
check() {
  local verdict=ok
  awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }' || { verdict=MISSED; failed=1; }
  printf '%-58s %21s %s goal <= %s %s\n' "$1" "$2" "$4" "$3" "$verdict"
}

largest="$work/LARGEST.ZRK"
"$floors/make_largest_score" "$largest"
demo="$root/tests/data/TWINKLE.ZRK"

# --- convert -------------------------------------------------------------------
# The program and the floor each have a folder of 200 copies; outputs go
# beside the inputs.
for side in ours floor; do
  mkdir -p "$work/cv-$side"
  for i in $(seq -w 1 200); do cp "$largest" "$work/cv-$side/S$i.ZRK"; done
done
"$zrkfile" convert "$work"/cv-ours/*.ZRK
mkdir -p "$work/cv-copy"
cv_ours="$zrkfile convert $work/cv-ours/*.ZRK"
cv_floor="$floors/floor_convert"
cv_floor_inputs="$work/cv-floor/*.ZRK"
cv_copy="$floors/baseline_io copy $cores $work/cv-ours/S001.MDC $work/cv-copy $work/cv-ours/*.ZRK"
"$alternate" "$rounds" \
  convert "$cv_ours --force" floor "$cv_floor --sync $cv_floor_inputs" copy "$cv_copy" >"$work/cv-over.json"
report "convert 200 largest over outputs / floor_convert, cpu" "$work/cv-over.json" convert floor cpu 1.2
report "  the same / baseline_io copy" "$work/cv-over.json" convert copy cpu -
"$alternate" "$rounds" \
  convert "$cv_ours" --prepare "rm -f $work/cv-ours/*.MDC" \
  floor "$cv_floor $cv_floor_inputs" --prepare "rm -f $work/cv-floor/*.MDC" \
  copy "$cv_copy" --prepare "rm -f $work/cv-copy/*.MDC" >"$work/cv-empty.json"
report "convert 200 largest into an empty folder / floor, cpu" "$work/cv-empty.json" convert floor cpu 1.2
report "  the same / baseline_io copy" "$work/cv-empty.json" convert copy cpu -
# The converter's threads against as many floor processes, each given its
# share of the inputs.
per_process=$(((200 + cores - 1) / cores))
"$alternate" "$rounds" \
  convert "$cv_ours" --prepare "rm -f $work/cv-ours/*.MDC" \
  floor "ls $work/cv-floor/*.ZRK | xargs -P $cores -n $per_process $floors/floor_convert" \
  --prepare "rm -f $work/cv-floor/*.MDC" >"$work/cv-threads.json"
report "convert 200 largest, $cores threads / $cores floor processes, wall" "$work/cv-threads.json" convert floor wall 1.2

# One small convert over its output and the program's start, on one core:
# a few milliseconds each, so a round is the median of 20 runs.
mkdir -p "$work/one-ours" "$work/one-floor"
cp "$demo" "$work/one-ours/DEMO.ZRK"
cp "$demo" "$work/one-floor/DEMO.ZRK"
"$zrkfile" convert "$work/one-ours/DEMO.ZRK"
"$floors/floor_convert" "$work/one-floor/DEMO.ZRK"
taskset -c 0 "$alternate" --runs 20 --no-shell "$rounds" \
  convert "$zrkfile convert --force $work/one-ours/DEMO.ZRK" \
  floor "$floors/floor_convert --sync $work/one-floor/DEMO.ZRK" >"$work/one.json"
report "convert of the demo score over its output / floor, wall" "$work/one.json" convert floor wall 1.3
taskset -c 0 "$alternate" --runs 30 --no-shell "$rounds" \
  version "$zrkfile --version" true /bin/true >"$work/version.json"
report "zrkfile --version / /bin/true, wall" "$work/version.json" version true wall 1.5

# --- a headless MAKE round trip ------------------------------------------------
rt="$work/roundtrip"
"$editor" setup "$rt" >/dev/null
cp "$largest" "$rt/LARGEST.ZRK"
cat >"$rt/make.txt" <<'SCRIPT'
wait FILE NAME
key RIGHT RIGHT
type OUT
click 362 247
wait Overwrite?
click 362 247
SCRIPT
(cd "$rt" && "$editor" make --score LARGEST.ZRK -- --script make.txt >/dev/null) # leaves OUT.MDC to replace
mkdir -p "$rt/base"
size_of() { stat -c %s "$1"; }
h0=$(size_of "$rt/ZRKTEMP0.\$\$\$")
h1=$(size_of "$rt/ZRKTEMP1.\$\$\$")
h2=$(size_of "$rt/ZRKTEMP2.\$\$\$")
mem=$(size_of "$rt/MACHINE.RAM")
mdc=$(size_of "$rt/OUT.MDC")
b="$rt/base"
# The editor reads the score and the memory and writes the hand-off set and
# the memory; the companion reads them, the helper image and the picture,
# and makes the output, the hand-off set and the memory durable; the
# editor's program is a shell script; the editor started again reads what
# came back.
stage_editor="r:$rt/LARGEST.ZRK r:$rt/MACHINE.RAM w:$b/H0:$h0 w:$b/H1:$h1 w:$b/H2:$h2 w:$b/MEM:$mem"
stage_companion="r:$b/MEM r:$b/H0 r:$b/H1 r:$b/H2 r:$rt/ZRK.BIN r:$rt/ZRK.DRW r:$rt/make.txt W:$b/OUT:$mdc W:$b/H0:$h0 W:$b/H1:$h1 W:$b/H2:$h2 W:$b/MEM:$mem d:$b"
stage_report="r:$b/MEM r:$b/H0 r:$b/H1 r:$b/H2"
round_trip="cd $rt && $editor make --score LARGEST.ZRK -- --script make.txt >/dev/null"
round_trip_floor="cd $rt && $floors/baseline_io $stage_editor -- $stage_companion -- x -- $stage_report"
"$alternate" "$rounds" roundtrip "$round_trip" baseline "$round_trip_floor" >"$work/rt.json"
report "round trip / baseline_io, idle, wall" "$work/rt.json" roundtrip baseline wall 1.3
# Two cores, each kept busy by a process that spins at the same priority;
# both programs run on those two cores only.
if [ "$cores" -ge 2 ]; then
  for core in 0 1; do
    taskset -c "$core" bash -c 'while :; do :; done' &
    spinners+=($!)
  done
  taskset -c 0,1 "$alternate" "$rounds" roundtrip "$round_trip" baseline "$round_trip_floor" >"$work/rt-busy.json"
  stop_spinners
  report "round trip / baseline_io, two busy cores, wall" "$work/rt-busy.json" roundtrip baseline wall 1.3
fi
# The editor stand-in hands over and becomes the companion (exec), which
# becomes the editor again: the peak is the largest of the three.
peak_kib=$(/usr/bin/time -v bash -c "cd '$rt' && exec '$editor' make --score LARGEST.ZRK -- --script make.txt >/dev/null" 2>&1 | awk '/Maximum resident/ { print $6 }')
check "peak memory of a round trip" "$(awk -v k="$peak_kib" 'BEGIN { printf "%.1f", k / 1024 }')" 8 MiB

# --- MIDI import -----------------------------------------------------------------
if [ -x "$build/zrk_bench" ]; then
  "$build/zrk_bench" --benchmark_filter='^BM_MidiImport/' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/midi.json" 2>/dev/null || true
  read -r slope largest_import < <(python3 - "$work/midi.json" <<'PY'
import json, math, sys
try:
    rows = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
except ValueError:
    rows = []
if len(rows) < 2:
    print("- -")
    sys.exit()
points = [(int(b["run_name"].split("/")[1]), b["real_time"] / 1000) for b in rows]  # milliseconds
xs = [math.log(n) for n, _ in points]
ys = [math.log(t) for _, t in points]
mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
print(f"{slope:.2f} {max(points)[1]:.3f}")
PY
  )
  if [ "$slope" = - ]; then
    echo "MIDI import: skipped, zrk_bench has no BM_MidiImport"
  else
    check "MIDI import 1,000 to 250,000 events, slope" "$slope" 1.1 ""
    check "MIDI import of 250,000 events" "$largest_import" 0.5 s
  fi
else
  echo "MIDI import: skipped, zrk_bench was not built (Google Benchmark missing)"
fi

# --- the first drawn frame of a dialog's window --------------------------------
if [ -x "$floors/first_frame" ] && [ -x "$floors/floor_window" ] && command -v Xvfb >/dev/null; then
  # A black background for new windows, so that a frame counts as drawn
  # once a pixel is not black.
  Xvfb -displayfd 3 -br -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  spinners+=($!) # ended with the spinners
  for _ in $(seq 100); do grep -q '[0-9]' "$work/display" 2>/dev/null && break; sleep 0.1; done
  win="$work/window"
  "$editor" setup "$win" >/dev/null
  # The hand-off of a MAKE as the editor leaves it: each run of the
  # companion below starts from it, and is killed at its first frame.
  (cd "$win" && "$editor" make --code 3 -- --frontend headless --script /dev/null >/dev/null 2>&1) || true
  DISPLAY=":$(tr -dc 0-9 <"$work/display")" "$floors/first_frame" "$rounds" \
    window "$win" "$zrkfile" --frontend window --scale 1 --- floor "$work" "$floors/floor_window" >"$work/window.json"
  report "first drawn frame of a dialog's window / floor_window, wall" "$work/window.json" window floor wall 1.25
  stop_spinners
else
  echo "first frame of a window: skipped, Xvfb, first_frame or floor_window is missing"
fi

# --- render -----------------------------------------------------------------------
"$zrkfile" render "$largest" -o "$work/largest.wav"
length=$(soxi -D "$work/largest.wav")
rate=$(soxi -r "$work/largest.wav")
channels=$(soxi -c "$work/largest.wav")
for format in wav flac ogg html; do
  sound=$format
  [ "$format" = html ] && sound=wav
  # sox writes Vorbis at quality 3 unless told; the render writes quality 4,
  # and the two are timed at the same quality.
  quality=""
  [ "$format" = ogg ] && quality="-C 4"
  if ! "$zrkfile" render "$largest" -o "$work/ours.$format" >/dev/null 2>&1; then
    echo "render of the largest score to .$format: this build cannot make it"
    failed=1
    continue
  fi
  "$alternate" "$render_rounds" \
    render "$zrkfile render $largest -o $work/ours.$format --force" \
    sox "sox -n -r $rate -c $channels -b 16 $quality $work/floor.$sound synth $length square 440" >"$work/render-$format.json"
  report "render of the largest score to .$format / sox synth .$sound, wall" "$work/render-$format.json" render sox wall 0.5
done

# --- listing and a waiting dialog ------------------------------------------------
# The listed folder is outside the working directory, so that the editor
# stand-in's look at its working directory does not walk it. The script ends
# while the listing waits for a pick (status 3); a listing that never
# appears says so on stderr and fails the run.
list="$work/list"
many="$work/many"
"$editor" setup "$list" >/dev/null
mkdir -p "$many"
(cd "$many" && seq -w 1 10000 | sed 's/^/F/; s/$/.ZRK/' | xargs touch)
printf 'wait FILE NAME\nclick 218 247\nwait bytes free\n' >"$list/list.txt"
listing="cd $list && ZRK_DRIVE_B=$many $editor load -- --script list.txt >/dev/null 2>$list/err; test \$? -eq 3 && ! grep -q never $list/err"
bash -c "$listing" || { echo "the listing did not appear:"; cat "$list/err"; exit 1; }
"$alternate" "$rounds" listing "$listing" ls "ls -l $many >/dev/null" >"$work/list.json"
report "listing of 10,000 files / ls -l, wall" "$work/list.json" listing ls wall 1.2
ZRK_IDLE_SECONDS=$idle_seconds "$root/bench/frontend_idle.sh" "$build" || failed=1

exit $failed
