#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ZIP reading speed, side by side: extracting a Deflate zip of the corpus (and
# the same streamed, with data descriptors) with vurc against unzip and 7zz, a
# Deflate64 zip against 7zz, and listing a 10,000-entry zip against unzip -l.
#   bench/zip_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, zip, unzip, 7zz, bc. Ratios are vurc / other
# (below 1.0: vurc is faster).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/full}
RUNS=${2:-5}
source "$HERE/lib.sh"
bench_workdir zipbench

cp -r "$CORPUS" "$W/corpus"
(cd "$W" && zip -qr deflate.zip corpus && 7zz a -tzip -mm=Deflate64 deflate64.zip corpus >/dev/null)
# Streamed: every entry's sizes in a data descriptor, as programs that write to a pipe make them.
(cd "$W" && zip -qr - corpus | cat > streamed.zip)
ls -l "$W"/*.zip | awk '{print $9 ": " $5 " bytes"}'
du -sh "$W/corpus" | awk '{print "corpus: " $1}'

clean='rm -rf $W/xa $W/xb'
compare "Deflate: vurc x vs unzip" "$RUNS" \
  "$VURC x -y -o $W/xa $W/deflate.zip" "unzip -qo $W/deflate.zip -d $W/xb" "$clean"
compare "Deflate: vurc x vs 7zz x" "$RUNS" \
  "$VURC x -y -o $W/xa $W/deflate.zip" "7zz x -y -o$W/xb $W/deflate.zip" "$clean"
compare "streamed Deflate: vurc x vs unzip" "$RUNS" \
  "$VURC x -y -o $W/xa $W/streamed.zip" "unzip -qo $W/streamed.zip -d $W/xb" "$clean"
compare "streamed Deflate: vurc x vs 7zz x" "$RUNS" \
  "$VURC x -y -o $W/xa $W/streamed.zip" "7zz x -y -o$W/xb $W/streamed.zip" "$clean"
compare "Deflate64: vurc x vs 7zz x" "$RUNS" \
  "$VURC x -y -o $W/xa $W/deflate64.zip" "7zz x -y -o$W/xb $W/deflate64.zip" "$clean"

# 10,000 small entries.
mkdir -p "$W/many"
(cd "$W/many" && for d in $(seq 1 10); do mkdir d$d; (cd d$d && for f in $(seq 1 1000); do echo "$d/$f" > f$f.txt; done); done)
(cd "$W" && zip -qr many.zip many)
compare "list 10,000 entries: vurc l vs unzip -l" "$RUNS" "$VURC l $W/many.zip" "unzip -l $W/many.zip"
