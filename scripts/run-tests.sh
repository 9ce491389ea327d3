#!/usr/bin/env bash
# One command: install what is missing, prepare the test machine (test
# users, sudo rule), build, run every test. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/setup-test-env.sh
./scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
