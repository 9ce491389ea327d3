#!/usr/bin/env bash
# Idempotent preparation of this machine for the end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."

# SSH tests: an unprivileged user whose password (full of shell
# metacharacters on purpose) also unlocks sudo; names from one file.
{ IFS= read -r vx_user; IFS= read -r vx_pass; IFS= read -r vx_nopw; IFS= read -r vx_bash; } < tests/support/test-user.txt
# Two more with the same password for the elevation tests: one whose sudo
# never asks (NOPASSWD), one whose login shell is bash and whose sudo
# timestamp, once made, stays valid for later commands (sudo's own
# per-process record did not carry over between the commands of one
# connection here, so the record is global for this account).
id "$vx_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$vx_user"
id "$vx_nopw" >/dev/null 2>&1 || useradd --create-home --shell /bin/sh "$vx_nopw"
id "$vx_bash" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$vx_bash"
for u in "$vx_user" "$vx_nopw" "$vx_bash"; do printf '%s:%s\n' "$u" "$vx_pass" | chpasswd; done
printf '%s ALL=(ALL) ALL\n%s ALL=(ALL) NOPASSWD: ALL\n%s ALL=(ALL) ALL\nDefaults:%s timestamp_type=global\n' \
  "$vx_user" "$vx_nopw" "$vx_bash" "$vx_bash" \
  > /etc/sudoers.d/vexarin-test
chmod 0440 /etc/sudoers.d/vexarin-test
visudo -cqf /etc/sudoers.d/vexarin-test
# sshd's privilege-separation folder (no systemd to make it here).
mkdir -p /run/sshd && chmod 0755 /run/sshd

exit 0
