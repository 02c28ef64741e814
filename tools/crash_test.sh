#!/usr/bin/env bash
# Kills a real companion at 200 random moments while SAVE and MAKE replace an
# existing file with the largest score, and checks after every kill that the
# file (or its backup) and the hand-off files are whole; then kills the file
# tools as often while convert writes many files (new, and over old ones with
# --force) and render replaces a sound file, and checks that every output is
# absent, old or new under its own name, and that the next run leaves no
# temporary file.
# Usage: tools/crash_test.sh [KILLS]   (default 200 for each command)
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target app_tests zrkfile zrk-editor >/dev/null
ZRK_CRASH_KILLS="${1:-200}" build/release/app_tests --gtest_filter='CrashSafety.*'
