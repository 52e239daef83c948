#!/usr/bin/env bash
# Builds the Debian package of Velmora (Release) with CPack and names it on
# the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
build=${VELMORA_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build"
(cd "$build" && cpack -G DEB >/dev/null)
# Named after the version CMake wrote, not an older package left in the folder.
ls "$(pwd)/$build/velmora_$(<"$build/version.txt")"_*.deb
