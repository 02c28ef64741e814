#!/usr/bin/env bash
# Installs what a fresh machine lacks to build and test the companion.
# Runs apt-get only when a package is missing, so a prepared machine starts at once.
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
packages=(cmake ninja-build g++ pkg-config dpkg-dev file mandoc zsh xz-utils libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libncurses-dev libsdl2-dev libcli11-dev unifont
          xvfb x11-apps xdotool tmux hyperfine time clang clang-tidy cppcheck
          fiu-utils libfiu-dev libsndfile1-dev libsmf-dev midicsv sox nlohmann-json3-dev
          libpugixml-dev libzip-dev libxml2-utils musescore3 lilypond python3-mido timidity
          chromium nodejs)
# The tests read the system calls of a run of the file tools with strace.
packages+=(strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
