#!/usr/bin/env bash
# Starts velmora.exe under Wine on Xvfb, fills it with a sample run on
# examples/, and saves a PNG, to look at beside scripts/screenshot.sh's.
#   scripts/screenshot-windows.sh [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-window-windows.png}")
exe=build-windows/ui/win32/velmora.exe
[[ -f $exe ]] || ./scripts/build-windows.sh >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/old.txt examples/new.txt "$work/"
export LANG=zh_CN.UTF-8
source scripts/wine-prefix.sh
old=$(winepath -w "$work/old.txt") new=$(winepath -w "$work/new.txt")
added=$(winepath -w "$work/added.txt")
# Wine's desktop must start on the display: none may run from before it.
wineserver -k 2>/dev/null || true
xvfb-run -a -s '-screen 0 1280x800x24 -noreset' bash -c '
  set -e
  wine "$1" & pid=$!
  wid=$(xdotool search --sync --onlyvisible --name "Velmora" | head -n1)
  sleep 1
  scripts/sample-run.sh "$wid" "$2" "$3" "$4" 2 "$5"
  kill $pid
' bash "$exe" "$old" "$new" "$added" "$out"
wineserver -k 2>/dev/null || true
echo "saved $out"
