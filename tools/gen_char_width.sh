#!/usr/bin/env bash
# Regenerates the character width table from this machine's glibc.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O1 -o "$tmp/gen" tools/gen_char_width.cpp
"$tmp/gen" > src/terminal/char_width_table.inc
