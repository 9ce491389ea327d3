#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the screenshots
# need. Skips apt entirely when everything is already there.
set -euo pipefail
pkgs=(qt6-base-dev libqt6opengl6-dev qt6-charts-dev qt6-svg-dev libqt6svg6 libssh-dev libssl-dev
      libsqlite3-dev qtkeychain-qt6-dev openssh-server openssh-client sudo cron xvfb xauth x11-apps
      imagemagick procps fonts-dejavu-core dbus dbus-x11 gnome-keyring libsecret-tools iproute2 pkg-config cmake
      ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev ccache)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
