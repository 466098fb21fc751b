#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shared benchmark helpers: interleaved A/B timing with median times and ratio.
# Usage: source bench/lib.sh; bench_workdir NAME; compare LABEL RUNS 'command A' 'command B' ['setup before each run']

now() { date +%s.%N; }

# The vurc under test: $VURC, else the one built beside these scripts.
VURC=${VURC:-$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../build/vurc}

# Sets W to a fresh work folder, removed when the script ends.
bench_workdir() {
  W=$(mktemp -d "${TMPDIR:-/tmp}/vur-$1.XXXXXX")
  trap 'rm -rf "$W"' EXIT
}

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# Runs A and B alternately RUNS times (after one warm-up of each), times each
# with the wall clock, and prints the median seconds of each and the median
# of the per-pair ratios A/B with its range.
compare() {
  local label=$1 runs=$2 a=$3 b=$4 setup=${5:-true}
  local ta=() tb=() ratios=() s e x y
  eval "$setup"; eval "$a" >/dev/null 2>&1
  eval "$setup"; eval "$b" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    eval "$setup"; s=$(now); eval "$a" >/dev/null 2>&1; e=$(now); x=$(echo "$e - $s" | bc -l)
    eval "$setup"; s=$(now); eval "$b" >/dev/null 2>&1; e=$(now); y=$(echo "$e - $s" | bc -l)
    ta+=("$x"); tb+=("$y"); ratios+=("$(echo "$x / $y" | bc -l)")
  done
  local ma mb mr lo hi
  ma=$(printf '%s\n' "${ta[@]}" | median)
  mb=$(printf '%s\n' "${tb[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  lo=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)
  hi=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
  printf '%-40s A %8.3fs  B %8.3fs  A/B median %.3f (%.3f..%.3f)\n' "$label" "$ma" "$mb" "$mr" "$lo" "$hi"
}

# Fills DIR with 10,000 files of 200 bytes to 8 KiB in 100 folders, text-like
# with a little noise, the same on every run.
make_many_files() {
  python3 - "$1" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(18)
words = [w.encode() for w in "the archive entry of data and file block worker thread pool order byte".split()]
for i in range(10000):
    d = os.path.join(root, "d%02d" % (i % 100))
    os.makedirs(d, exist_ok=True)
    n = rng.randint(200, 8192)
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
        if rng.random() < 0.02: out += bytes(rng.randrange(256) for _ in range(8))
    with open(os.path.join(d, "f%05d.txt" % i), "wb") as f:
        f.write(out[:n])
PY
}
