#!/usr/bin/env bash
# Fails, saying where, when the tree breaks a house rule: (1) core/<floor>/
# includes its floor and those below only (base < text < rule < list < run;
# core/posix and core/windows any of core), core nothing outside core, cli/ and
# ui/ nothing of each other, no file another platform's header nor a program's
# file for every platform one for a single platform; (2) no include cycle among
# the project's files; (3) no tracked C++ file over 450 lines; (4) the root
# CMakeLists.txt's version typed nowhere else; (5) no function over 80 lines
# (clang-tidy-14 over a build folder's compile_commands.json).
#   scripts/check-house.sh                   1 to 4
#   scripts/check-house.sh BUILD             1 to 5
#   scripts/check-house.sh --functions BUILD    5 alone
set -euo pipefail
cd "$(dirname "$0")/.."

static=1 build=
case ${1:-} in
  -h | --help) sed -n '2,12p' "$0" | cut -c3- && exit 0 ;;
  --functions) static=0 build=${2:?--functions needs a build folder} ;;
  *) build=${1:-} ;;
esac
status=0

if ((static)); then
  python3 - <<'EOF' || status=1
import os, re, subprocess, sys

out = subprocess.run(["git", "ls-files", "-z"], capture_output=True, text=True, check=True).stdout
files = [f for f in out.split("\0") if f and not f.startswith("tests/fuzz/corpus/")]  # data
tracked = set(files)
cxx = [f for f in files if f.endswith((".h", ".cpp"))]  # generated files are never tracked
failed = False

def report(title, problems):
    global failed
    print(f"check-house: {title}: " + (f"{len(problems)} found" if problems else "none"))
    for p in problems: print("  " + p)
    failed |= bool(problems)

def lines(f): return open(f, encoding="utf-8", errors="replace").read().split("\n")

# The project's own includes, found from the root, else from the file's folder.
includes = {}
for f in cxx:
    includes[f] = []
    for n, line in enumerate(lines(f), 1):
        if m := re.match(r'\s*#\s*include\s+"([^"]+)"', line):
            for h in (m[1], os.path.normpath(os.path.join(os.path.dirname(f), m[1]))):
                if h in tracked:
                    includes[f].append((n, h))
                    break

floors = ["base", "text", "rule", "list", "run"]
def platform(p):
    if "/posix/" in p or p.startswith(("ui/qt/", "tests/qt/")): return "POSIX"
    if "/windows/" in p or "win32" in p: return "Windows"
def wrong(f, h):
    top, top_h = f.split("/")[0], h.split("/")[0]
    if top == "core" and top_h != "core": return "core includes nothing outside core"
    if top == "core" and (mine := f.split("/")[1]) in floors and (theirs := h.split("/")[1]) in floors:
        if floors.index(theirs) > floors.index(mine):
            return f"the {mine} floor includes the {theirs} floor, above it"
    if {top, top_h} == {"cli", "ui"}: return "cli and ui include nothing of each other"
    mine, theirs = platform(f), platform(h)
    if theirs and mine and mine != theirs: return f"a file for {mine} includes one for {theirs}"
    if theirs and not mine and top in ("core", "cli", "ui"):
        return f"a file for every platform includes one for {theirs}"
report(f"includes across floors and folders ({len(cxx)} files)",
       [f"{f}:{n}: includes {h}: {why}" for f in cxx for n, h in includes[f] if (why := wrong(f, h))])

# Cycles: each include back to a file whose includes are still being walked.
state, path, cycles = {}, [], []
def visit(v):
    state[v] = "open"
    path.append(v)
    for _, w in includes[v]:
        if state.get(w) == "open": cycles.append(" -> ".join(path[path.index(w):] + [w]))
        elif w not in state: visit(w)
    state[v] = "done"
    path.pop()
sys.setrecursionlimit(10000)
for v in cxx:
    if v not in state: visit(v)
report("include cycles", cycles)

report("C++ files over 450 lines",
       [f"{f}: {n} lines" for f in cxx if (n := len(lines(f)) - 1) > 450])

# The version as x.y[.0[.0]] or x,y,0[,0], where no other digit goes on.
version = re.search(r"project\([^)]*VERSION\s+([0-9.]+)", open("CMakeLists.txt").read())[1]
parts = version.split(".")
dotted = r"\.".join(parts) + r"(?:\.0){0,%d}" % (4 - len(parts))
commas = r",\s?".join(parts + ["0"] * (3 - len(parts))) + r"(?:,\s?0)?"
typed = re.compile(r"(?<![0-9.])(?:%s)(?!\.?[0-9])|(?<![0-9,])(?:%s)(?!,?\s?[0-9])" % (dotted, commas))
# Lines whose same digits are another number, each with its reason.
other_numbers = [
    ("README.md", r"^\|.*\d s \|"),  # a benchmark table's timings and ratios
    ("docs/benchmarks.md", r"^\|.*\d m?s \|"),  # its timings, in s and ms
    ("tests/support/TestUtil.cpp", r"Version 2\.0, no flags"),  # the zip format's own version
    ("CMakeLists.txt", r"^\s*project\("),  # the version itself
]
copies = []
for f in files:
    try: text = open(f, encoding="utf-8").read()
    except (UnicodeDecodeError, OSError): continue  # binary, or a link to a folder
    for n, line in enumerate(text.split("\n"), 1):
        if typed.search(line) and not any(f == p and re.search(r, line) for p, r in other_numbers):
            copies.append(f"{f}:{n}: {line.strip()[:100]}")
report(f"version {version} typed outside CMakeLists.txt's project()", copies)
sys.exit(1 if failed else 0)
EOF
fi

if [[ -n $build ]]; then
  db=$build/compile_commands.json
  [[ -f $db ]] || { echo "check-house: no $db (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)" >&2; exit 1; }
  command -v clang-tidy-14 >/dev/null || { echo "check-house: no clang-tidy-14 (scripts/setup.sh)" >&2; exit 1; }
  # The tracked sources the database compiles, and the compiler it names.
  mapfile -t sources < <(comm -12 <(git ls-files '*.cpp' | sort) <(python3 -c '
import json, os, sys
for e in json.load(open(sys.argv[1])): print(os.path.relpath(os.path.join(e["directory"], e["file"])))
' "$db" | sort -u))
  cxx=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))[0]["command"].split()[0])' "$db")
  args=(-p "$build" --quiet --checks='-*,readability-function-size'
    --config='{CheckOptions: [{key: readability-function-size.LineThreshold, value: 80}]}'
    --header-filter="^$PWD/(bench|cli|core|tests|tools|ui)/")
  # A mingw-w64 build: parsed for its target, with its compiler's C++ headers.
  if [[ $cxx == *mingw32* ]]; then
    args+=(--extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-nostdinc++)
    for d in $(echo | "$cxx" -x c++ -E -v - 2>&1 | sed -n '/<...> search starts/,/End of search/p' |
      grep '^ /.*c++'); do args+=("--extra-arg=-isystem$d"); done
    args+=(--extra-arg=-isystem/usr/x86_64-w64-mingw32/include)
  fi
  out=$(printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy-14 "${args[@]}" 2>/dev/null || true)
  if grep -q 'error:' <<<"$out"; then
    grep 'error:' <<<"$out" | sort -u | head -n 5 >&2
    echo "check-house: clang-tidy-14 could not read every source of $db" >&2
    status=1
  fi
  # file:line: name, N lines; a header's come once for each source including it.
  long=$(awk -v root="$PWD/" '
    /warning: function .* exceeds/ {
      split($0, at, ":"); where = substr(at[1], length(root) + 1) ":" at[2]
      match($0, /function \047[^\047]*\047/); name = substr($0, RSTART + 10, RLENGTH - 11) }
    /note: [0-9]+ lines including/ && where != "" {
      match($0, /[0-9]+ lines/); print where ": " name ", " substr($0, RSTART, RLENGTH); where = "" }
  ' <<<"$out" | sort -u)
  echo "check-house: functions over 80 lines (${#sources[@]} sources of $db): $([[ -n $long ]] && grep -c . <<<"$long" || echo none)"
  [[ -z $long ]] || { echo "  ${long//$'\n'/$'\n'  }"; status=1; }
fi

((status == 0)) || echo "check-house: the tree breaks a house rule (see above)" >&2
exit "$status"
