#!/usr/bin/env bash
# The services probe against the per-property probe it replaced, both over
# SSH to one throw-away sshd on loopback whose systemctl costs a few
# milliseconds per call, on a 300-unit server.
# usage (as root, after scripts/setup-test-env.sh):
#   bench/admin/services/run.sh [BUILD_DIR] [UNITS] [CALL_DELAY_SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target services_probe_bench >/dev/null
# The app's log lines go to standard error; keep only the figures.
"$build/bench/admin/services/services_probe_bench" "${2:-300}" "${3:-0.003}" 2>/dev/null
