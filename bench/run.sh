#!/usr/bin/env bash
# Whole-process benchmarks, measured side by side in one run with hyperfine:
#   - a headless MAKE round trip of the largest score against copying the
#     same input and output bytes with cp (at most 2x);
#   - `zrkfile convert` of 1,000 copies of the largest score in one call
#     against cat of the inputs plus cp of the outputs (at most 2x);
#   - the peak memory of a headless round trip (at most 8 MiB);
#   - the directory browser's listing of 1,000 and 10,000 files (growth
#     linear in the number of files).
# Prints each figure on its own line; exits non-zero when one is missed.
# Usage: bench/run.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/release}"
# The commands below run in other directories: a relative build directory
# is taken from where the script was started.
[ -d "$build" ] && build="$(cd "$build" && pwd)"
bin_zrkfile="$build/zrkfile"
bin_editor="$build/zrk-editor"
bin_score="$build/make_largest_score"
for b in "$bin_zrkfile" "$bin_editor" "$bin_score"; do
  [ -x "$b" ] || { echo "missing $b: build first (cmake --preset release && cmake --build --preset release)"; exit 2; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing (tools/setup-machine.sh installs it)"; exit 2; }

work="$(mktemp -d /tmp/zrk-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
failed=0
ratio_check() {  # name value limit
  local verdict=ok
  awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }' || { verdict=MISSED; failed=1; }
  printf '%-44s %8.3f (limit %s) %s\n' "$1" "$2" "$3" "$verdict"
}
mean_of() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$1" "$2"; }

# --- A headless MAKE round trip against cp of its bytes ---------------------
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
mkdir -p "$rt/copy"
inputs=(MACHINE.RAM ZRKTEMP0.\$\$\$ ZRKTEMP1.\$\$\$ ZRKTEMP2.\$\$\$ ZRK.DRW ZRK.BIN LARGEST.ZRK)
outputs=(MACHINE.RAM ZRKTEMP0.\$\$\$ ZRKTEMP1.\$\$\$ ZRKTEMP2.\$\$\$ OUT.MDC)
cp_cmd="cd '$rt' && for f in ${inputs[*]} ${outputs[*]}; do cp \"\$f\" copy/; done"
hyperfine --warmup 2 --runs 15 --export-json "$work/rt.json" -N \
  --command-name roundtrip "bash -c 'cd $rt && $bin_editor make --score LARGEST.ZRK -- --script make.txt >/dev/null'" \
  --command-name cp "bash -c \"$cp_cmd\"" >/dev/null
rt_ratio=$(python3 -c "print($(mean_of "$work/rt.json" 0) / $(mean_of "$work/rt.json" 1))")
ratio_check "round trip / cp of its bytes" "$rt_ratio" 2

# --- convert of 1,000 copies against cat and cp -----------------------------
cv="$work/convert"
mkdir -p "$cv/in" "$cv/out" "$cv/copy"
for i in $(seq -w 1 1000); do cp "$rt/LARGEST.ZRK" "$cv/in/S$i.ZRK"; done
"$bin_zrkfile" convert "$cv"/in/*.ZRK -o "$cv/out"
hyperfine --warmup 1 --runs 5 --export-json "$work/cv.json" \
  --prepare "rm -f $cv/out/*.MDC" --command-name convert "$bin_zrkfile convert $cv/in/*.ZRK -o $cv/out" \
  --prepare "rm -f $cv/copy/*" --command-name cat+cp "cat $cv/in/*.ZRK >/dev/null; cp $cv/out/*.MDC $cv/copy/" >/dev/null 2>&1 || true
cv_ratio=$(python3 -c "print($(mean_of "$work/cv.json" 0) / $(mean_of "$work/cv.json" 1))")
ratio_check "convert 1000 / cat + cp" "$cv_ratio" 2

# --- peak memory of a headless round trip -----------------------------------
# The editor stand-in hands over and becomes the companion (exec), which
# becomes the editor again: the peak is the largest of the three.
peak_kib=$(/usr/bin/time -v bash -c "cd '$rt' && exec '$bin_editor' make --score LARGEST.ZRK -- --script make.txt >/dev/null" 2>&1 | awk '/Maximum resident/ { print $6 }')
ratio_check "peak memory of a round trip (MiB)" "$(python3 -c "print($peak_kib / 1024)")" 8

# --- listing 1,000 and 10,000 files -----------------------------------------
list_time() {  # files
  local d="$work/list$1"
  "$bin_editor" setup "$d" >/dev/null
  mkdir -p "$d/many"
  (cd "$d/many" && seq -w 1 "$1" | sed 's/^/F/; s/$/.ZRK/' | xargs touch)
  printf 'wait FILE NAME\nclick 218 247\nwait bytes free\n' > "$d/list.txt"
  (cd "$d" && ZRK_DRIVE_B="$d/many" "$bin_editor" load -- --script list.txt >/dev/null 2>&1 || true)
  hyperfine --warmup 1 --runs 5 --export-json "$work/l$1.json" -i \
    "bash -c 'cd $d && ZRK_DRIVE_B=$d/many $bin_editor load -- --script list.txt >/dev/null 2>&1'" >/dev/null 2>&1
  mean_of "$work/l$1.json" 0
}
t0=$(list_time 1)
t1=$(list_time 1000)
t10=$(list_time 10000)
growth=$(python3 -c "print(($t10 - $t0) / max($t1 - $t0, 1e-6))")
printf '%-44s %8.3f s, %.3f s, %.3f s\n' "listing 1 / 1000 / 10000 files" "$t0" "$t1" "$t10"
ratio_check "listing growth 10000 vs 1000 files (x10 linear)" "$growth" 15

exit $failed
