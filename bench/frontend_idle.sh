#!/usr/bin/env bash
# Processor time of the file companion while its MAKE dialog waits for the
# user, in the terminal frontend (inside tmux) and in the window frontend
# (under Xvfb). Prints the share of one core and the wakeups a second for
# each (all threads of the process together), and exits non-zero when either
# takes 0.1% of a core or more, wakes more than 3 times a second, or its
# overwrite cursor does not blink about once a second.
#
#   bench/frontend_idle.sh [BUILD_DIR]      (default: build/release)
#
# ZRK_IDLE_SECONDS sets the measured time (default 30).
set -euo pipefail
source "$(dirname "$0")/../tools/script_help.sh"
answer_help "$@"

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${ZRK_BUILD_DIR:-$root/build/release}}
seconds=${ZRK_IDLE_SECONDS:-30}
limit_percent=0.1
limit_wakeups=3
# The overwrite cursor blinks once for 700 polls, about once a second.
blink_shortest_s=0.7
blink_longest_s=1.4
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
# wakeups; both summed over the process's threads (the window's toolkit
# runs some of its own).
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END {printf "%.0f\n", t}'
  else
    awk -v tick="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000000000 / tick}' "/proc/$1/stat"
  fi
}
wakeups() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {t += $2} END {print t + 0}'
}

failed=0
# Measures a running companion: settles for a second (longer than the
# frontends stay alert after input), then counts.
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
  rate=$(awk -v a="$wake0" -v b="$wake1" -v s="$seconds" 'BEGIN {printf "%.1f", (b - a) / s}')
  echo "$name: ${percent}% of one core, $rate wakeups a second, over ${seconds} s"
  if awk -v p="$percent" -v l="$limit_percent" 'BEGIN {exit !(p >= l)}'; then
    echo "$name: not under the ${limit_percent}% goal" >&2
    failed=1
  fi
  if awk -v r="$rate" -v l="$limit_wakeups" 'BEGIN {exit !(r > l)}'; then
    echo "$name: above the goal of $limit_wakeups wakeups a second" >&2
    failed=1
  fi
}

# check_blink NAME SHOWN_COMMAND...: times the rises of the overwrite cursor
# for 6 s, the command telling whether it is shown at that moment. The
# cursor's phase runs on from before the key that showed it, so the first
# rise after that key may come early; the timing starts a second and a half
# later, with whole periods only.
check_blink() {
  local name=$1; shift
  local rises=0 first=0 latest=0 before=1 now end
  sleep 1.5
  end=$(($(date +%s%N) + 6000000000))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    if "$@"; then now=1; else now=0; fi
    if [ "$now" = 1 ] && [ "$before" = 0 ]; then
      latest=$(date +%s%N); rises=$((rises + 1)); [ "$first" = 0 ] && first=$latest
    fi
    before=$now
    sleep 0.01
  done
  if [ "$rises" -lt 2 ]; then
    echo "$name: the overwrite cursor did not blink" >&2
    failed=1
    return
  fi
  local period
  period=$(awk -v a="$first" -v b="$latest" -v n="$rises" 'BEGIN {printf "%.2f", (b - a) / 1e9 / (n - 1)}')
  echo "$name: the overwrite cursor blinks every $period s"
  if awk -v p="$period" -v lo="$blink_shortest_s" -v hi="$blink_longest_s" 'BEGIN {exit !(p < lo || p > hi)}'; then
    echo "$name: the blink is not about once a second" >&2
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
    pid=$(tmux -S "$tmux_socket" display -p -t idle '#{pane_pid}')
    measure terminal "$pid"
    # The insert key puts the field into overwrite mode, whose cursor cell
    # (text row 13) blinks by counting polls: its period shows the pacing,
    # and its changes are what the waiting frontend must show.
    tmux -S "$tmux_socket" send-keys -t idle -l $'\033[2~'
    measure "terminal, overwrite cursor" "$pid"
    # shellcheck disable=SC2317  # called through check_blink
    terminal_cursor_shown() {
      tmux -S "$tmux_socket" capture-pane -e -p -t idle -S 13 -E 13 | grep -q $'\033\\[7m'
    }
    check_blink terminal terminal_cursor_shown
  else
    echo "terminal: the dialog never appeared" >&2
    failed=1
  fi
  tmux -S "$tmux_socket" kill-server 2>/dev/null || true
else
  echo "terminal: skipped, tmux is not installed"
fi

# --- window, under Xvfb ---
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xwd >/dev/null; then
  # Xvfb picks a free display number itself and writes it out once it
  # accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  wait_for 10 grep -q '[0-9]' "$work/display" || { echo "window: Xvfb did not start" >&2; exit 2; }
  display=":$(tr -dc '0-9' <"$work/display")"
  dir=$(new_work_dir window)
  (cd "$dir" && DISPLAY=$display exec "$editor" make --code 3 -- --frontend window >/dev/null 2>&1) &
  window_pid=$!
  if DISPLAY=$display timeout 15 xdotool search --sync --name '^zrkfile( |$)' >/dev/null; then
    wid=$(DISPLAY=$display xdotool search --name '^zrkfile( |$)' | head -1)
    measure window "$window_pid"
    DISPLAY=$display xdotool key --window "$wid" Insert
    measure "window, overwrite cursor" "$window_pid"
    # The window's picture as a checksum: the cursor is shown when it is as
    # at the first look (taken with the cursor shown, just after the key).
    DISPLAY=$display xdotool key --window "$wid" Insert
    sleep 0.1
    DISPLAY=$display xdotool key --window "$wid" Insert
    shown_sum=$(DISPLAY=$display xwd -silent -id "$wid" | md5sum)
    # shellcheck disable=SC2317  # called through check_blink
    window_cursor_shown() { [ "$(DISPLAY=$display xwd -silent -id "$wid" | md5sum)" = "$shown_sum" ]; }
    check_blink window window_cursor_shown
  else
    echo "window: the window never appeared" >&2
    failed=1
  fi
  kill "$window_pid" 2>/dev/null || true
  wait "$window_pid" 2>/dev/null || true
  window_pid=""
else
  echo "window: skipped, Xvfb, xdotool or xwd is not installed"
fi

exit "$failed"
