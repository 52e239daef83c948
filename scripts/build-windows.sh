#!/usr/bin/env bash
# Builds Velmora (the window and the command line) for 64-bit Windows with
# the mingw-w64 cross compiler (Release, statically linked: each .exe needs
# only the DLLs every Windows has), then its installer
# Velmora-<version>-setup.exe (NSIS) and a portable zip of the two programs,
# all in one folder, named on the last line. The version is the one CMake
# takes from project() and writes to version.txt in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build build-windows
version=$(<build-windows/version.txt)
# Windows' version resources want four numbers; those left out are 0.
version4=$version
while [[ ${version4//[^.]/} != ... ]]; do version4+=.0; done
dist=$(pwd)/build-windows/dist
rm -rf "$dist"
mkdir -p "$dist/portable"
cp build-windows/cli/velmora-cli.exe build-windows/ui/win32/velmora.exe "$dist/portable/"
cp build-windows/ui/win32/images/velmora.ico "$dist/portable/"
makensis -V2 -DDIST="$dist/portable" -DOUTFILE="$dist/Velmora-$version-setup.exe" \
  -DVERSION="$version" -DVERSION4="$version4" packaging/windows/velmora.nsi >/dev/null
rm "$dist/portable/velmora.ico"
(cd "$dist/portable" && cmake -E tar cf "$dist/Velmora-$version-win64.zip" --format=zip \
  velmora.exe velmora-cli.exe)
mv "$dist/portable/"*.exe "$dist/"
rmdir "$dist/portable"
echo "$dist"
