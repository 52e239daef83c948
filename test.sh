#!/usr/bin/env bash
# Installs what is missing, checks the formatting and the house rules
# (scripts/check-house.sh), then builds and runs every test: the normal suite,
# the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, the
# run's threading tests under ThreadSanitizer, a bounded fuzzing run, the
# Windows build's suites under Wine, and the installers of both platforms.
# Any failure or sanitizer report fails the whole.
#   FUZZ_SECONDS=60 ./test.sh    fuzz longer (default 10 s per target)
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
start=$SECONDS

./scripts/check-format.sh
./scripts/check-house.sh

cmake --preset dev >/dev/null
cmake --build build
./scripts/check-house.sh --functions build
ctest --preset dev

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

cmake --preset asan >/dev/null
cmake --build build-asan
ctest --preset asan

# Not the kill test: its child, forked from the test process and its
# threads, starts threads of its own, which TSan does not support.
cmake --preset tsan >/dev/null
cmake --build build-tsan
ctest --preset tsan

./scripts/fuzz.sh "${FUZZ_SECONDS:-10}"

# Windows: the same core and the Win32 window cross-built, their suites
# under Wine in two locales, on a virtual display for the window's. Wine's
# desktop starts on that display, so no Wine process may run from before.
cmake --preset windows >/dev/null
cmake --build build-windows
./scripts/check-house.sh --functions build-windows
export WINEPREFIX="$PWD/build-windows/wineprefix"
source scripts/wine-prefix.sh
wineserver -k 2>/dev/null || true
xvfb-run -a -s '-screen 0 1280x800x24' ctest --preset windows
tests/side-by-side.sh build/cli/velmora-cli build-windows/cli/velmora-cli.exe build/bench/velmora-gen
wineserver -k 2>/dev/null || true

# The installers: the Windows setup and zip, and the .deb of the dev build.
./scripts/build-windows.sh >/dev/null
(cd build && cpack -G DEB >/dev/null)
tests/packages.sh "build/velmora_$(<build/version.txt)_amd64.deb"

echo "all tests passed in $((SECONDS - start)) s"
