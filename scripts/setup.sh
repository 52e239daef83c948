#!/usr/bin/env bash
# Installs, only when missing, every Debian package that building, testing and
# running Velmora needs. Safe to run again: it does nothing when all is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libicu-dev libcli11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n fonts-arphic-uming
  xvfb xauth imagemagick xdotool
  clang libclang-rt-14-dev clang-format
  time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root, or install them with apt-get" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
