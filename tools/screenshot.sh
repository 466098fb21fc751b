#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the window under Xvfb with an archive of the project's sources open
# and saves a picture of it as docs/screenshot.png.
#   tools/screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
vur=$build/src/ui/vur
vurc=$build/vurc
for p in "$vur" "$vurc"; do
  [ -x "$p" ] || { echo "missing $p: build with -DVUR_GUI=ON first" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (package xvfb)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vur"
cp -r src docs CMakeLists.txt "$work/vur/"
"$vurc" a -m best "$work/vur-sources.vur" "$work/vur" >/dev/null

# The program takes the picture itself once the archive is listed and shown
# (VUR_SCREENSHOT), so no window manager or capture tool is needed.
mkdir -p docs
xvfb-run -a -s "-screen 0 1024x768x24" \
  env QT_QPA_PLATFORM=xcb VUR_SCREENSHOT="$PWD/docs/screenshot.png" \
  "$vur" "$work/vur-sources.vur"
echo "wrote docs/screenshot.png"
