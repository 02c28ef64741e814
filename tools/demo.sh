#!/usr/bin/env bash
# Installs what is missing, builds, and runs a demo round trip: the stand-in
# editor hands the demo score over for MAKE, the companion runs headless from a
# script, and the editor reports what came back.
set -euo pipefail
source "$(dirname "$0")/script_help.sh"
answer_help "$@"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
tools/setup-machine.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target zrkfile zrk-editor
bin="$root/build/release"
demo="$root/demo"
rm -rf "$demo"
"$bin/zrk-editor" setup "$demo"
cp "$root/tests/data/TWINKLE.ZRK" "$demo/"
cd "$demo"
cat > script.txt <<'SCRIPT'
# Type a name into the MAKE dialog and click YES.
wait FILE NAME
dump dialog
key RIGHT RIGHT
type TWINKLE
click 362 247
SCRIPT
"$bin/zrk-editor" make --score TWINKLE.ZRK -- --script script.txt --dump-dir "$demo" || true
echo "demo directory: $demo (dialog.txt, dialog.png show the dialog)"
