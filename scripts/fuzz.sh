#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time on a copy of
# its seed corpus.   scripts/fuzz.sh [SECONDS]   (default 10; longer on demand)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
cmake --preset fuzz >/dev/null
cmake --build build-fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in reader_fuzz collation_fuzz sorted_fuzz; do
  mkdir -p "$work/$target"
  cp tests/fuzz/corpus/$target/* "$work/$target/"
  echo "fuzzing $target for ${seconds}s"
  build-fuzz/tests/fuzz/$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$work/" "$work/$target" 2>"$work/$target.log" || {
    tail -n 30 "$work/$target.log"
    mkdir -p fuzz-artifacts && cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* fuzz-artifacts/ 2>/dev/null || true
    echo "$target failed; its input is in fuzz-artifacts/" >&2
    exit 1
  }
  grep -E '^Done' "$work/$target.log" || true
done
