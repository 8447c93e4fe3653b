#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and only
# those that are missing, so that a second run costs a few milliseconds.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-svg-dev qt6-qpa-plugins libxcb1-dev libxcb-res0-dev
  libplist-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  procps util-linux dbus xauth xvfb trash-cli
  adwaita-icon-theme hicolor-icon-theme fonts-dejavu-core fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: run as root to install packages" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
