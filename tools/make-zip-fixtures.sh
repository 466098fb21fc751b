#!/bin/sh
# SPDX-License-Identifier: MIT
# Regenerates tests/data/zip/ with real third-party tools (7zz from Debian's 7zip,
# zip, unzipsfx from unzip, and node-pkware's implode installed by npm into a
# scratch folder outside the repository; python's zipfile, zstd and OpenJDK's jar for
# tests/data/zip/received/). With --ppmd-only it remakes only the
# PPMd archives (7zz alone).
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--ppmd-only" ]; then
    export TZ=UTC
    python3 "$here/tools/zip_fixtures.py" "$here/tests/data/zip" --ppmd-only
    ls -l "$here"/tests/data/zip/ppmd_*
    exit 0
fi
for tool in 7zz zip unzipsfx npm python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
scratch=${PKWARE_DIR:-${TMPDIR:-/tmp}/vur-node-pkware}
if [ ! -x "$scratch/node_modules/.bin/implode" ]; then
    mkdir -p "$scratch"
    (cd "$scratch" && npm install --no-save --silent node-pkware@5.1.0)
fi
export TZ=UTC
python3 "$here/tools/zip_fixtures.py" "$here/tests/data/zip" "$scratch/node_modules/.bin/implode"
# Archives as people receive them (needs zstd too; jar from a JDK when there is one).
command -v zstd >/dev/null || { echo "missing: zstd" >&2; exit 1; }
python3 "$here/tools/zip_fixtures_received.py" "$here/tests/data/zip/received"
ls -l "$here/tests/data/zip"
