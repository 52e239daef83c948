#!/usr/bin/env bash
# Starts the window under Xvfb, fills it with a sample run, and saves a PNG.
#   scripts/screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=${2:-window.png}
out=$(realpath -m "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/old.txt examples/new.txt "$work/"
export LANG=zh_CN.UTF-8
xvfb-run -a -s '-screen 0 1280x800x24 -noreset' bash -c '
  set -e
  "'"$build"'/ui/qt/velmora" & pid=$!
  sleep 2
  wid=$(xdotool search --sync --onlyvisible --name "Velmora" | head -n1)
  xdotool windowfocus --sync "$wid"
  xdotool type --delay 5 "'"$work"'/old.txt"
  xdotool key Tab
  xdotool type --delay 5 "'"$work"'/new.txt"
  xdotool key Tab
  xdotool type --delay 5 "13912345678"
  xdotool key Return
  xdotool type --delay 5 "13512345678"
  # Start a run: the save dialog opens; name the output and confirm.
  xdotool mousemove --window "$wid" 80 26 click 1
  sleep 1.5
  xdotool type --delay 5 "'"$work"'/added.txt"
  xdotool key Return
  sleep 1.5
  wid=$(xdotool search --onlyvisible --name "Velmora" | head -n1)
  xdotool mousemove --window "$wid" 400 300
  sleep 0.5
  /usr/bin/import -window root "'"$out"'"
  kill $pid
'
echo "saved $out"
