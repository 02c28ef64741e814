#!/usr/bin/env bash
# cppcheck over src/: warnings, performance and portability findings, with
# the suppressions of tools/cppcheck-suppressions.txt and inline
# "// cppcheck-suppress id" comments. Fails on any finding.
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
exec cppcheck --std=c++20 --language=c++ --enable=warning,performance,portability \
    --inline-suppr --suppressions-list=tools/cppcheck-suppressions.txt \
    --error-exitcode=1 --quiet -j "$jobs" -I src \
    -DZRK_VERSION=\"0\" -DZRK_UNIFONT_DIR=\"/usr/share/unifont\" -DZRK_HAVE_WINDOW=1 -DZRK_HAVE_TERMINAL=1 \
    --template='{file}:{line}: {severity}: {message} [{id}]' \
    src
