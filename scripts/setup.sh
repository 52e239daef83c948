#!/usr/bin/env bash
# Installs, only when missing, every Debian package that building, testing and
# running Velmora needs, and any more named as arguments. Safe to run again:
# it does nothing when all is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libicu-dev libcli11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-translations-l10n fonts-arphic-uming
  xvfb xauth imagemagick xdotool
  clang libclang-rt-14-dev clang-format clang-tidy-14 python3
  time
  g++-mingw-w64-x86-64-posix wine64 wine locales nsis lintian dpkg-dev
)
# More a caller needs (a benchmark's own), named as arguments.
packages+=("$@")

# The locales the Windows suites run under Wine in: Wine takes its code page
# and user locale from them, and falls back to English where one is missing.
wine_locales=(zh_CN.UTF-8 en_US.UTF-8)

locales_missing() {
  local have
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')
  for l in "${wine_locales[@]}"; do
    grep -qx "$(echo "$l" | tr 'A-Z' 'a-z' | sed 's/utf-8/utf8/')" <<<"$have" || return 0
  done
  return 1
}

generate_locales() {
  for l in "${wine_locales[@]}"; do
    if ! grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null; then
      echo "$l UTF-8" >>/etc/locale.gen
    fi
  done
  locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  if locales_missing; then
    if [[ $(id -u) -ne 0 ]]; then
      echo "setup: the locales ${wine_locales[*]} are missing; run as root" >&2
      exit 1
    fi
    generate_locales
  fi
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
generate_locales
