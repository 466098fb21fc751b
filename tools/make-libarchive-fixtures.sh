#!/bin/sh
# SPDX-License-Identifier: MIT
# Regenerates tests/data/libarchive/ with third-party archivers: tar, bsdtar, 7zz,
# cpio, xorriso, gcab, ar, dpkg-deb and the stand-alone compressors. Every
# archive holds (as far as its format can) the tree below; the tests rebuild
# the same tree from the same recipe and compare names, bytes, modes and times.
# The hostile tarballs come from tools/libarchive_hostile.py.
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/data/libarchive"
for tool in tar bsdtar 7zz cpio xorriso gcab ar dpkg-deb gzip bzip2 xz lzip zstd lz4 compress zip python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
export TZ=UTC LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 022
t="$work/tree"
mkdir -p "$t/bin" "$t/docs/deep/deeper" "$t/empty"

# The tree. Contents and times must match tests/formats/libarchive_tree.h.
printf 'Hello, world\n' >"$t/hello.txt"
printf '#!/bin/sh\necho run\n' >"$t/bin/run.sh"
i=0; while [ $i -lt 1000 ]; do echo "line $i"; i=$((i + 1)); done >"$t/docs/readme.md"
: >"$t/docs/empty.txt"
printf 'deep\n' >"$t/docs/deep/deeper/note.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * i + 3 * i) & 255 for i in range(16384)))' >"$t/data.bin"
printf 'utf8\n' >"$t/ünïcode ñame.txt"
ln -s hello.txt "$t/link.txt"
chmod 0644 "$t/hello.txt" "$t/data.bin" "$t/ünïcode ñame.txt" "$t/docs/deep/deeper/note.txt"
chmod 0755 "$t/bin/run.sh"
chmod 0640 "$t/docs/readme.md"
chmod 0600 "$t/docs/empty.txt"
chmod 0750 "$t/empty"
touch -d @1614834367 "$t/hello.txt" "$t/ünïcode ñame.txt" "$t/docs/deep/deeper/note.txt"
touch -d @1600000000 "$t/bin/run.sh" "$t/data.bin"
touch -d @1500000000 "$t/docs/readme.md" "$t/docs/empty.txt"
touch -h -d @1614834367 "$t/link.txt"
for d in bin docs/deep/deeper docs/deep docs empty; do touch -d @1400000000 "$t/$d"; done

# A hard link and a sparse file exist only in the tar and cpio variants.
full="$work/full"
cp -a "$t" "$full"
ln "$full/hello.txt" "$full/hard.txt"
python3 - "$full/sparse.img" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as f:
    f.write(b"A" * 4096)
    f.seek(512 * 1024)
    f.write(b"B" * 4096)
    f.truncate(1024 * 1024)
PY
chmod 0644 "$full/sparse.img"
touch -d @1614834367 "$full/sparse.img" "$full/hello.txt"
touch -d @1400000000 "$full"

rm -f "$out"/*.tar* "$out"/*.7z "$out"/*.cpio "$out"/*.iso "$out"/*.cab "$out"/*.xar "$out"/*.a \
      "$out"/*.deb "$out"/notes.txt.* "$out"/*.tgz "$out"/*.lzh "$out"/*.rar
files="hello.txt hard.txt bin docs data.bin ünïcode?ñame.txt link.txt empty sparse.img"
mk_tar() { # format, output, extra
    (cd "$full" && tar --format="$1" --sparse --sort=name --owner=0 --group=0 --numeric-owner -cf "$2" \
        hello.txt hard.txt bin docs data.bin "ünïcode ñame.txt" link.txt empty sparse.img)
}
mk_tar gnu "$out/gnu.tar"
mk_tar pax "$out/pax.tar"
(cd "$full" && tar --format=ustar --sort=name --owner=0 --group=0 --numeric-owner -cf "$out/ustar.tar" \
    hello.txt hard.txt bin docs data.bin "ünïcode ñame.txt" link.txt empty)
(cd "$full" && tar --format=v7 --sort=name --owner=0 --group=0 --numeric-owner -cf "$out/v7.tar" \
    hello.txt hard.txt bin docs data.bin link.txt empty)
# compress exits with 2 when its output is not smaller; that is no failure here.
z_compress() { compress -c -f || [ $? = 2 ]; }
for c in gzip bzip2 xz lzip zstd lz4 compress; do
    case $c in
        gzip) ext=gz; cmd="gzip -n -9 -c" ;;
        bzip2) ext=bz2; cmd="bzip2 -9 -c" ;;
        xz) ext=xz; cmd="xz -6 -c" ;;
        lzip) ext=lz; cmd="lzip -c" ;;
        zstd) ext=zst; cmd="zstd -q -19 -c" ;;
        lz4) ext=lz4; cmd="lz4 -q -c" ;;
        compress) ext=Z; cmd="z_compress" ;;
    esac
    $cmd <"$out/pax.tar" >"$out/pax.tar.$ext"
    $cmd <"$t/hello.txt" >"$out/notes.txt.$ext"
done
xz --format=lzma -c <"$out/pax.tar" >"$out/pax.tar.lzma"
(cd "$full" && find hello.txt hard.txt bin docs data.bin "ünïcode ñame.txt" link.txt empty | sort |
    cpio --quiet -o -H newc >"$out/newc.cpio")
(cd "$full" && find hello.txt bin docs data.bin "ünïcode ñame.txt" link.txt empty | sort |
    cpio --quiet -o -H odc >"$out/odc.cpio")
(cd "$t" && 7zz a -bd -bso0 -snl -mx=5 "$out/lzma2.7z" hello.txt bin docs data.bin "ünïcode ñame.txt" link.txt empty)
(cd "$t" && 7zz a -bd -bso0 -m0=PPMd "$out/ppmd.7z" hello.txt docs data.bin)
(cd "$t" && 7zz a -bd -bso0 -m0=BZip2 -ms=off "$out/bzip2.7z" hello.txt docs data.bin)
(cd "$t" && 7zz a -bd -bso0 -m0=BCJ -m1=LZMA "$out/bcj.7z" hello.txt data.bin)
(cd "$t" && 7zz a -bd -bso0 -mx=0 -mhc=off "$out/copy.7z" hello.txt data.bin)
(cd "$t" && 7zz a -bd -bso0 -pSecret "$out/encrypted.7z" hello.txt data.bin)
(cd "$t" && 7zz a -bd -bso0 -pSecret -mhe=on "$out/encrypted_names.7z" hello.txt)
xorriso -as mkisofs -quiet -no-pad -R -J -V TREE -o "$out/rockridge.iso" "$t" 2>/dev/null
xorriso -as mkisofs -quiet -no-pad -J -V PLAIN -o "$out/joliet.iso" "$t/docs" 2>/dev/null
(cd "$t" && gcab -c -z "$out/mszip.cab" hello.txt bin/run.sh docs/readme.md data.bin)
(cd "$t" && bsdtar --format=xar -cf "$out/tree.xar" hello.txt bin docs data.bin link.txt empty)
(cd "$t" && ar rcU "$out/plain.a" hello.txt data.bin)
# A minimal Debian package.
pkg="$work/pkg"
mkdir -p "$pkg/DEBIAN" "$pkg/usr/share/doc/vur-fixture"
printf 'Package: vur-fixture\nVersion: 1.0\nArchitecture: all\nMaintainer: VUR <vur@example.org>\nDescription: test\n' \
    >"$pkg/DEBIAN/control"
cp "$t/hello.txt" "$pkg/usr/share/doc/vur-fixture/hello.txt"
SOURCE_DATE_EPOCH=1614834367 dpkg-deb --root-owner-group -Zxz --build "$pkg" "$out/fixture.deb" >/dev/null
# A tar whose first member is a ZIP: it must open as tar, not by the stub scan.
(cd "$t" && zip -q -X "$work/inner.zip" hello.txt && cp "$work/inner.zip" . && \
    tar --format=ustar --owner=0 --group=0 -cf "$out/zip_inside.tar" inner.zip hello.txt && rm inner.zip)
(cd "$t" && zip -q -X "$work/inner.zip" hello.txt && cp "$work/inner.zip" . && \
    tar --format=v7 --owner=0 --group=0 -cf "$out/zip_inside_v7.tar" inner.zip hello.txt && rm inner.zip)
python3 "$here/tools/libarchive_hostile.py" "$out/hostile.tar"
python3 "$here/tools/libarchive_lha.py" "$out/stored.lzh"
python3 "$here/tools/libarchive_rar.py" "$out/stored.rar"
bsdtar -tf "$out/stored.rar" >/dev/null
if command -v lha >/dev/null; then lha t "$out/stored.lzh" >/dev/null; fi
ls -l "$out"
