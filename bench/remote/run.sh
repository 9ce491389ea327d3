#!/usr/bin/env bash
# Remote round trips: our pooled connection against OpenSSH's ssh over a
# ControlMaster connection, both to one throw-away sshd on loopback.
# usage (as root, after scripts/setup-test-env.sh): bench/remote/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target remote_bench >/dev/null
# The app's log lines go to standard error; keep only the figures.
"$build/bench/remote/remote_bench" "${2:-200}" 2>/dev/null
