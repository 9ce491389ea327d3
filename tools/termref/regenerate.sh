#!/usr/bin/env bash
# Regenerates the reference screens of the recorded fixtures with an
# independent xterm-compatible emulator (@xterm/headless), so the tests can
# compare our screens with it without needing node themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixtures=$here/../../tests/terminal/fixtures
[ -d "$here/node_modules/@xterm/headless" ] || (cd "$here" && npm install --no-audit --no-fund)
for f in "$fixtures"/*.bin; do
  node "$here/refdump.js" --checkpoints 24 80 < "$f" > "${f%.bin}.expected.txt"
  node "$here/refdump.js" --checkpoints 24 80 --colors < "$f" > "${f%.bin}.colors.txt"
done
echo "reference screens written to $fixtures"
