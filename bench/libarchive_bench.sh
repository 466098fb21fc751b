#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Reading the archives libarchive serves, side by side: extracting a tar.xz, a
# tar.zst and a 7z of the corpus with vurc against tar -xJf, tar --zstd -xf and
# 7zz x, and listing a 100,000-entry tar against tar -tf.
#   bench/libarchive_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, tar, xz, zstd, 7zz, bc. Ratios are vurc / other
# (below 1.0: vurc is faster).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/full}
RUNS=${2:-5}
source "$HERE/lib.sh"
bench_workdir labench

cp -r "$CORPUS" "$W/corpus"
(cd "$W" && tar -cJf corpus.tar.xz corpus && tar --zstd -cf corpus.tar.zst corpus && 7zz a -bd corpus.7z corpus >/dev/null)
ls -l "$W"/corpus.* | awk '{print $9 ": " $5 " bytes"}'
du -sh "$W/corpus" | awk '{print "corpus: " $1}'

clean='rm -rf $W/xa $W/xb; mkdir -p $W/xb'
compare "tar.xz: vurc x vs tar -xJf" "$RUNS" \
  "$VURC x -y -o $W/xa $W/corpus.tar.xz" "tar -xJf $W/corpus.tar.xz -C $W/xb" "$clean"
compare "tar.zst: vurc x vs tar --zstd -xf" "$RUNS" \
  "$VURC x -y -o $W/xa $W/corpus.tar.zst" "tar --zstd -xf $W/corpus.tar.zst -C $W/xb" "$clean"
compare "7z: vurc x vs 7zz x" "$RUNS" \
  "$VURC x -y -o $W/xa $W/corpus.7z" "7zz x -y -o$W/xb $W/corpus.7z" "$clean"

# 100,000 small entries.
mkdir -p "$W/many"
(cd "$W/many" && for d in $(seq 1 100); do mkdir d$d; (cd d$d && seq 1 1000 | sed 's/$/.txt/' | xargs touch); done)
(cd "$W" && tar -cf many.tar many)
compare "list 100,000 entries: vurc l vs tar -tf" "$RUNS" "$VURC l $W/many.tar" "tar -tf $W/many.tar"
