#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writing shared archives, side by side: vurc a to .zip against zip -r (-6, its
# default, and -9) and 7zz a -tzip, and to .tar.xz against tar -cJf; prints
# the sizes of what each wrote.
#   bench/write_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, zip, 7zz, tar, xz, bc. Ratios are vurc / other
# (below 1.0: vurc is faster).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/full}
RUNS=${2:-3}
source "$HERE/lib.sh"
bench_workdir writebench

cp -rL "$CORPUS" "$W/corpus"
du -sh "$W/corpus" | awk '{print "corpus: " $1}'
cd "$W"

clean='rm -f $W/a.zip $W/b.zip $W/a.tar.xz $W/b.tar.xz'
compare "zip: vurc a vs zip -r (level 6)" "$RUNS" \
  "$VURC a -f a.zip corpus" "zip -qr b.zip corpus" "$clean"
compare "zip: vurc a vs zip -r -9" "$RUNS" \
  "$VURC a -f a.zip corpus" "zip -qr -9 b.zip corpus" "$clean"
compare "zip: vurc a vs 7zz a -tzip" "$RUNS" \
  "$VURC a -f a.zip corpus" "7zz a -tzip b.zip corpus" "$clean"
compare "tar.xz: vurc a vs tar -cJf" "$RUNS" \
  "$VURC a -f a.tar.xz corpus" "tar -cJf b.tar.xz corpus" "$clean"

# The sizes, one archive of each.
"$VURC" a -f a.zip corpus
zip -qr b6.zip corpus
zip -qr -9 b9.zip corpus
7zz a -tzip b7.zip corpus >/dev/null
"$VURC" a -f a.tar.xz corpus
tar -cJf b.tar.xz corpus
for f in a.zip b6.zip b9.zip b7.zip a.tar.xz b.tar.xz; do
  printf '%-10s %12d bytes\n' "$f" "$(stat -c %s "$f")"
done
echo "a: vurc; b6: zip -r; b9: zip -r -9; b7: 7zz a -tzip; b.tar.xz: tar -cJf"
