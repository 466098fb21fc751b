#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Pictures of the window under Xvfb with the openbox window manager (title bar
# shown): an archive open and sorted, the filter in use, the question before
# Delete, the types File > New offers, the progress bar of a long operation.
# Writes docs/screenshot.png, docs/screenshot-filter.png,
# docs/screenshot-delete.png, docs/screenshot-new.png and
# docs/screenshot-progress.png.
#   tools/screenshot.sh [build-dir]
# Needs: Xvfb, openbox, xdotool, ImageMagick's import.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
vur=$build/src/ui/vur
vurc=$build/vurc
for p in "$vur" "$vurc"; do
  [ -x "$p" ] || { echo "missing $p: build with -DVUR_GUI=ON first" >&2; exit 1; }
done
for t in Xvfb openbox xdotool import; do
  command -v $t >/dev/null || { echo "$t is needed" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# An archive of the project's sources, and a large one that takes a while to test.
mkdir -p "$work/vur"
cp -r src docs CMakeLists.txt README.md "$work/vur/"
"$vurc" a -m best "$work/vur-sources.vur" "$work/vur" >/dev/null
mkdir -p "$work/big"
python3 - "$work/big" <<'PY'
import os, random, sys
random.seed(1)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9)))
         for _ in range(5000)]
for i in range(24):
    with open(os.path.join(sys.argv[1], 'log%02d.txt' % i), 'w') as f:
        f.write(' '.join(random.choice(words) for _ in range(400000)))
PY
"$vurc" a -m ppmd "$work/big.vur" "$work/big" >/dev/null

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Starts the window on an archive; prints its window id.
start() {
  local title=$1
  shift
  env "$@" >"$work/vur.log" 2>&1 &
  pids+=($!)
  local id
  for _ in $(seq 50); do id=$(xdotool search --name "^$title\$" | head -1 || true); [ -n "$id" ] && break; sleep 0.2; done
  [ -n "$id" ] || { echo "no window $title" >&2; cat "$work/vur.log" >&2; exit 1; }
  xdotool windowsize "$id" 860 440 windowmove "$id" 20 20 windowactivate --sync "$id"
  sleep 1
  echo "$id"
}
shot() { import -window root -crop "${2:-884x490}+8+0" +repage "$root/$1"; echo "wrote $1"; }

mkdir -p docs
root=$(pwd)
cd "$work"  # where the file dialogs start
# A configuration folder of its own: the pictures start from the default
# layout, and the user's remembered one stays as it was.
export XDG_CONFIG_HOME="$work/config"
id=$(start "vur-sources.vur - VUR" VUR_SORT=1:desc "$vur" "$work/vur-sources.vur")
xdotool mousemove --window "$id" 300 200 click 1
sleep 0.5
shot docs/screenshot.png
xdotool key --window "$id" ctrl+f
xdotool type --delay 60 "main_window"
sleep 0.7
shot docs/screenshot-filter.png
# Delete asks first (answered No here).
xdotool key --window "$id" Escape
sleep 0.3
xdotool mousemove --window "$id" 300 160 click 1
xdotool key --window "$id" shift+Down shift+Down Delete
sleep 0.7
shot docs/screenshot-delete.png
xdotool key Escape
sleep 0.3
# File > New offers every type VUR writes.
xdotool key --window "$id" ctrl+n
dialog=""
for _ in $(seq 25); do dialog=$(xdotool search --name "^New Archive\$" | head -1 || true); [ -n "$dialog" ] && break; sleep 0.2; done
[ -n "$dialog" ] || { echo "no New Archive dialog" >&2; exit 1; }
xdotool windowmove --sync "$dialog" 120 40 windowsize --sync "$dialog" 640 400
sleep 0.5
xdotool mousemove --window "$dialog" 320 368 click 1  # the "Files of type" box
sleep 0.7
shot docs/screenshot-new.png 884x640
xdotool key Escape
sleep 0.2
xdotool key Escape
sleep 0.3
xdotool key --window "$id" ctrl+q 2>/dev/null || true  # the window is gone before the key is let go
sleep 0.5

id=$(start "big.vur - VUR" "$vur" "$work/big.vur")
xdotool key --window "$id" ctrl+t
sleep 1.5
shot docs/screenshot-progress.png
xdotool key --window "$id" Escape
sleep 0.5
xdotool key --window "$id" ctrl+q 2>/dev/null || true  # the window is gone before the key is let go
