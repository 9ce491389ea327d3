#!/usr/bin/env bash
# Runs a command with a private, throw-away key ring situation:
#   keyring-env.sh session CMD...   a private session bus with an unlocked
#                                   gnome-keyring Secret Service
#   keyring-env.sh headless CMD...  no session bus at all
# Either way XDG_RUNTIME_DIR, XDG_DATA_HOME and HOME point into a fresh
# temporary folder that is removed afterwards, so the user's real key ring
# is never touched.
set -euo pipefail
mode=$1
shift
base=$(mktemp -d "${TMPDIR:-/tmp}/vexarin-keyring.XXXXXX")
trap 'rm -rf "$base"' EXIT INT TERM
mkdir -m 700 "$base/run" "$base/data" "$base/home"
export XDG_RUNTIME_DIR="$base/run" XDG_DATA_HOME="$base/data" HOME="$base/home"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
case "$mode" in
session)
  # The unlock password must be a newline: empty input creates no login
  # collection and every write then fails. Wait until the daemon owns the
  # Secret Service name, so D-Bus activation does not start a second,
  # locked one.
  dbus-run-session -- sh -c '
    echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
      i=$((i + 1)); [ $i -lt 100 ] || { echo "keyring-env: secret service did not start" >&2; exit 1; }
      sleep 0.05
    done
    "$@"' sh "$@" 2> >(grep -v "Failed to set fd limit" >&2) || exit $?
  ;;
headless)
  "$@"
  ;;
*)
  echo "usage: keyring-env.sh session|headless CMD..." >&2
  exit 2
  ;;
esac
