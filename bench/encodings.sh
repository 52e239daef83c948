#!/usr/bin/env bash
# Compares how uchardet, ICU's charset detection and velmora-cli read the
# encodings of list files, by the lines each reads right (bench/detect.cpp),
# and prints the Markdown tables. Run on demand; not part of ./test.sh.
#
#   bench/encodings.sh                    today's build (build/cli/velmora-cli)
#   bench/encodings.sh --cli PATH         any velmora-cli binary
#   bench/encodings.sh --work DIR         where the corpus, outputs and every
#                                         file's answers (detail.tsv) go
#                                         (default build/encodings)
#   bench/encodings.sh --locale L         the locale velmora runs under for
#                                         files of no other language
#                                         (default zh_CN.UTF-8)
# Installs fortunes-zh (the Chinese text the names come from), libuchardet-dev
# and pkg-config with apt-get when missing (as root), like scripts/setup.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cli=""
work=$root/build/encodings
args=()
while (($#)); do
  case $1 in
    --cli) cli=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

./scripts/setup.sh fortunes-zh libuchardet-dev uchardet pkg-config
# Configured again so that a libuchardet installed just now is found.
cmake --preset dev >/dev/null
targets=(velmora-detect)
[[ -z $cli ]] && targets+=(velmora-cli)
cmake --build build --target "${targets[@]}" >/dev/null
if [[ ! -x build/bench/velmora-detect ]]; then
  echo "encodings: build/bench/velmora-detect was not built (is libuchardet-dev's pkg-config file there?)" >&2
  exit 1
fi
cli=${cli:-$root/build/cli/velmora-cli}

fortunes=$(dirname "$(dpkg -L fortunes-zh | grep -m1 '/tang300$')")
mkdir -p "$work"
build/bench/velmora-detect --cli "$cli" --fortunes "$fortunes" --work "$work" "${args[@]}"
