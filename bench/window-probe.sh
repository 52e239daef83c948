#!/usr/bin/env bash
# How long the window leaves a posted task waiting while it runs an
# extraction: a probe posted every 10 ms from another thread, its longest
# wait and 99th percentile, for the Qt window under Xvfb and the Win32 one
# under Wine, on the files bench/run.sh generates.
#
#   bench/window-probe.sh [SIZE ...]   default: 100M 20M-text
#   BEFORE=<commit> bench/window-probe.sh 100M
#                       also the same probe built on an earlier commit,
#                       side by side (its window must have Post and Guarded)
#   WINDOWS=0 bench/window-probe.sh    the Qt window only
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sizes=("${@:-100M}")
[[ $# -eq 0 ]] && sizes=(100M 20M-text)
data=$root/bench/data
mkdir -p "$data"

./scripts/setup.sh
build_probe() {  # SOURCE LINUX_BUILD WINDOWS_BUILD
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
  cmake --build "$2" --target velmora-window-probe velmora-gen >/dev/null
  if [[ ${WINDOWS:-1} == 1 ]]; then
    cmake -S "$1" -B "$3" --preset windows >/dev/null 2>&1 ||
      cmake -S "$1" -B "$3" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$1/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_BENCH=OFF -DVELMORA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$3" --target velmora-window-probe >/dev/null
  fi
}
build_probe "$root" "$root/build-bench" "$root/build-windows"
probes=("now:$root/build-bench:$root/build-windows")
if [[ -n ${BEFORE:-} ]]; then
  # The probe's own sources are laid into the earlier tree.
  before=/tmp/velmora-before-$BEFORE
  [[ -d $before ]] || git worktree add -q --detach "$before" "$BEFORE"
  mkdir -p "$before/bench/probe"
  cp bench/probe/* "$before/bench/probe/"
  grep -q 'bench/probe' "$before/CMakeLists.txt" ||
    echo 'if(VELMORA_BUILD_UI)
  add_subdirectory(bench/probe)
endif()' >>"$before/CMakeLists.txt"
  build_probe "$before" "$before/build-bench" "$before/build-windows"
  probes+=("before ($BEFORE):$before/build-bench:$before/build-windows")
fi

lines_of() {
  case $1 in
    *M) echo $(( ${1%M} * 1000000 )) ;;
    *) echo "$1" ;;
  esac
}

echo "machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)"
for size in "${sizes[@]}"; do
  base=${size%%-*}
  kind=digits; [[ $size == *-* ]] && kind=${size#*-}
  old=$data/old-$size.txt new=$data/new-$size.txt
  [[ -f $old && -f $new ]] ||
    "$root/build-bench/bench/velmora-gen" --lines "$(lines_of "$base")" --kind "$kind" "$old" "$new"
  echo
  echo "== $size: $(( ($(stat -c %s "$old") + $(stat -c %s "$new")) / 1048576 )) MiB in all"
  for probe in "${probes[@]}"; do
    IFS=: read -r label linux windows <<<"$probe"
    cat "$old" "$new" >/dev/null  # into the page cache
    printf '%-22s ' "$label"
    LC_ALL=zh_CN.UTF-8 xvfb-run -a -s '-screen 0 1280x800x24' \
      "$linux/bench/probe/velmora-window-probe" "$old" "$new" "$data/out-probe.txt" 2>/dev/null
    if [[ ${WINDOWS:-1} == 1 ]]; then
      printf '%-22s ' "$label"
      # Relative paths, from the data folder: Wine's drive Z: holds them.
      (cd "$data" && LANG=zh_CN.UTF-8 xvfb-run -a -s '-screen 0 1280x800x24' \
        "$root/scripts/wine.sh" "$windows/bench/probe/velmora-window-probe.exe" \
        "${old##*/}" "${new##*/}" out-probe.txt 2>/dev/null | tr -d '\r')
    fi
  done
done
