#!/usr/bin/env bash
# Compares the scan with the tools Debian ships, on the same tree:
#   GNU du -s           for the walk (scan without the duplicate phase), warm cache,
#   gdu -n -p -s        for the same phases with a cold cache (the page cache
#                       dropped before each run; skipped where that isn't allowed),
#   jdupes -r / rdfind  for the duplicate phase, with the same minimum size.
# Also checks that both duplicate finders find the same sets as the scan and
# that every measured artifact folder's size equals the allocated blocks find
# counts below it, and reports the peak memory of a walk of a big tree.
#
#   bench/compare.sh [TREE [BIG_TREE]]
#   bench/compare.sh cold [TREE]
#
# TREE defaults to /work/benchtree/home (made with home_tree when missing);
# BIG_TREE, when given (e.g. a 1,000,000-entry tree made with
# `home_tree DIR --files 1000000 --small-bytes 0 --no-big`), is walked once for
# its peak memory. BUILD names the build folder (default: build).
#
# cold: only the cold-cache comparison, the way a first scan of the day meets
# the disk. Each round drops the page cache before every run and runs the
# scan without the duplicate phase (known locations, Trash, simulators, then
# the walk), gdu -n -p -s and du -s once each, in an order that rotates from
# round to round so that a disk or a neighbour that slows down in the middle
# weighs on all three alike. ROUNDS rounds (default 7, at least 5); prints
# every figure, the medians, the spread and the ratios, with the load before
# and after (figures taken on a busy machine say little).
#
# The peers are installed from Debian when missing (apt-get install gdu
# jdupes rdfind); dropping the page cache needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=full
if [[ ${1:-} == cold ]]; then
  mode=cold
  shift
fi
tree=${1:-/work/benchtree/home}
bigTree=${2:-}
build=${BUILD:-build}
minSize=20000000
runs=3

cmake --build "$build" --target home_tree scan_home >/dev/null
if [[ ! -d $tree ]]; then
  echo "making $tree"
  "$build/bench/home_tree" "$tree" --files 200000
fi

# The peers are not test dependencies: installed here when missing.
missing=()
for tool in jdupes rdfind gdu; do command -v "$tool" >/dev/null || missing+=("$tool"); done
if ((${#missing[@]})); then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Whether the number $1 is below $2.
less() { awk "BEGIN { exit !($1 < $2) }"; }

# Before each timed run: with cold=1, drop the page cache.
prepare() {
  if [[ ${cold:-0} == 1 ]]; then
    sync
    echo 3 >/proc/sys/vm/drop_caches
  fi
}

# Best wall time of $runs runs of a command, in seconds.
best() {
  local best_s=""
  for ((i = 0; i < runs; i++)); do
    local start end s
    prepare
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    s=$(awk "BEGIN { print $end - $start }")
    if [[ -z $best_s ]] || less "$s" "$best_s"; then best_s=$s; fi
  done
  printf '%.3f' "$best_s"
}

# The best value of one RESULT field over $runs runs of scan_home.
bestResult() {
  local field=$1
  shift
  local best_v=""
  for ((i = 0; i < runs; i++)); do
    local v
    prepare
    v=$("$build/bench/scan_home" "$@" 2>&1 | sed -n "s/^RESULT .*\b$field=\([0-9.]*\).*/\1/p")
    if [[ -z $best_v ]] || less "$v" "$best_v"; then best_v=$v; fi
  done
  printf '%.3f' "$best_v"
}

ratio() { awk "BEGIN { printf \"%.2f\", $1 / $2 }"; }

# Whether the page cache can be dropped here (root, and /proc/sys writable).
canDrop() { sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; }

# Median, smallest and largest of the numbers given.
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f", m, v[1], v[NR] }'; }

# Wall time in seconds of one run of a command, the page cache dropped first.
coldRun() {
  local start end
  sync
  echo 3 >/proc/sys/vm/drop_caches
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk "BEGIN { printf \"%.3f\", $end - $start }"
}

# The scan's own figure of one cold run of the scan without the duplicate phase.
coldScan() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
  "$build/bench/scan_home" "$tree" --threads 0 --walk-only | sed -n 's/^RESULT .*\bscan=\([0-9.]*\).*/\1/p'
}

if [[ $mode == cold ]]; then
  rounds=${ROUNDS:-7}
  ((rounds >= 5)) || rounds=5
  canDrop || { echo "cold: the page cache can't be dropped here (needs root)" >&2; exit 1; }
  echo "== cold cache: $tree ($(find "$tree" | wc -l) entries), $(nproc) processors, $rounds rounds"
  echo "load before: $(uptime | sed 's/.*load average: //')"
  scans=() gdus=() dus=()
  for ((round = 0; round < rounds; round++)); do
    line="round $((round + 1)):"
    for ((k = 0; k < 3; k++)); do
      case $(((round + k) % 3)) in
      0) s=$(coldScan); scans+=("$s"); line+=" scan $s" ;;
      1) s=$(coldRun gdu -n -p -s "$tree"); gdus+=("$s"); line+=" gdu $s" ;;
      2) s=$(coldRun du -s "$tree"); dus+=("$s"); line+=" du $s" ;;
      esac
    done
    echo "$line   (load $(cut -d' ' -f1 /proc/loadavg))"
  done
  echo "load after:  $(uptime | sed 's/.*load average: //')"
  read -r scanMedian scanMin scanMax <<<"$(stats "${scans[@]}")"
  read -r gduMedian gduMin gduMax <<<"$(stats "${gdus[@]}")"
  read -r duMedian duMin duMax <<<"$(stats "${dus[@]}")"
  echo "== medians of $rounds cold runs each (smallest – largest)"
  printf 'scan without duplicate phase: %s s  (%s – %s)\n' "$scanMedian" "$scanMin" "$scanMax"
  printf 'gdu -n -p -s:                 %s s  (%s – %s)\n' "$gduMedian" "$gduMin" "$gduMax"
  printf 'du -s:                        %s s  (%s – %s)\n' "$duMedian" "$duMin" "$duMax"
  printf 'ratio of medians: %s× gdu (target ≤ 0.6×), %s× du\n' "$(ratio "$scanMedian" "$gduMedian")" \
    "$(ratio "$scanMedian" "$duMedian")"
  printf 'ratio per round (scan / gdu):'
  for ((round = 0; round < rounds; round++)); do printf ' %s' "$(ratio "${scans[round]}" "${gdus[round]}")"; done
  echo
  exit 0
fi

echo "== tree: $tree ($(find "$tree" | wc -l) entries, $(du -sh "$tree" | cut -f1)), $(nproc) processors"
du -s "$tree" >/dev/null
du -s "$tree" >/dev/null

du_s=$(best du -s "$tree")
serial_s=$(bestResult scan "$tree" --threads 1 --walk-only)
parallel_s=$(bestResult scan "$tree" --threads 0 --walk-only)

coldDone=no
if canDrop; then
  coldDone=yes
  gdu_cold_s=$(cold=1 best gdu -n -p -s "$tree")
  parallel_cold_s=$(cold=1 bestResult scan "$tree" --threads 0 --walk-only)
  best du -s "$tree" >/dev/null # warm again for what follows
fi

# One whole scan for the duplicate phase and the items.
"$build/bench/scan_home" "$tree" --threads 0 --json >"$work/items.json" 2>"$work/figures.txt"
cat "$work/figures.txt"
dup_s=$(sed -n 's/^RESULT .*\bdup=\([0-9.]*\).*/\1/p' "$work/figures.txt")
for ((i = 1; i < runs; i++)); do
  d=$("$build/bench/scan_home" "$tree" --threads 0 2>&1 | sed -n 's/^RESULT .*\bdup=\([0-9.]*\).*/\1/p')
  if less "$d" "$dup_s"; then dup_s=$d; fi
done

jdupes_s=$(best jdupes -r -q -X "size+=:$minSize" "$tree")
jdupes -r -q -X "size+=:$minSize" "$tree" >"$work/jdupes.txt"
rdfind_s=$(best rdfind -dryrun true -minsize "$minSize" -outputname "$work/rdfind-time.txt" "$tree")
rdfind -dryrun true -minsize "$minSize" -outputname "$work/rdfind.txt" "$tree" >/dev/null
fastest_s=$jdupes_s
fastest=jdupes
if less "$rdfind_s" "$jdupes_s"; then fastest_s=$rdfind_s; fastest=rdfind; fi

# Duplicate sets as sets of file identities (hard links are one file), and
# every measured artifact folder against find's block count.
check=$(python3 - "$work" <<'EOF'
import json, os, subprocess, sys
work = sys.argv[1]

def identity(path):
    st = os.lstat(path)
    return (st.st_dev, st.st_ino)

def canonical(groups):
    out = set()
    for g in groups:
        ids = frozenset(identity(p) for p in g)
        if len(ids) > 1:
            out.add(ids)
    return out

items = json.load(open(os.path.join(work, "items.json")))
ours = {}
for item in items:
    if item["category"] == "duplicates":
        ours.setdefault(item["groupID"], {item["keeper"]}).add(item["id"])
ours = canonical(ours.values())

groups, current = [], []
for line in open(os.path.join(work, "jdupes.txt"), encoding="utf-8", errors="surrogateescape"):
    line = line.rstrip("\n")
    if line:
        current.append(line)
    elif current:
        groups.append(current)
        current = []
if current:
    groups.append(current)
jd = canonical(groups)

rd = {}
for line in open(os.path.join(work, "rdfind.txt"), encoding="utf-8", errors="surrogateescape"):
    if line.startswith("#"):
        continue
    parts = line.rstrip("\n").split(" ", 7)
    if len(parts) == 8:
        rd.setdefault(parts[1].lstrip("-"), []).append(parts[7])
rd = canonical(rd.values())

measured = mismatched = 0
for item in items:
    if item["category"] != "rebuildable" or item["id"] == "trash" or not os.path.isdir(item["id"]):
        continue
    blocks = subprocess.run(["find", item["id"], "-type", "f", "-printf", "%b\n"], capture_output=True, text=True).stdout
    total = sum(int(b) for b in blocks.split()) * 512
    measured += 1
    if total != int(item["size"]):
        mismatched += 1
        print(f"MISMATCH {item['id']}: scan {int(item['size'])}, find {total}", file=sys.stderr)

print(f"duplicate sets: scan {len(ours)}, jdupes {len(jd)}, rdfind {len(rd)}; "
      f"same as jdupes: {'yes' if ours == jd else 'NO'}, same as rdfind: {'yes' if ours == rd else 'NO'}")
print(f"measured folders equal to find's blocks × 512: {measured - mismatched} of {measured}")
EOF
)

echo
echo "== figures (best of $runs, warm cache)"
printf 'du -s:                                   %s s\n' "$du_s"
printf 'scan without duplicate phase, 1 thread:  %s s   ratio %s× du -s (target ≤ 1.0×)\n' "$serial_s" "$(ratio "$serial_s" "$du_s")"
printf 'scan without duplicate phase, parallel:  %s s   ratio %s× du -s (target ≤ 0.15×)\n' "$parallel_s" "$(ratio "$parallel_s" "$du_s")"
if [[ $coldDone == yes ]]; then
  echo "== cold cache (page cache dropped before each run, best of $runs)"
  printf 'gdu -n -p -s:                            %s s\n' "$gdu_cold_s"
  printf 'scan without duplicate phase, parallel:  %s s   ratio %s× gdu (target ≤ 0.6×; see also: compare.sh cold)\n' "$parallel_cold_s" "$(ratio "$parallel_cold_s" "$gdu_cold_s")"
  echo "== warm cache again"
else
  echo "== cold cache: skipped (the page cache can't be dropped here)"
fi
printf 'jdupes -r (size ≥ %s):            %s s\n' "$minSize" "$jdupes_s"
printf 'rdfind -dryrun true (size ≥ %s):  %s s\n' "$minSize" "$rdfind_s"
printf 'duplicate phase:                         %s s   ratio %s× %s (target ≤ 0.35×)\n' "$dup_s" "$(ratio "$dup_s" "$fastest_s")" "$fastest"
echo "$check"

if [[ -n $bigTree ]]; then
  echo
  echo "== peak memory on $bigTree ($(find "$bigTree" | wc -l) entries)"
  "$build/bench/scan_home" "$bigTree" --threads 0 | grep -E "entries|scan without|peak memory"
  "$build/bench/scan_home" "$bigTree" --threads 1 | grep -E "scan without|peak memory" | sed 's/^/1 thread: /'
fi
