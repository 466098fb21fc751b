#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory of listing many entries: vurc l against unzip -l and 7zz l.
# Makes a VUR2 archive of ENTRIES_VUR empty entries and a ZIP of ENTRIES_ZIP
# empty entries (with a ZIP64 end record, so the other tools read it) and
# prints the maximum resident size of each listing (/usr/bin/time -v).
# Usage: bench/list_memory.sh [ENTRIES_VUR [ENTRIES_ZIP]]   (defaults 1000000 3000000)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
bench_workdir list-memory
nv=${1:-1000000}
nz=${2:-3000000}

python3 - "$W/many.vur" "$nv" "$W/many.zip" "$nz" <<'PY'
import struct, sys
vur, nv, zpath, nz = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
with open(vur, "wb") as f:
    # Signature, method Store, the name and its zero, size, packed size, CRC.
    f.write(b"".join(b"VUR2\0" + b"%x\0" % i + bytes(12) for i in range(nv)))
with open(zpath, "wb") as f:
    offsets, pos, out = [], 0, []
    for i in range(nz):
        name = b"%x" % i
        rec = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, 0, 0, 0, len(name), 0) + name
        offsets.append(pos); pos += len(rec); out.append(rec)
    f.write(b"".join(out)); out = []
    cd_start = pos
    for i in range(nz):
        name = b"%x" % i
        out.append(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x21, 0, 0, 0,
                               len(name), 0, 0, 0, 0, 0, offsets[i]) + name)
    cd = b"".join(out); f.write(cd)
    eocd64 = cd_start + len(cd)
    f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, nz, nz, len(cd), cd_start))
    f.write(struct.pack("<IIQI", 0x07064B50, 0, eocd64, 1))
    f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0))
PY

peak() {
  local label=$1; shift
  local report=$W/time.txt s e
  s=$(now)
  /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1 || true
  e=$(now)
  printf '%-30s %9s KiB  %6.2fs\n' "$label" "$(awk -F': ' '/Maximum resident/ {print $2}' "$report")" \
    "$(echo "$e - $s" | bc -l)"
}

echo "VUR2, $nv entries ($(stat -c %s "$W/many.vur") bytes)"
peak "vurc l" "$VURC" l "$W/many.vur"
peak "vurc l --tsv" "$VURC" l --tsv "$W/many.vur"
echo "ZIP, $nz entries ($(stat -c %s "$W/many.zip") bytes)"
peak "vurc l" "$VURC" l "$W/many.zip"
peak "vurc l --json" "$VURC" l --json "$W/many.zip"
command -v unzip >/dev/null && peak "unzip -l" unzip -l "$W/many.zip"
command -v 7zz >/dev/null && peak "7zz l" 7zz l "$W/many.zip"
