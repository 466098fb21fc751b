#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ZIP PPMd (method 98) extraction speed, side by side: vurc x against 7zz x on
# zips that 7zz wrote with PPMd at a small model (order 6, 16 MiB) and a large
# one (order 16, 256 MiB), and at a 1 MiB heap that restarts all the time.
#   bench/zipppmd_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, 7zz, bc. Ratios are vurc / 7zz (below 1.0: vurc
# is faster).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/quick}
RUNS=${2:-5}
source "$HERE/lib.sh"
bench_workdir zipppmdbench

cp -r "$CORPUS" "$W/corpus"
for p in o=6:mem=16m o=16:mem=256m o=16:mem=1m; do
  (cd "$W" && 7zz a -tzip -mm=PPMd:$p "ppmd_${p//[:=]/_}.zip" corpus >/dev/null)
done
ls -l "$W"/*.zip | awk '{print $9 ": " $5 " bytes"}'
du -sh "$W/corpus" | awk '{print "corpus: " $1}'

clean='rm -rf $W/xa $W/xb'
for z in "$W"/ppmd_*.zip; do
  compare "PPMd $(basename "$z" .zip): vurc x vs 7zz x" "$RUNS" \
    "$VURC x -y -o $W/xa $z" "7zz x -y -o$W/xb $z" "$clean"
done
