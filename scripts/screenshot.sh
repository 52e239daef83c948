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
  "$1/ui/qt/velmora" & pid=$!
  sleep 2
  wid=$(xdotool search --sync --onlyvisible --name "Velmora" | head -n1)
  scripts/sample-run.sh "$wid" "$2/old.txt" "$2/new.txt" "$2/added.txt" 1.5 "$3"
  kill $pid
' bash "$build" "$work" "$out"
echo "saved $out"
