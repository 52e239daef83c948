#!/usr/bin/env bash
# Inside a virtual display: types the screenshots' sample run into the main
# window WID (the two files, two memo lines, then a start and the output's
# name in the save dialog) and saves the whole screen as a PNG.
#   scripts/sample-run.sh WID OLD NEW ADDED PAUSE OUT.png
# PAUSE: seconds the save dialog and the run are given.
set -euo pipefail
wid=$1 old=$2 new=$3 added=$4 pause=$5 out=$6
xdotool windowfocus --sync "$wid"
# Edit1 has the focus at start; Tab goes on to Edit2, then to the memo.
xdotool type --delay 5 "$old"
xdotool key Tab
xdotool type --delay 5 "$new"
xdotool key Tab
xdotool type --delay 5 "13912345678"
xdotool key Return
xdotool type --delay 5 "13512345678"
# Start a run: the save dialog opens; name the output and confirm.
xdotool mousemove --window "$wid" 80 26 click 1
sleep "$pause"
xdotool type --delay 5 "$added"
xdotool key Return
sleep "$pause"
xdotool mousemove --window "$wid" 400 300
sleep 0.5
/usr/bin/import -window root "$out"
