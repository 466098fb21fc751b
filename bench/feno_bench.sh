#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# FENO against xz -6, bzip2 -9 and zstd -19: ratio, compression and
# decompression MB/s per corpus file, side by side; then the time to add a
# tree of many small files with vurc -m feno against zip -r -9.
#   bench/feno_bench.sh [CORPUS_DIR|FILE...]      (default /work/corpus/quick)
# Environment: RUNS (best of, default 3), SMALL_TREE (default /usr/include),
# SMALL_RUNS (pairs for the small-file timing, default 1),
# VURC (default build/vurc), FENO_BENCH (default: built here).
# Needs: xz, bzip2, zstd, zip, bc, cmake.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$HERE/..
RUNS=${RUNS:-3}
SMALL_TREE=${SMALL_TREE:-/usr/include}
SMALL_RUNS=${SMALL_RUNS:-1}
VURC=${VURC:-$ROOT/build/vurc}
source "$HERE/lib.sh"

if [[ -z "${FENO_BENCH:-}" ]]; then
  if [[ -x $ROOT/build/bench/feno_bench ]]; then
    FENO_BENCH=$ROOT/build/bench/feno_bench
  else
    cmake -S "$HERE" -B "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
    make -C "$ROOT/build-bench" -j2 feno_bench >/dev/null
    FENO_BENCH=$ROOT/build-bench/feno_bench
  fi
fi

files=()
if [[ $# -eq 0 ]]; then set -- /work/corpus/quick; fi
for a in "$@"; do
  if [[ -d $a ]]; then
    while IFS= read -r f; do files+=("$f"); done < <(find "$a" -type f | sort)
  else
    files+=("$a")
  fi
done

W=$(mktemp -d "${TMPDIR:-/tmp}/feno-bench.XXXXXX")
trap 'rm -rf "$W"' EXIT

# Best wall time of RUNS runs of a command, in seconds.
best_time() {
  local best=999999 s e t
  for ((r = 0; r < RUNS; r++)); do
    s=$(now); eval "$1" >/dev/null 2>&1; e=$(now)
    t=$(echo "$e - $s" | bc -l)
    if (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}

mbps() { echo "scale=2; $1 / 1000000 / $2" | bc -l; }

printf '%-28s %-8s %11s %7s %10s %10s\n' file tool packed ratio "comp MB/s" "dec MB/s"
declare -A tin tout tc td
for f in "${files[@]}"; do
  name=$(basename "$f")
  size=$(stat -c %s "$f")
  # FENO: the bench program times the codec on data in memory.
  line=$("$FENO_BENCH" -r "$RUNS" "$f" | sed -n 2p)
  read -r _ _ packed ratio cm dm _ <<<"$line"
  printf '%-28s %-8s %11d %7.3f %10.2f %10.2f\n' "$name" feno "$packed" "$ratio" "$cm" "$dm"
  tin[feno]=$(( ${tin[feno]:-0} + size )); tout[feno]=$(( ${tout[feno]:-0} + packed ))
  tc[feno]=$(echo "${tc[feno]:-0} + $size / 1000000 / $cm" | bc -l)
  td[feno]=$(echo "${td[feno]:-0} + $size / 1000000 / $dm" | bc -l)
  for tool in "xz -6" "bzip2 -9" "zstd -19"; do
    t=${tool%% *}
    c=$(best_time "$tool -c -q '$f' > '$W/p'")
    d=$(best_time "$t -d -c -q < '$W/p' > /dev/null")
    packed=$(stat -c %s "$W/p")
    printf '%-28s %-8s %11d %7.3f %10.2f %10.2f\n' "$name" "$t" "$packed" \
      "$(echo "$packed / $size" | bc -l)" "$(mbps "$size" "$c")" "$(mbps "$size" "$d")"
    tin[$t]=$(( ${tin[$t]:-0} + size )); tout[$t]=$(( ${tout[$t]:-0} + packed ))
    tc[$t]=$(echo "${tc[$t]:-0} + $c" | bc -l); td[$t]=$(echo "${td[$t]:-0} + $d" | bc -l)
  done
done
echo
printf '%-28s %-8s %11s %7s %10s %10s\n' TOTAL tool packed ratio "comp MB/s" "dec MB/s"
for t in feno xz bzip2 zstd; do
  printf '%-28s %-8s %11d %7.3f %10.2f %10.2f\n' "" "$t" "${tout[$t]}" \
    "$(echo "${tout[$t]} / ${tin[$t]}" | bc -l)" "$(mbps "${tin[$t]}" "${tc[$t]}")" "$(mbps "${tin[$t]}" "${td[$t]}")"
done

# Many small files: a copy of SMALL_TREE added with FENO, against zip -r -9.
usage=$("$VURC" 2>&1 || true)
if [[ -x $VURC && $usage == *feno* ]]; then
  cp -r "$SMALL_TREE" "$W/tree"
  echo
  echo "small files: $(find "$W/tree" -type f | wc -l) files, $(du -sh "$W/tree" | cut -f1)"
  cd "$W"
  # Unreadable entries (dangling links) draw warnings and a non-zero exit.
  compare "vurc a -m feno vs zip -r -9" "$SMALL_RUNS" \
    "rm -f $W/s.vur; $VURC a -f -m feno $W/s.vur tree || true" "rm -f $W/s.zip; zip -q -r -9 $W/s.zip tree || true"
  echo "sizes: vur $(stat -c %s "$W/s.vur")  zip $(stat -c %s "$W/s.zip")"
else
  echo "small files: skipped (no vurc with FENO at $VURC)"
fi
