#!/usr/bin/env bash
# Terminal speed: our emulator against the reference xterm-compatible
# emulator (@xterm/headless under node) on the same ~50 MB of output.
# usage: bench/terminal/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target terminal_bench >/dev/null
ref=$root/tools/termref
[ -d "$ref/node_modules/@xterm/headless" ] || (cd "$ref" && npm install --no-audit --no-fund >/dev/null)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$build/bench/terminal/terminal_bench" --write "$tmp" | tee "$tmp/ours.txt"
echo
printf '%-12s %12s %12s %8s\n' workload "ours MB/s" "ref MB/s" ratio
for w in plain coloured fullscreen; do
  ours=$(awk -v w="$w" '$1 == w { print $3 }' "$tmp/ours.txt")
  theirs=$(node "$ref/refdump.js" --bench 24 80 "$tmp/$w.bin")
  awk -v w="$w" -v o="$ours" -v t="$theirs" 'BEGIN { printf "%-12s %12.1f %12.1f %7.1fx\n", w, o, t, o / t }'
done
