#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ZIP extraction and testing with worker threads: vurc x and vurc t with -j 1
# against -j 2, and vurc x against unzip and 7zz x, on ZIP archives of a mixed
# corpus (Deflate as written by zip, streamed Deflate with data descriptors as
# zip writes to a pipe, PPMd from 7zz) and of a tree of 10,000 small files;
# peak memory with 1, 2 and 8 workers.
#   bench/zip_parallel_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, zip, unzip, 7zz, python3, bc, /usr/bin/time.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/quick}
RUNS=${2:-3}
source "$HERE/lib.sh"
bench_workdir zip-parallel-bench
cp -r "$CORPUS" "$W/mixed"
make_many_files "$W/many"
echo "cores: $(nproc); A and B are medians of $RUNS interleaved runs; A/B > 1 means B is faster"
for set in mixed many; do
  (cd "$W" && zip -q -r -X "$set.zip" "$set" && zip -q -r -X - "$set" | cat > "$set-streamed.zip" &&
    7zz a -tzip -mm=PPMd -bso0 -bsp0 "$set-ppmd.zip" "$set")
  echo "== $set ($(du -sh "$W/$set" | cut -f1), $(find "$W/$set" -type f | wc -l) files)"
  for kind in "" -streamed -ppmd; do
    z="$W/$set$kind.zip"
    printf '%s: %d bytes\n' "$(basename "$z")" "$(stat -c %s "$z")"
    compare "$set$kind: x (-j 1 | -j 2)" "$RUNS" \
      "$VURC x -y -j 1 -o $W/x1 $z" "$VURC x -y -j 2 -o $W/x2 $z" "rm -rf $W/x1 $W/x2"
    rm -rf "$W/x1" "$W/x2"
    "$VURC" x -y -j 1 -o "$W/x1" "$z" >/dev/null && "$VURC" x -y -j 2 -o "$W/x2" "$z" >/dev/null
    diff -r "$W/x1" "$W/x2" >/dev/null || { echo "extractions differ: $z"; exit 1; }
    rm -rf "$W/x1" "$W/x2"
    compare "$set$kind: t (-j 1 | -j 2)" "$RUNS" "$VURC t -j 1 $z" "$VURC t -j 2 $z"
    [ "$kind" = -ppmd ] ||  # unzip has no PPMd
      compare "$set$kind: unzip | x -j 2" "$RUNS" \
        "unzip -q -o $z -d $W/xu" "$VURC x -y -j 2 -o $W/xv $z" "rm -rf $W/xu $W/xv"
    compare "$set$kind: 7zz x | x -j 2" "$RUNS" \
      "7zz x -y -bso0 -bsp0 -o$W/x7 $z" "$VURC x -y -j 2 -o $W/xv $z" "rm -rf $W/x7 $W/xv"
  done
  for j in 1 2 8; do
    rm -rf "$W/xm"
    ext=$(/usr/bin/time -v "$VURC" x -y -j $j -o "$W/xm" "$W/$set-ppmd.zip" 2>&1 >/dev/null |
      awk '/Maximum resident/ {print $6}')
    printf '%s: peak memory -j %d  x of the PPMd zip %6d MiB\n' "$set" "$j" $((ext / 1024))
  done
done
