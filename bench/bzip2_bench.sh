#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# BZip2 entries against the bzip2 command: `vurc a -m bzip2 --no-filters` vs `bzip2 -9`,
# and extraction vs `bzip2 -d`, run side by side (alternating) on the same files.
#
# usage: bench/bzip2_bench.sh [VURC] [CORPUS_DIR] [RUNS]
#   VURC        the vurc binary (default: build/vurc)
#   CORPUS_DIR  files to measure, searched recursively (default: /work/corpus/quick)
#   RUNS        timed runs per tool and file; the best is kept (default: 5)
# Prints one row per file and the totals; the ratio is vurc time / bzip2 time.
# Times are CPU milliseconds (user + system) of the process, which a busy
# machine disturbs far less than wall time; BENCH_WALL=1 measures wall time.
# BENCH_IR=1 counts executed instructions under valgrind's callgrind instead
# (millions; slow, but independent of the machine's load; one run).
set -euo pipefail

VURC=${1:-build/vurc}
CORPUS=${2:-/work/corpus/quick}
RUNS=${3:-5}
command -v bzip2 >/dev/null || { echo "bzip2 not installed" >&2; exit 1; }
[ -x "$VURC" ] || { echo "no vurc at $VURC" >&2; exit 1; }
VURC=$(readlink -f "$VURC")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vur-bzip2-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

RUN=()
if [ "${BENCH_IR:-0}" = 1 ]; then
    command -v valgrind >/dev/null || { echo "valgrind not installed" >&2; exit 1; }
    RUN=(valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$WORK/cg")
    RUNS=1
fi

# best_of VAR CMD...: runs CMD RUNS times, stores the best time (ns) or the
# instruction count (ms() then prints millions) in VAR.
best_of() {
    local var=$1; shift
    local best= t u s e
    if [ "${BENCH_IR:-0}" = 1 ]; then
        "$@"
        printf -v "$var" '%s' "$(awk '/Collected :/ { gsub(",", "", $NF); printf "%d", $NF }' "$WORK/cg")"
        return
    fi
    for ((r = 0; r < RUNS; r++)); do
        sync
        { TIMEFORMAT='%3U %3S %3R'; time "$@" >/dev/null 2>&1; } 2>"$WORK/time"
        read -r u s e < "$WORK/time"
        if [ "${BENCH_WALL:-0}" = 1 ]; then
            t=$(awk -v e="$e" 'BEGIN { printf "%d", e * 1e9 }')
        else
            t=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%d", (u + s) * 1e9 }')
        fi
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    printf -v "$var" '%s' "$best"
}

vur_add()   { rm -f "$WORK/a.vur"; "${RUN[@]}" "$VURC" a -m bzip2 --no-filters "$WORK/a.vur" "$1" 2>/dev/null; }
bz_add()    { "${RUN[@]}" bzip2 -9 -c "$1" > "$WORK/a.bz2"; }
vur_ext()   { rm -rf "$WORK/x"; "${RUN[@]}" "$VURC" e -o "$WORK/x" "$WORK/a.vur" 2>/dev/null; }
bz_ext()    { "${RUN[@]}" bzip2 -d -c "$WORK/a.bz2" > "$WORK/x.out"; }

ms() { awk -v ns="$1" 'BEGIN { printf "%8.0f", ns / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%6.3f", a / b }'; }

printf '%-34s %11s %11s | %8s %8s %6s | %8s %8s %6s | %s\n' file size bz2-size \
    "vur-a" "bz2-9" ratio "vur-x" "bz2-d" ratio "same stream"
ta=0; tb=0; xa=0; xb=0
while IFS= read -r -d '' f; do
    size=$(stat -c %s "$f")
    # Alternate the tools so that both see the same machine load.
    best_of va vur_add "$f"
    best_of ba bz_add "$f"
    best_of vx vur_ext
    best_of bx bz_ext
    cmp -s "$WORK/x/$(basename "$f")" "$f" || { echo "vurc extraction differs: $f" >&2; exit 1; }
    # The entry's data is the bzip2 -9 stream byte for byte: it ends the archive.
    # A file that bzip2 does not shrink is stored instead and left out of the totals.
    bzsize=$(stat -c %s "$WORK/a.bz2")
    if cmp -s <(tail -c "$bzsize" "$WORK/a.vur") "$WORK/a.bz2"; then
        same=yes
    elif "$VURC" l --tsv "$WORK/a.vur" | cut -f4 | grep -qx Store; then
        same="stored (not in totals)"
    else
        same=NO
    fi
    printf '%-34s %11d %11d | %s %s %s | %s %s %s | %s\n' "${f#"$CORPUS"/}" "$size" "$bzsize" \
        "$(ms "$va")" "$(ms "$ba")" "$(ratio "$va" "$ba")" "$(ms "$vx")" "$(ms "$bx")" "$(ratio "$vx" "$bx")" "$same"
    [ "$same" = yes ] || continue
    ta=$((ta + va)); tb=$((tb + ba)); xa=$((xa + vx)); xb=$((xb + bx))
done < <(find "$CORPUS" -type f -print0 | sort -z)
printf '%-34s %11s %11s | %s %s %s | %s %s %s |\n' TOTAL "" "" \
    "$(ms "$ta")" "$(ms "$tb")" "$(ratio "$ta" "$tb")" "$(ms "$xa")" "$(ms "$xb")" "$(ratio "$xa" "$xb")"
