#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package, unpacks it into a scratch root and runs the
# installed vurc from there: --version and an add/extract round trip. Then
# lintian (no errors allowed) and the manual pages through man.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
rm -f build/vur_*.deb
(cd build && cpack -G DEB)
deb=$(ls build/vur_*.deb)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vur-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
vurc=$root/usr/bin/vurc

"$vurc" --version | grep -qx "vurc [0-9.]*"
mkdir -p "$scratch/data/sub"
printf 'first file\n' >"$scratch/data/a.txt"
head -c 200000 "$vurc" >"$scratch/data/sub/b.bin"
"$vurc" a "$scratch/t.vur" "$scratch/data"
"$vurc" t "$scratch/t.vur"
"$vurc" x -o "$scratch/out" "$scratch/t.vur"
diff -r "$scratch/data" "$scratch/out/data"
echo "installed vurc: round trip ok"

for f in "$root"/usr/share/man/man1/*.1.gz; do
  [ "$(zcat "$f" | head -c 1)" = . ] || { echo "$f: not a manual page"; exit 1; }
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$f" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "$f: $warnings"; exit 1; }
  fi
done
bash -n "$root/usr/share/bash-completion/completions/vurc"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb"
fi
echo "package ok: $deb"
