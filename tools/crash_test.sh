#!/usr/bin/env bash
# Kills a real companion at 200 random moments while SAVE and MAKE replace an
# existing file with the largest score, and checks after every kill that the
# file (or its backup) and the hand-off files are whole.
# Usage: tools/crash_test.sh [KILLS]   (default 200 for each command)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target app_tests zrkfile zrk-editor >/dev/null
ZRK_CRASH_KILLS="${1:-200}" build/release/app_tests --gtest_filter='CrashSafety.*'
