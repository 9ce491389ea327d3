#!/usr/bin/env bash
# Shell view drawing speed: cat of a 20 MB file in the app's terminal
# against the same cat through OpenSSH's ssh -tt to /dev/null, the longest
# GUI stall meanwhile, and typing latency; under Xvfb when it is installed,
# else on the offscreen platform.
# usage (as root, after scripts/setup-test-env.sh): bench/terminal/page/shell_render.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target shell_render_bench >/dev/null
bin=$build/bench/terminal/page/shell_render_bench
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
# The app's log lines go to standard error; keep only the bench's own.
if command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" "$bin" 2> >(grep -v "^20[0-9][0-9]/" >&2)
else
  QT_QPA_PLATFORM=offscreen "$bin" 2> >(grep -v "^20[0-9][0-9]/" >&2)
fi
