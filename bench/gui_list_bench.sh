#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Time from start to a listed 100,000-entry archive in the window (offscreen)
# against `vurc l` of the same archive (median of interleaved runs).
#   bench/gui_list_bench.sh [build-dir] [entries] [runs]
# Needs: a build with -DVUR_GUI=ON, python3, bc.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
entries=${2:-100000}
runs=${3:-5}
build=$(realpath "$build")
vur=$build/src/ui/vur
vurc=$build/vurc
source bench/lib.sh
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

cd "$work"
compare "window list vs vurc l ($rows entries)" "$runs" \
  "QT_QPA_PLATFORM=offscreen VUR_QUIT_AFTER_OPEN=1 $vur $work/many.vur" \
  "$vurc l $work/many.vur"
echo "goal: A/B 1.5 or less"
