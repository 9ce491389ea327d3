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

# Whole process, each run's MB/s by wall time (start to exit) and by the
# CPU time it used (user + system, all its threads: steadier on a shared
# machine); the screen of the last run is kept.
mixed=$tmp/mixed.bin
bytes=$(stat -c %s "$mixed")
timed() {  # N OUT COMMAND...
  local n=$1 out=$2 i t
  shift 2
  for ((i = 0; i < n; i++)); do
    t=$( { TIMEFORMAT='%3R %3U %3S'; time "$@" <"$mixed" >"$out" 2>/dev/null; } 2>&1)
    awk -v b="$bytes" -v t="$t" 'BEGIN { split(t, v, " "); printf "%.1f %.1f\n", b / 1e6 / v[1], b / 1e6 / (v[2] + v[3]) }'
  done
}
# best and median of column C
stats() { cut -d' ' -f"$1" | sort -n | awk '{ v[NR] = $1 } END {
  printf "%s %s", v[NR], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ours=$(timed "$runs" "$tmp/ours.screen" "$build/src/cli/vexarinctl" termdump --rows 24 --cols 80)
refRuns=$(((runs + 1) / 2 > 2 ? (runs + 1) / 2 : 2))
theirs=$(timed "$refRuns" "$tmp/ref.screen" node "$ref/refdump.js" 24 80)
read -r oursBest oursMedian <<<"$(stats 1 <<<"$ours")"
read -r refBest refMedian <<<"$(stats 1 <<<"$theirs")"
read -r _ oursCpu <<<"$(stats 2 <<<"$ours")"
read -r _ refCpu <<<"$(stats 2 <<<"$theirs")"
echo
awk -v b="$bytes" -v n="$runs" -v m="$refRuns" 'BEGIN {
  printf "mixed stream, %.1f MB, whole process: termdump --rows 24 --cols 80 against refdump.js 24 80\n", b / 1e6
  printf "(%d runs of ours, %d of the reference; MB/s)\n", n, m }'
printf '%-12s %14s %14s %14s\n' "" "wall best" "wall median" "CPU median"
printf '%-12s %14s %14s %14s\n' ours "$oursBest" "$oursMedian" "$oursCpu" reference "$refBest" "$refMedian" "$refCpu"
awk -v ob="$oursBest" -v om="$oursMedian" -v oc="$oursCpu" -v rb="$refBest" -v rm="$refMedian" -v rc="$refCpu" \
  'BEGIN { printf "%-12s %13.1fx %13.1fx %13.1fx\n", "ratio", ob / rb, om / rm, oc / rc }'
if cmp -s "$tmp/ours.screen" "$tmp/ref.screen"; then
  echo "screens identical"
else
  echo "screens differ (ours <, reference >):"
  diff "$tmp/ours.screen" "$tmp/ref.screen" || true
  exit 1
fi
