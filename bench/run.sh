#!/usr/bin/env bash
# Times velmora-cli against the tools a user would otherwise pick, on the same
# generated files, and checks every peer's output against ours.
#
#   bench/run.sh [SIZE ...]     SIZE: 1M, 10M, 100M; a suffix picks the
#                               entries: "-mixed" puts letters, blanks or
#                               Chinese in one line in ten, "-text" makes them
#                               e-mail-like addresses and IDs, "-han" Chinese
#                               names (both in mixed case, run under
#                               zh_CN.UTF-8; the peers then ignore case too)
#   RUNS=5 bench/run.sh 10M     timed runs per tool (default 3), after a warm-up
#   PEERS="sort+comm duckdb" bench/run.sh 100M    only these peers
#   BASELINE=/other/velmora-cli bench/run.sh 10M  also times another build of
#                               ours, whose output must be byte for byte ours
#   bench/run.sh 1M-han-gbk     Chinese names with the old file in GBK
#                               (GB18030) and the new one in UTF-8; the peers
#                               read both in UTF-8
#   bench/run.sh 2M-idcard 2M-bankcard 2M-plus86 1M-url 1M-url-reversed 2M-orderid
#                               the shapes of number users keep besides phone
#                               numbers (see bench/gen.cpp)
#   ANSWERS=1 bench/run.sh 10M  also times ours with -o, --kept and --gone
#                               together ("answers") and with --clean ("clean")
#   PIN=0,1 bench/run.sh 10M    every tool pinned to those CPUs (taskset -c), as
#                               a machine of two cores would run it
#   WINDOWS=1 bench/run.sh 2M-idcard   also times velmora-cli.exe under Wine
#                               (the Windows build in build-windows/), whose
#                               new entries must be ours as a set
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sizes=("${@:-10M}")
runs=${RUNS:-3}
data=$root/bench/data
peers=$root/bench/.peers
build=$root/build-bench
mkdir -p "$data" "$peers"

./scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target velmora-cli velmora-gen >/dev/null
if [[ ${WINDOWS:-0} == 1 ]]; then
  [[ -d build-windows ]] || cmake --preset windows >/dev/null
  cmake --build build-windows --target velmora-cli >/dev/null
  # One Wine server for every run, as Windows itself is already up: else
  # each run may also time Wine starting its own services.
  source scripts/wine-prefix.sh
  wineserver -p 2>/dev/null || true  # one may be up already
  trap 'wineserver -k 2>/dev/null || true' EXIT
fi

have_duckdb=0
if [[ -d $peers/node_modules/@duckdb/node-api ]] ||
   npm install --silent --prefix "$peers" @duckdb/node-api >/dev/null 2>&1; then
  cp bench/duckdb.mjs "$peers/"
  have_duckdb=1
else
  echo "note: DuckDB (@duckdb/node-api) could not be installed; skipped" >&2
fi

lines_of() {
  case $1 in
    *K) echo $(( ${1%K} * 1000 )) ;;
    *M) echo $(( ${1%M} * 1000000 )) ;;
    *) echo "$1" ;;
  esac
}

# Runs "$@" under /usr/bin/time; prints "wall cpu peakKiB".
measure() {
  local t
  t=$(mktemp)
  /usr/bin/time -f '%e %U %S %M' -o "$t" "$@" >/dev/null 2>&1 || { rm -f "$t"; return 1; }
  awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}' "$t"
  rm -f "$t"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

machine="$(nproc) cores${PIN:+, pinned to CPUs $PIN}, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')"
echo "machine: $machine"

for size in "${sizes[@]}"; do
  base=${size%%-*}
  kind=digits; [[ $size == *-* ]] && kind=${size#*-}
  # Text entries: the rule ignores case, so the peers fold it too; their
  # output is then compared with ours as a set of lower-cased lines.
  fold=0 locale=()
  if [[ $kind == text || $kind == han* || $kind == idcard || $kind == url* || $kind == orderid ]]; then
    fold=1
    locale=(env LC_ALL=zh_CN.UTF-8)
  fi
  n=$(lines_of "$base")
  old=$data/old-$size.txt new=$data/new-$size.txt
  [[ -f $old && -f $new ]] || "$build/bench/velmora-gen" --lines "$n" --kind "${kind%-gbk}" "$old" "$new"
  ours_old=$old
  if [[ $kind == *-gbk ]]; then
    ours_old=$data/old-$size-gbk.txt
    [[ -f $ours_old ]] || iconv -f UTF-8 -t GB18030 "$old" >"$ours_old"
  fi
  out=$data/out-$size
  mkdir -p "$out"
  cat "$old" "$new" >/dev/null  # into the page cache

  declare -A cmd=(
    [velmora-cli]="${locale[*]} '$build/cli/velmora-cli' -q -o '$out/velmora.txt' '$ours_old' '$new'"
    [baseline]="${locale[*]} '${BASELINE:-}' -q -o '$out/baseline.txt' '$ours_old' '$new'"
    [read-floor]="dd if='$old' of=/dev/null bs=1M status=none && dd if='$new' of=/dev/null bs=1M status=none"
    [floor]="cat '$old' '$new' >/dev/null && dd if='$out/velmora.txt' of='$out/floor.txt' bs=1M conv=fsync status=none"
    [sort+comm]="LC_ALL=C sort -u -S 2G '$old' > '$out/o.s' && LC_ALL=C sort -u -S 2G '$new' > '$out/n.s' && LC_ALL=C comm -13 '$out/o.s' '$out/n.s' > '$out/sort+comm.txt'"
    [awk+sort]="LC_ALL=C awk 'NR==FNR {seen[\$0]; next} !(\$0 in seen)' '$old' '$new' | LC_ALL=C sort -u -S 2G > '$out/awk+sort.txt'"
    [python-set]="python3 -c 'import sys; o=set(open(sys.argv[1],\"rb\").read().splitlines()); n=set(open(sys.argv[2],\"rb\").read().splitlines()); open(sys.argv[3],\"wb\").write(b\"\".join(x+b\"\\n\" for x in sorted(n-o)))' '$old' '$new' '$out/python-set.txt'"
    [sqlite]="rm -f '$out/db' && printf '%s\n' 'CREATE TABLE o(x TEXT); CREATE TABLE n(x TEXT);' '.import --csv \"$old\" o' '.import --csv \"$new\" n' '.output \"$out/sqlite.txt\"' 'SELECT x FROM n EXCEPT SELECT x FROM o ORDER BY x;' | sqlite3 '$out/db'"
  )
  if ((fold)); then
    cmd[sort+comm]="tr A-Z a-z <'$old' | LC_ALL=C sort -u -S 2G > '$out/o.s' && tr A-Z a-z <'$new' | LC_ALL=C sort -u -S 2G > '$out/n.s' && LC_ALL=C comm -13 '$out/o.s' '$out/n.s' > '$out/sort+comm.txt'"
    cmd[awk+sort]="LC_ALL=C awk 'NR==FNR {seen[tolower(\$0)]; next} !(tolower(\$0) in seen)' '$old' '$new' | LC_ALL=C sort -f -u -S 2G > '$out/awk+sort.txt'"
    cmd[python-set]="python3 -c 'import sys; o=set(open(sys.argv[1],\"rb\").read().lower().splitlines()); n=set(open(sys.argv[2],\"rb\").read().lower().splitlines()); open(sys.argv[3],\"wb\").write(b\"\".join(x+b\"\\n\" for x in sorted(n-o)))' '$old' '$new' '$out/python-set.txt'"
    cmd[sqlite]="rm -f '$out/db' && printf '%s\n' 'CREATE TABLE o(x TEXT); CREATE TABLE n(x TEXT);' '.import --csv \"$old\" o' '.import --csv \"$new\" n' '.output \"$out/sqlite.txt\"' 'SELECT DISTINCT lower(x) FROM n EXCEPT SELECT lower(x) FROM o ORDER BY 1;' | sqlite3 '$out/db'"
  fi
  # The floor: reading both files and writing our output with its flush,
  # after ours has written it.
  order=(read-floor velmora-cli floor sort+comm awk+sort python-set sqlite)
  if ((have_duckdb)); then
    lower=""; ((fold)) && lower=lower
    cmd[duckdb]="node '$peers/duckdb.mjs' '$old' '$new' '$out/duckdb.txt' $lower"
    order+=(duckdb)
  fi
  if [[ -n ${PEERS:-} ]]; then
    order=(read-floor velmora-cli floor)
    for p in $PEERS; do [[ -n ${cmd[$p]:-} ]] && order+=("$p"); done
  fi
  [[ -n ${BASELINE:-} ]] && order=(read-floor velmora-cli baseline "${order[@]:2}")
  if [[ ${ANSWERS:-0} == 1 ]]; then
    cmd[answers]="${locale[*]} '$build/cli/velmora-cli' -q -o '$out/answers.txt' --kept '$out/kept.txt' --gone '$out/gone.txt' '$ours_old' '$new'"
    cmd[clean]="${locale[*]} '$build/cli/velmora-cli' -q --clean -o '$out/clean.txt' '$ours_old' '$new'"
    order=(read-floor velmora-cli answers clean "${order[@]:2}")
  fi
  if [[ ${WINDOWS:-0} == 1 ]]; then
    # Relative paths: the Windows program takes a leading '/' for an option.
    cmd[windows]="cd '$data' && LANG=zh_CN.UTF-8 '$root/scripts/wine.sh' '$root/build-windows/cli/velmora-cli.exe' -q -o 'out-$size/windows.txt' '${ours_old##*/}' '${new##*/}'"
    order+=(windows)
  fi

  echo
  echo "== $size: $(wc -l <"$old") old lines, $(wc -l <"$new") new lines, $(( ($(stat -c %s "$old") + $(stat -c %s "$new")) / 1048576 )) MiB in all; median of $runs runs"
  declare -A wall=() cpu=() mem=() status=()
  for tool in "${order[@]}"; do
    results=()
    # Pinned, the shell and all it starts run on those CPUs alone.
    pin=(); [[ -n ${PIN:-} ]] && pin=(taskset -c "$PIN")
    measure "${pin[@]}" bash -c "${cmd[$tool]}" >/dev/null || { status[$tool]="failed"; continue; }  # warm-up
    for ((r = 0; r < runs; r++)); do results+=("$(measure "${pin[@]}" bash -c "${cmd[$tool]}")"); done
    wall[$tool]=$(printf '%s\n' "${results[@]}" | awk '{print $1}' | median)
    cpu[$tool]=$(printf '%s\n' "${results[@]}" | awk '{print $2}' | median)
    mem[$tool]=$(printf '%s\n' "${results[@]}" | awk '{print $3}' | median)
    status[$tool]=ok
    if [[ $tool == baseline || $tool == answers ]]; then
      cmp -s "$out/velmora.txt" "$out/$tool.txt" || status[$tool]="OUTPUT DIFFERS"
    elif [[ $tool == clean ]]; then
      status[$tool]=ok  # cleaning may merge entries: its output is its own
    elif [[ $tool == windows ]]; then
      # Each platform orders by its own collation.
      a=$(tr -d '\r' <"$out/velmora.txt" | LC_ALL=C sort | md5sum)
      b=$(tr -d '\r' <"$out/windows.txt" | LC_ALL=C sort | md5sum)
      [[ $a == "$b" ]] || status[$tool]="OUTPUT DIFFERS"
    elif [[ $tool != velmora-cli && $tool != read-floor && $tool != floor ]]; then
      # Line ends aside; entries other than digits are ordered by the locale
      # in ours and by bytes in the peers, so those compare as sorted sets,
      # and where case is ignored, as sets of lower-cased lines (the peers
      # cannot keep the first spelling as ours does).
      if ((fold)); then
        a=$(tr -d '\r' <"$out/velmora.txt" | tr A-Z a-z | LC_ALL=C sort | md5sum)
        b=$(tr -d '\r' <"$out/$tool.txt" | tr A-Z a-z | LC_ALL=C sort | md5sum)
      elif [[ $kind != digits ]]; then
        a=$(tr -d '\r' <"$out/velmora.txt" | LC_ALL=C sort | md5sum)
        b=$(tr -d '\r' <"$out/$tool.txt" | LC_ALL=C sort | md5sum)
      else
        a=$(tr -d '\r' <"$out/velmora.txt" | md5sum)
        b=$(tr -d '\r' <"$out/$tool.txt" | md5sum)
      fi
      [[ $a == "$b" ]] || status[$tool]="OUTPUT DIFFERS"
    fi
  done
  printf '%-12s %10s %8s %10s %10s  %s\n' tool "wall s" "CPU s" "peak MiB" "x ours" check
  for tool in "${order[@]}"; do
    if [[ ${status[$tool]} == failed ]]; then
      printf '%-12s %10s\n' "$tool" failed
      continue
    fi
    ratio=$(awk -v a="${wall[$tool]}" -v b="${wall[velmora-cli]}" 'BEGIN {printf "%.1f", a / b}')
    printf '%-12s %10s %8s %10d %10s  %s\n' "$tool" "${wall[$tool]}" "${cpu[$tool]}" \
      $(( ${mem[$tool]} / 1024 )) "$ratio" "${status[$tool]}"
  done
  unset cmd wall cpu mem status
done
