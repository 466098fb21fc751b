#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# PPMd speed and size: vurc against 7-Zip's PPMd (order 16, 64 MiB, no filters, one thread), per file.
#   bench/ppmd_bench.sh [CORPUS_DIR] [RUNS]
# Needs: a built build/vurc, 7zz (Debian package 7zip), xz, bc.
# Prints, per file: median add and extract times with the vurc/7zz ratio
# (wall clock, and CPU time = user + system, which a busy machine disturbs
# far less), peak memory of vurc, and the compressed sizes (whole archives)
# of vurc PPMd, vurc Best, 7zz PPMd and xz -9.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CORPUS=${1:-/work/corpus/quick}
RUNS=${2:-3}
source "$HERE/lib.sh"
bench_workdir ppmd-bench

SEVENZ=(7zz a -t7z -m0=PPMd:mem=64m:o=16 -mf=off -mmt=1 -bso0 -bsp0)

# Like compare in lib.sh, on CPU time (user + system) instead of the wall clock.
compare_cpu() {
  local label=$1 runs=$2 a=$3 b=$4 setup=${5:-true}
  local ta=() tb=() ratios=() x y t
  t=$(mktemp)
  for ((i = 0; i < runs; i++)); do
    eval "$setup"; /usr/bin/time -f '%U %S' -o "$t" bash -c "$a" >/dev/null 2>&1; x=$(awk '{print $1 + $2}' "$t")
    eval "$setup"; /usr/bin/time -f '%U %S' -o "$t" bash -c "$b" >/dev/null 2>&1; y=$(awk '{print $1 + $2}' "$t")
    ta+=("$x"); tb+=("$y"); ratios+=("$(echo "$x / $y" | bc -l)")
  done
  rm -f "$t"
  printf '%-40s A %8.3fs  B %8.3fs  A/B median %.3f (%.3f..%.3f)\n' "$label" \
    "$(printf '%s\n' "${ta[@]}" | median)" "$(printf '%s\n' "${tb[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)" "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)"
}

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
size_of() { stat -c %s "$1"; }

printf '%s\n' "A = vurc, B = 7zz; times are medians of $RUNS interleaved runs"
mapfile -t FILES < <(find "$CORPUS" -type f | sort)
for f in "${FILES[@]}"; do
  name=${f#"$CORPUS"/}
  cp "$f" "$W/src"
  (cd "$W" && rm -f p.vur p.7z && "$VURC" a -f -m ppmd p.vur src >/dev/null && "${SEVENZ[@]}" p.7z src)
  echo "== $name ($(size_of "$f") bytes)"
  compare "  add  (vurc a -m ppmd | 7zz a PPMd)" "$RUNS" \
    "cd $W && $VURC a -f -m ppmd a.vur src" "cd $W && ${SEVENZ[*]} a.7z src" \
    "rm -f $W/a.vur $W/a.7z"
  compare "  extract (vurc x | 7zz x)" "$RUNS" \
    "$VURC x -y -o $W/xv $W/p.vur" "7zz x -y -bso0 -bsp0 -o$W/x7 $W/p.7z" \
    "rm -rf $W/xv $W/x7; mkdir -p $W/xv $W/x7"
  compare_cpu "  add CPU" "$RUNS" \
    "cd $W && $VURC a -f -m ppmd a.vur src" "cd $W && ${SEVENZ[*]} a.7z src" \
    "rm -f $W/a.vur $W/a.7z"
  compare_cpu "  extract CPU" "$RUNS" \
    "$VURC x -y -o $W/xv $W/p.vur" "7zz x -y -bso0 -bsp0 -o$W/x7 $W/p.7z" \
    "rm -rf $W/xv $W/x7; mkdir -p $W/xv $W/x7"
  # Like for like: the same bytes into both PPMd coders (a filter changes
  # what the coder sees, usually into harder data).
  (cd "$W" && rm -f n.vur && "$VURC" a -f -m ppmd --no-filters n.vur src >/dev/null)
  compare_cpu "  add CPU, no filters" "$RUNS" \
    "cd $W && $VURC a -f -m ppmd --no-filters a.vur src" "cd $W && ${SEVENZ[*]} a.7z src" \
    "rm -f $W/a.vur $W/a.7z"
  compare_cpu "  extract CPU, no filters" "$RUNS" \
    "$VURC x -y -o $W/xv $W/n.vur" "7zz x -y -bso0 -bsp0 -o$W/x7 $W/p.7z" \
    "rm -rf $W/xv $W/x7; mkdir -p $W/xv $W/x7"
  mem_a=$(cd "$W" && rm -f m.vur && peak_kb "$VURC" a -f -m ppmd m.vur src)
  rm -rf "$W/xm"; mkdir -p "$W/xm"
  mem_x=$(peak_kb "$VURC" x -y -o "$W/xm" "$W/p.vur")
  cmp -s "$W/xm/src" "$f" || { echo "  vurc extraction differs!"; exit 1; }
  (cd "$W" && rm -f b.vur && "$VURC" a -f -m best b.vur src >/dev/null)
  xz -9 -k -c "$f" > "$W/x.xz"
  printf '  peak memory vurc: add %d KiB, extract %d KiB\n' "$mem_a" "$mem_x"
  printf '  sizes: vurc ppmd %d  (no filters %d)  vurc best %d  7zz ppmd %d  xz -9 %d\n' \
    "$(size_of "$W/p.vur")" "$(size_of "$W/n.vur")" "$(size_of "$W/b.vur")" "$(size_of "$W/p.7z")" "$(size_of "$W/x.xz")"
done
