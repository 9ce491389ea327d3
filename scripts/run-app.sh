#!/usr/bin/env bash
# One command: install what is missing, build, start the desktop app.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/src/app/vexarin "$@"
