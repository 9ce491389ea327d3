#!/usr/bin/env bash
# Terminal speed: our emulator against the reference xterm-compatible
# emulator (@xterm/headless under node) on the same ~50 MB of output.
# First per workload inside one process (CPU time), then whole processes
# over the mixed stream (the three workloads interleaved): `vexarinctl
# termdump` against refdump.js, wall time from start to exit, with the two
# final screens compared (exit status 1 when they differ).
# usage: bench/terminal/run.sh [BUILD_DIR]   (default: build)
#        RUNS=N sets the whole-process runs of ours (default 5; the
#        reference runs half as often, at least twice)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${RUNS:-5}
cmake --build "$build" --target terminal_bench vexarinctl >/dev/null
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

# Whole process: every run's MB/s on its own line, the screen of the last.
mixed=$tmp/mixed.bin
bytes=$(stat -c %s "$mixed")
timed() {  # N OUT COMMAND...
  local n=$1 out=$2 i start end
  shift 2
  for ((i = 0; i < n; i++)); do
    start=$(date +%s%N)
    "$@" <"$mixed" >"$out"
    end=$(date +%s%N)
    awk -v b="$bytes" -v ns=$((end - start)) 'BEGIN { printf "%.1f\n", b * 1e3 / ns }'
  done | sort -n
}
ours=$(timed "$runs" "$tmp/ours.screen" "$build/src/cli/vexarinctl" termdump --rows 24 --cols 80)
refRuns=$(((runs + 1) / 2 > 2 ? (runs + 1) / 2 : 2))
theirs=$(timed "$refRuns" "$tmp/ref.screen" node "$ref/refdump.js" 24 80)
stats() { awk '{ v[NR] = $1 } END { printf "%s %s", v[NR], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
read -r oursBest oursMedian <<<"$(stats <<<"$ours")"
read -r refBest refMedian <<<"$(stats <<<"$theirs")"
echo
awk -v b="$bytes" -v n="$runs" -v m="$refRuns" 'BEGIN {
  printf "mixed stream, %.1f MB, whole process (termdump --rows 24 --cols 80 against refdump.js 24 80),\n", b / 1e6
  printf "wall time, %d runs of ours and %d of the reference\n", n, m }'
printf '%-12s %12s %12s\n' "" "best MB/s" "median MB/s"
printf '%-12s %12s %12s\n' ours "$oursBest" "$oursMedian" reference "$refBest" "$refMedian"
awk -v ob="$oursBest" -v om="$oursMedian" -v rb="$refBest" -v rm="$refMedian" \
  'BEGIN { printf "%-12s %11.1fx %11.1fx\n", "ratio", ob / rb, om / rm }'
if cmp -s "$tmp/ours.screen" "$tmp/ref.screen"; then
  echo "screens identical"
else
  echo "screens differ (ours <, reference >):"
  diff "$tmp/ours.screen" "$tmp/ref.screen" || true
  exit 1
fi
