#!/usr/bin/env bash
# Installs what is missing, builds the program (Release) and runs it: the
# window where there is a display, else velmora-cli on the examples.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
build=${VELMORA_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
if [[ -x "$build/ui/qt/velmora" && ( -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ) ]]; then
  exec "$build/ui/qt/velmora" "$@"
fi
out=${TMPDIR:-/tmp}/velmora-examples-new.txt
"$build/cli/velmora-cli" -o "$out" examples/old.txt examples/new.txt
echo "新增号码已写入 (written to): $out"
