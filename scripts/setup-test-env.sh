#!/usr/bin/env bash
# Idempotent preparation of this machine for the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# SSH tests: an unprivileged user whose password (full of shell
# metacharacters on purpose) also unlocks sudo; names from one file.
{ IFS= read -r vx_user; IFS= read -r vx_pass; } < tests/support/test-user.txt
id "$vx_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$vx_user"
printf '%s:%s\n' "$vx_user" "$vx_pass" | chpasswd
printf '%s ALL=(ALL) ALL\n' "$vx_user" > /etc/sudoers.d/vexarin-test
chmod 0440 /etc/sudoers.d/vexarin-test
visudo -cqf /etc/sudoers.d/vexarin-test
# sshd's privilege-separation folder (no systemd to make it here).
mkdir -p /run/sshd && chmod 0755 /run/sshd

exit 0
