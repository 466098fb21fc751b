#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Worker threads: vurc with -j 1 against -j 2 (add with Best, PPMd and FENO,
# extract, test), against 7-Zip's PPMd (its default threads), and peak memory
# with 1, 2 and 8 workers; on a mixed corpus and on a tree of 10,000 small files.
#   bench/parallel_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, 7zz (Debian package 7zip), python3, bc, /usr/bin/time.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/quick}
RUNS=${2:-3}
source "$HERE/lib.sh"
bench_workdir parallel-bench
cp -r "$CORPUS" "$W/mixed"
make_many_files "$W/many"
echo "cores: $(nproc); A and B are medians of $RUNS interleaved runs; A/B > 1 means B is faster"
for set in mixed many; do
  echo "== $set ($(du -sh "$W/$set" | cut -f1), $(find "$W/$set" -type f | wc -l) files)"
  for m in best ppmd feno; do
    compare "$set: a -m $m (-j 1 | -j 2)" "$RUNS" \
      "cd $W && $VURC a -f -m $m -j 1 a1.vur $set" "cd $W && $VURC a -f -m $m -j 2 a2.vur $set"
    cmp "$W/a1.vur" "$W/a2.vur" || { echo "archives differ with -m $m"; exit 1; }
  done
  (cd "$W" && rm -f b.vur p.vur p.7z && "$VURC" a -m best b.vur "$set" >/dev/null &&
    "$VURC" a -m ppmd p.vur "$set" >/dev/null && 7zz a -t7z -m0=PPMd:mem=64m:o=16 -bso0 -bsp0 p.7z "$set")
  compare "$set: x best archive (-j 1 | -j 2)" "$RUNS" \
    "$VURC x -y -j 1 -o $W/x1 $W/b.vur" "$VURC x -y -j 2 -o $W/x2 $W/b.vur" "rm -rf $W/x1 $W/x2"
  compare "$set: t best archive (-j 1 | -j 2)" "$RUNS" "$VURC t -j 1 $W/b.vur" "$VURC t -j 2 $W/b.vur"
  compare "$set: a -m ppmd | 7zz a PPMd o16" "$RUNS" \
    "cd $W && $VURC a -f -m ppmd q.vur $set" "cd $W && 7zz a -t7z -m0=PPMd:mem=64m:o=16 -bso0 -bsp0 q.7z $set" \
    "rm -f $W/q.vur $W/q.7z"
  compare "$set: x ppmd archive | 7zz x" "$RUNS" \
    "$VURC x -y -o $W/xv $W/p.vur" "7zz x -y -bso0 -bsp0 -o$W/x7 $W/p.7z" "rm -rf $W/xv $W/x7"
  printf '%s: sizes  vurc best %d  vurc ppmd %d  7zz ppmd %d\n' "$set" \
    "$(stat -c %s "$W/b.vur")" "$(stat -c %s "$W/p.vur")" "$(stat -c %s "$W/p.7z")"
  for j in 1 2 8; do
    rm -f "$W/m.vur"; rm -rf "$W/xm"
    add=$(cd "$W" && /usr/bin/time -v "$VURC" a -m best -j $j m.vur "$set" 2>&1 >/dev/null |
      awk '/Maximum resident/ {print $6}')
    ext=$( /usr/bin/time -v "$VURC" x -y -j $j -o "$W/xm" "$W/b.vur" 2>&1 >/dev/null |
      awk '/Maximum resident/ {print $6}')
    printf '%s: peak memory -j %d  a -m best %6d MiB  x %6d MiB\n' "$set" "$j" $((add / 1024)) $((ext / 1024))
  done
done
