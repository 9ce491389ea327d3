#!/usr/bin/env bash
# Builds the terminal fuzzer with clang (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer; Debian: clang, libclang-rt-14-dev) and runs it.
# usage: tools/fuzz-terminal.sh [SECONDS] [extra libFuzzer flags]
# FAST=1 swaps AddressSanitizer for libstdc++'s bounds assertions: several
# times more runs per second, for long sessions on a busy machine.
# The corpus lives in build-fuzz/corpus (seeded with the recorded programs);
# a crashing input is written to build-fuzz/crash-*: copy it to
# tests/terminal/fuzz/regressions/NAME.bin once fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-300}
shift || true
out=build-fuzz
mkdir -p "$out/corpus"
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
[ "${FAST:-0}" = 1 ] && san="-O2 -D_GLIBCXX_ASSERTIONS -fsanitize=undefined -fno-sanitize-recover=undefined"
# Coverage guidance only for the terminal core, not for the invariant
# checks (their loops would drown the signal and the speed).
clang++ -std=c++2b -O1 -g $san -Isrc -Itests/terminal -c tests/terminal/fuzz/terminal_fuzz_harness.cpp \
  -o "$out/harness.o"
# The shell's folder tracking in the core trims with the common text helpers.
clang++ -std=c++2b -O1 -g $san -fsanitize=fuzzer -Isrc -Itests/terminal src/terminal/*.cpp src/common/text.cpp \
  tests/terminal/fuzz/terminal_fuzzer.cpp "$out/harness.o" -o "$out/terminal_fuzzer"
cp -n tests/terminal/fixtures/*.bin tests/terminal/fuzz/regressions/*.bin "$out/corpus/" 2>/dev/null || true
cd "$out"
# Each run allocates a few thousand lines; ASan's default malloc fill and
# large quarantine made that dominate the run time.
export ASAN_OPTIONS=${ASAN_OPTIONS:-max_malloc_fill_size=0:quarantine_size_mb=16}
./terminal_fuzzer -max_total_time="$secs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus
