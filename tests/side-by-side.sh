#!/usr/bin/env bash
# velmora-cli on Linux and velmora-cli.exe under Wine on the same files:
# byte-identical output for number files (line ends, byte-order marks,
# UTF-16) and for entries of ASCII letters and digits; the same set of new
# entries for all others, whose order is each platform's own collation.
#   tests/side-by-side.sh LINUX_CLI WINDOWS_CLI GENERATOR
set -euo pipefail
linux_cli=$(realpath "$1") windows_cli=$(realpath "$2") gen=$(realpath "$3")
root="$(cd "$(dirname "$0")/.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

# Runs both on OLD NEW (and EXTRA's lines where it is set); `bytes` asks for
# identical files, `set` for the same lines.
compare() {
  local what=$1 how=$2 old=$3 new=$4 linux_locale=${5:-zh_CN.UTF-8}
  local extra=()
  [[ -n ${EXTRA:-} ]] && extra=(-e "$EXTRA")
  LC_ALL=$linux_locale "$linux_cli" -q "${extra[@]}" "$old" "$new" -o linux.txt
  LANG=zh_CN.UTF-8 "$root/scripts/wine.sh" "$windows_cli" -q "${extra[@]}" "$old" "$new" -o windows.txt
  if [[ $how == set ]]; then
    # A byte-order mark stands before whichever entry each order puts first.
    local f
    for f in linux windows; do
      if [[ $(head -c 3 $f.txt | od -An -tx1 | tr -d ' ') == efbbbf ]]; then
        echo "mark" >$f.mark
      else
        echo "no mark" >$f.mark
      fi
      LC_ALL=C sed '1s/^\xEF\xBB\xBF//' $f.txt | LC_ALL=C sort >$f.sorted && mv $f.sorted $f.txt
    done
  fi
  if cmp -s linux.txt windows.txt && { [[ $how == bytes ]] || cmp -s linux.mark windows.mark; }; then
    echo "side by side: $what: the same $how ($(wc -l <linux.txt) entries)"
  else
    echo "side by side: $what: DIFFERENT ($how)" >&2
    diff linux.txt windows.txt | head -5 >&2 || true
    failures=$((failures + 1))
  fi
}

"$gen" --lines 1000000 --seed 1 --ends crlf old-crlf.txt new-crlf.txt
compare "1M numbers, CR LF" bytes old-crlf.txt new-crlf.txt
"$gen" --lines 1000000 --seed 2 --ends lf old-lf.txt new-lf.txt
compare "1M numbers, LF" bytes old-lf.txt new-lf.txt
# Every line end a file can have, in one file; a UTF-8 mark on the new one
# and the old one in UTF-16 with its mark.
"$gen" --lines 200000 --seed 3 --ends lf old.txt new.txt
awk '{ printf "%s%s", $0, (NR % 3 == 0 ? "\r\n" : NR % 3 == 1 ? "\n" : "\r") }' new.txt >new-mixed.txt
compare "numbers, mixed line ends" bytes old.txt new-mixed.txt
{ printf '\xef\xbb\xbf'; cat new.txt; } >new-bom.txt
iconv -f UTF-8 -t UTF-16 old.txt >old-utf16.txt
compare "numbers, UTF-8 mark and UTF-16" bytes old-utf16.txt new-bom.txt

"$gen" --lines 200000 --seed 4 --kind text old-text.txt new-text.txt
tr -d '@._' <old-text.txt >old-alnum.txt
tr -d '@._' <new-text.txt >new-alnum.txt
compare "ASCII letters and digits" bytes old-alnum.txt new-alnum.txt
compare "addresses and IDs" set old-text.txt new-text.txt
"$gen" --lines 200000 --seed 5 --mixed old-mixed.txt new-mixed2.txt
compare "numbers with letters, blanks and Chinese" set old-mixed.txt new-mixed2.txt
"$gen" --lines 100000 --seed 6 --kind han old-han.txt new-han.txt
iconv -f UTF-8 -t GBK old-han.txt >old-gbk.txt
iconv -f UTF-8 -t GBK new-han.txt >new-gbk.txt
compare "Chinese names in GBK" set old-gbk.txt new-gbk.txt zh_CN.GBK
# Under a UTF-8 locale GBK is written as Windows writes it, in code page 936;
# a character 936 lacks (𠮷, from the extra lines) makes the whole output
# UTF-8 with its mark on both.
compare "Chinese names in GBK, a UTF-8 locale" set old-gbk.txt new-gbk.txt zh_CN.UTF-8
printf '\xf0\xa0\xae\xb7\n' >extra.txt
EXTRA=extra.txt compare "Chinese names in GBK and a character GBK lacks" set old-gbk.txt new-gbk.txt
# The shapes of number users keep besides phone numbers: digits, letters
# and digits alone come out byte for byte the same, punctuation in each
# platform's order.
seed=7
for shape in bankcard:bytes idcard:bytes plus86:set url:set url-reversed:set orderid:bytes; do
  kind=${shape%%:*}
  "$gen" --lines 200000 --seed $((seed++)) --kind "$kind" "old-$kind.txt" "new-$kind.txt"
  compare "$kind" "${shape#*:}" "old-$kind.txt" "new-$kind.txt"
done

# The three answers, cleaning and parts: the same entries in each answer and
# in each part, and the same counts in the summary.
answers() {
  local what=$1 how=$2 old=$3 new=$4 platform
  shift 4
  for platform in linux windows; do
    rm -rf "$platform" && mkdir "$platform"
    if [[ $platform == linux ]]; then
      LC_ALL=zh_CN.UTF-8 "$linux_cli" --summary=json "$@" "$old" "$new" -o linux/added.txt \
        --kept linux/kept.txt --gone linux/gone.txt 2>linux.json
    else
      LANG=zh_CN.UTF-8 "$root/scripts/wine.sh" "$windows_cli" --summary=json "$@" "$old" "$new" \
        -o windows/added.txt --kept windows/kept.txt --gone windows/gone.txt 2>windows.json
    fi
    grep -o '"\(old\|new\|added\|kept\|gone\|cleaned\|merged\)":\([0-9]\+\|null\)' "$platform.json" \
      >"$platform.counts"
  done
  local differ=0 f
  for f in $(cd linux && ls); do
    if [[ $how == set ]]; then
      cmp -s <(LC_ALL=C sort "linux/$f") <(LC_ALL=C sort "windows/$f") || differ=1
    else
      cmp -s "linux/$f" "windows/$f" || differ=1
    fi
  done
  [[ $(cd linux && ls) == "$(cd windows && ls)" ]] || differ=1
  cmp -s linux.counts windows.counts || differ=1
  if ((differ == 0)) && [[ -s linux.counts ]]; then
    echo "side by side: $what: the same $how in $(ls linux | wc -l) files, $(tr '\n' ' ' <linux.counts)"
  else
    echo "side by side: $what: DIFFERENT ($how)" >&2
    diff <(ls linux) <(ls windows) >&2 || true
    diff linux.counts windows.counts >&2 || true
    failures=$((failures + 1))
  fi
}
answers "three answers of numbers" bytes old-crlf.txt new-crlf.txt
answers "three answers of addresses, in parts" set old-text.txt new-text.txt --split 30000
# One number in four in a dress: a country code, blanks, dashes, full-width
# digits or an invisible mark.
perl -ne 'chomp; my $n = $. % 8;
  print $n == 1 ? "+86 $_" : $n == 3 ? substr($_, 0, 3) . "-" . substr($_, 3)
      : $n == 5 ? "\xe2\x80\xad$_\xe2\x80\xac" : $n == 7 ? "\xef\xbc\x91" . substr($_, 1) : $_, "\n"' \
  old-lf.txt >old-dressed.txt
compare "numbers in dress, uncleaned" set old-dressed.txt new-lf.txt
answers "numbers in dress, cleaned" bytes old-dressed.txt new-lf.txt --clean

# The same exit status and message where a run cannot go on.
same_failure() {
  local what=$1 want=$2
  shift 2
  local linux_status=0 windows_status=0
  LC_ALL=zh_CN.UTF-8 "$linux_cli" "$@" 2>linux.err >/dev/null || linux_status=$?
  LANG=zh_CN.UTF-8 "$root/scripts/wine.sh" "$windows_cli" "$@" 2>windows.err >/dev/null || windows_status=$?
  if [[ $linux_status == "$want" && $windows_status == "$want" ]] &&
    grep -q "$(head -1 linux.err)" <(iconv -f GBK -t UTF-8 windows.err | tr -d '\r'); then
    echo "side by side: $what: both exit $want with the same message"
  else
    echo "side by side: $what: exits $linux_status and $windows_status, messages:" >&2
    cat linux.err >&2
    iconv -f GBK -t UTF-8 windows.err >&2 || true
    failures=$((failures + 1))
  fi
}
same_failure "an output folder that does not exist" 1 old.txt new.txt -o missing/out.txt
same_failure "an unknown option" 2 --no-such-option old.txt
same_failure "an old file that does not exist" 0 missing.txt new.txt -o out.txt

((failures == 0)) || { echo "side by side: $failures comparisons differ" >&2; exit 1; }
