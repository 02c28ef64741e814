#!/usr/bin/env bash
# Processor time of the file companion while its MAKE dialog waits for the
# user, in the terminal frontend (inside tmux) and in the window frontend
# (under Xvfb). Prints the share of one core and the wakeups a second for
# each, and exits non-zero when either takes more than 1% of a core.
#
#   bench/frontend_idle.sh [BUILD_DIR]      (default: build/release)
#
# ZRK_IDLE_SECONDS sets the measured time (default 10).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZRK_BUILD_DIR:-$root/build/release}}
seconds=${ZRK_IDLE_SECONDS:-10}
limit_percent=1.0
if [ ! -x "$build/zrk-editor" ] || [ ! -x "$build/zrkfile" ]; then
  echo "no zrk-editor and zrkfile in $build" >&2
  exit 2
fi
build=$(cd "$build" && pwd)
editor="$build/zrk-editor"

work=$(mktemp -d /tmp/zrk-idle-XXXXXX)
tmux_socket="$work/tmux.sock"
xvfb_pid=""
window_pid=""
# shellcheck disable=SC2317  # called by the trap
cleanup() {
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
  if [ -n "$window_pid" ]; then kill "$window_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Time on a processor in nanoseconds (schedstat counts it exactly; stat only
# in clock ticks), and the voluntary context switches, which count the
# process's wakeups.
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    awk '{print $1}' "/proc/$1/schedstat"
  else
    awk -v tick="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000000000 / tick}' "/proc/$1/stat"
  fi
}
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

failed=0
# Measures a running companion: settles for a second, then counts.
measure() {
  local name=$1 pid=$2
  sleep 1
  kill -0 "$pid" 2>/dev/null || { echo "$name: the companion is not running" >&2; failed=1; return; }
  local cpu0 cpu1 wake0 wake1
  cpu0=$(cpu_ns "$pid"); wake0=$(wakeups "$pid")
  sleep "$seconds"
  cpu1=$(cpu_ns "$pid"); wake1=$(wakeups "$pid")
  local percent rate
  percent=$(awk -v a="$cpu0" -v b="$cpu1" -v s="$seconds" 'BEGIN {printf "%.2f", (b - a) / 1e9 / s * 100}')
  rate=$(awk -v a="$wake0" -v b="$wake1" -v s="$seconds" 'BEGIN {printf "%.0f", (b - a) / s}')
  echo "$name: ${percent}% of one core, $rate wakeups a second, over ${seconds} s"
  if awk -v p="$percent" -v l="$limit_percent" 'BEGIN {exit !(p > l)}'; then
    echo "$name: above the ${limit_percent}% goal" >&2
    failed=1
  fi
}

new_work_dir() {
  local dir="$work/$1"
  "$editor" setup "$dir" >/dev/null
  echo "$dir"
}

wait_for() {  # wait_for SECONDS COMMAND...: retries the command until it succeeds
  local tries=$(($1 * 10)); shift
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# --- terminal, in a tmux pane of 100x30 ---
if command -v tmux >/dev/null; then
  dir=$(new_work_dir terminal)
  # exec keeps one process from the pane's shell to the companion, so the
  # pane's process is the one measured.
  tmux -S "$tmux_socket" new-session -d -s idle -x 100 -y 30 \
    "cd '$dir' && exec env LANG=C.UTF-8 '$editor' make --code 3 -- --frontend terminal"
  # shellcheck disable=SC2317  # called through wait_for
  pane_shows() { tmux -S "$tmux_socket" capture-pane -p -t idle | grep -q "FILE NAME"; }
  if wait_for 15 pane_shows; then
    measure terminal "$(tmux -S "$tmux_socket" display -p -t idle '#{pane_pid}')"
    # The insert key puts the field into overwrite mode, whose cursor cell
    # (text row 13) blinks by counting polls: its period shows the pacing.
    tmux -S "$tmux_socket" send-keys -t idle -l $'\033[2~'
    sleep 0.5
    rises=0 first=0 latest=0 before=1
    end=$(($(date +%s%N) + 6000000000))
    while [ "$(date +%s%N)" -lt "$end" ]; do
      if tmux -S "$tmux_socket" capture-pane -e -p -t idle -S 13 -E 13 | grep -q $'\033\\[7m'; then now=1; else now=0; fi
      if [ "$now" = 1 ] && [ "$before" = 0 ]; then
        latest=$(date +%s%N); rises=$((rises + 1)); [ "$first" = 0 ] && first=$latest
      fi
      before=$now
      sleep 0.01
    done
    if [ "$rises" -ge 2 ]; then
      awk -v a="$first" -v b="$latest" -v n="$rises" \
        'BEGIN {printf "terminal: the overwrite cursor blinks every %.2f s\n", (b - a) / 1e9 / (n - 1)}'
    else
      echo "terminal: the overwrite cursor did not blink" >&2
    fi
  else
    echo "terminal: the dialog never appeared" >&2
    failed=1
  fi
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
else
  echo "terminal: skipped, tmux is not installed"
fi

# --- window, under Xvfb ---
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  # Xvfb picks a free display number itself and writes it out once it
  # accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_for 10 grep -q '[0-9]' "$work/display" || { echo "window: Xvfb did not start" >&2; exit 2; }
  display=":$(tr -dc '0-9' <"$work/display")"
  dir=$(new_work_dir window)
  (cd "$dir" && DISPLAY=$display exec "$editor" make --code 3 -- --frontend window >/dev/null 2>&1) &
  window_pid=$!
  if DISPLAY=$display timeout 15 xdotool search --sync --name '^zrkfile$' >/dev/null; then
    measure window "$window_pid"
  else
    echo "window: the window never appeared" >&2
    failed=1
  fi
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
  window_pid=""
else
  echo "window: skipped, Xvfb or xdotool is not installed"
fi

exit "$failed"
