#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# "Best" (vurc's default method) on a folder: wall time and archive size
# against 7-Zip's default (LZMA2 level 5, its own threads) and its strongest
# single-thread PPMd, and against xz -9 of a tar of the same folder.
#   bench/best_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, 7zz (Debian package 7zip), xz, tar, bc.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/quick}
RUNS=${2:-3}
source "$HERE/lib.sh"
bench_workdir best-bench
cp -r "$CORPUS" "$W/src"
size_of() { stat -c %s "$1"; }

echo "A = vurc a (Best); times are medians of $RUNS interleaved runs"
compare "add  (vurc a | 7zz a default)" "$RUNS" \
  "cd $W && $VURC a -f b.vur src" "cd $W && 7zz a -bso0 -bsp0 d.7z src" "rm -f $W/b.vur $W/d.7z"
compare "add  (vurc a | 7zz a PPMd o16 1 thread)" "$RUNS" \
  "cd $W && $VURC a -f b.vur src" "cd $W && 7zz a -t7z -m0=PPMd:mem=64m:o=16 -mmt=1 -bso0 -bsp0 p.7z src" \
  "rm -f $W/b.vur $W/p.7z"
compare "add  (vurc a | tar + xz -9)" "$RUNS" \
  "cd $W && $VURC a -f b.vur src" "cd $W && tar -cf - src | xz -9 -T1 > t.tar.xz" "rm -f $W/b.vur $W/t.tar.xz"
(cd "$W" && rm -f b.vur d.7z p.7z && "$VURC" a -f b.vur src >/dev/null && 7zz a -bso0 -bsp0 d.7z src &&
  7zz a -t7z -m0=PPMd:mem=64m:o=16 -mmt=1 -bso0 -bsp0 p.7z src && tar -cf - src | xz -9 -T1 > t.tar.xz)
compare "extract (vurc x | 7zz x default)" "$RUNS" \
  "$VURC x -y -o $W/xv $W/b.vur" "7zz x -y -bso0 -bsp0 -o$W/x7 $W/d.7z" "rm -rf $W/xv $W/x7"
compare "extract (vurc x | xz -d | tar -x)" "$RUNS" \
  "$VURC x -y -o $W/xv $W/b.vur" "mkdir -p $W/xt && xz -dc $W/t.tar.xz | tar -xf - -C $W/xt" "rm -rf $W/xv $W/xt"
printf 'sizes: vurc best %d  7zz default %d  7zz PPMd %d  tar.xz -9 %d\n' \
  "$(size_of "$W/b.vur")" "$(size_of "$W/d.7z")" "$(size_of "$W/p.7z")" "$(size_of "$W/t.tar.xz")"
