#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Time from start to a listed 100,000-entry archive in the window (offscreen)
# against `vurc l` of the same archive. Best of five runs each.
#   bench/gui_list_bench.sh [build-dir] [entries]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
entries=${2:-100000}
vur=$build/src/ui/vur
vurc=$build/vurc
for p in "$vur" "$vurc"; do
  [ -x "$p" ] || { echo "missing $p: build with -DVUR_GUI=ON first" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "making $entries files..." >&2
python3 - "$work/many" "$entries" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%06d.txt" % i), "w") as f:
        f.write("entry %d\n" % i)
PY
"$vurc" a -m store "$work/many.vur" "$work/many" >/dev/null 2>&1
rm -rf "$work/many"
rows=$("$vurc" l --tsv "$work/many.vur" | wc -l)
echo "archive: $rows entries, $(stat -c %s "$work/many.vur") bytes" >&2

best() {  # best wall time of five runs, in milliseconds
  local b=""
  for _ in 1 2 3 4 5; do
    local t0 t1 ms
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    ms=$(( (t1 - t0) / 1000000 ))
    if [ -z "$b" ] || [ "$ms" -lt "$b" ]; then b=$ms; fi
  done
  echo "$b"
}

listed=$(QT_QPA_PLATFORM=offscreen VUR_QUIT_AFTER_OPEN=1 "$vur" "$work/many.vur" 2>/dev/null)
[ "$listed" = "listed $rows entries" ] || { echo "the window did not list the archive: $listed" >&2; exit 1; }

cli=$(best "$vurc" l "$work/many.vur")
gui=$(best env QT_QPA_PLATFORM=offscreen VUR_QUIT_AFTER_OPEN=1 "$vur" "$work/many.vur")
ratio=$(awk -v g="$gui" -v c="$cli" 'BEGIN { printf "%.2f", (c > 0 ? g / c : 0) }')
printf 'vurc l           %6d ms\n' "$cli"
printf 'vur (window)     %6d ms\n' "$gui"
printf 'window / vurc    %6s x  (goal: 1.5 or less)\n' "$ratio"
