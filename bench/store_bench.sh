#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Store and listing speed: vurc against tar and unzip, side by side.
#   bench/store_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, tar, zip, unzip, bc.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/full}
RUNS=${2:-5}
source "$HERE/lib.sh"
bench_workdir bench

# A large tree: the corpus plus a few thousand small files.
mkdir -p "$W/tree"
cp -r "$CORPUS" "$W/tree/corpus"
mkdir -p "$W/tree/small"
for i in $(seq 1 3000); do head -c $((i * 37 % 9000 + 1)) /dev/urandom > "$W/tree/small/f$i.bin"; done
du -sh "$W/tree" | awk '{print "tree size: " $1}'

cd "$W"
compare "add -m store vs tar -cf" "$RUNS" \
  "$VURC a -f -m store $W/a.vur tree" "tar -cf $W/a.tar tree"
compare "extract vs tar -xf" "$RUNS" \
  "$VURC x -y -o $W/xv $W/a.vur" "tar -xf $W/a.tar -C $W/xt" \
  "rm -rf $W/xv $W/xt; mkdir -p $W/xv $W/xt"

# Listing 100,000 entries.
mkdir -p "$W/many"
(cd "$W/many" && for d in $(seq 1 100); do mkdir d$d; (cd d$d && for f in $(seq 1 1000); do : > f$f; done); done)
(cd "$W" && "$VURC" a -m store many.vur many >/dev/null && zip -qr -0 many.zip many)
compare "list 100,000 entries vs unzip -l" "$RUNS" \
  "$VURC l $W/many.vur" "unzip -l $W/many.zip"
