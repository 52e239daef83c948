#!/usr/bin/env bash
# Builds Velmora (the window and the command line) for 64-bit Windows with the mingw-w64 cross compiler
# (Release, statically linked: each .exe needs only the DLLs every Windows
# has) and leaves the programs in one folder, named on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build build-windows
dist=build-windows/dist
mkdir -p "$dist"
cp build-windows/cli/velmora-cli.exe build-windows/ui/win32/velmora.exe "$dist/"
echo "$(pwd)/$dist"
