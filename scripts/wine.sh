#!/usr/bin/env bash
# Runs a Windows program under Wine in the Windows build's own prefix, made
# on first use; quiet, and in the locale given by LANG (zh_CN.UTF-8 unless
# set), from which Wine takes the code page and the user's locale.
#   scripts/wine.sh build-windows/cli/velmora-cli.exe old.txt new.txt -o out.txt
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export LANG="${LANG:-zh_CN.UTF-8}"
source "$root/scripts/wine-prefix.sh"
exec wine "$@"
