#!/usr/bin/env bash
# Idempotent preparation of this machine for the end-to-end tests.
set -euo pipefail
exit 0
