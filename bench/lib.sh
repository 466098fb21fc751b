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
