#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Builds tests/data/zip/received/: ZIP archives as today's tools write them (streamed, Java, macOS, passwords, LZMA/XZ/Zstd).
"""Usage: zip_fixtures_received.py OUTDIR [--streamed-only]

Run with TZ=UTC. Makes a small source tree with fixed contents, modes and
times, archives it with the tools on the machine (python's zipfile to a pipe,
Info-ZIP zip with -fd, from stdin and to stdout, with -e and -y, 7zz with
LZMA, XZ, AES and ZipCrypto, OpenJDK's jar, zstd wrapped by hand) and builds
the layouts no tool here writes (macOS Finder's, a descriptor without its
signature, a streamed archive without its central directory, a split
archive's last part, an archive that is only an end record).

Writes OUTDIR/received.tsv, one row per entry the reader reports:
archive, name as listed ('\\' between folders), kind (F file, D folder,
L symlink), method text, size, CRC-32, FNV-1a-64, mode (octal, or -),
mtime (seconds since the epoch, or -), link target (or -).
The password of every encrypted archive is "secret".
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

OUT = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="vur-zipfix-received-")
SRC = os.path.join(WORK, "src")
PASSWORD = "secret"
T0 = 1700000000  # 2023-11-14 22:13:20 UTC, an even second
rows = []


def fnv64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def text(n, seed):
    words = [b"zip", b"archive", b"stream", b"entry", b"data", b"descriptor", b"name", b"time"]
    out = bytearray()
    x = seed
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[(x >> 16) % len(words)] + (b"\n" if x % 11 == 0 else b" ")
    return bytes(out[:n])


def noise(n, seed):
    out = bytearray()
    x = seed
    for _ in range(n):
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        out.append(x & 0xFF)
    return bytes(out)


FILES = {
    "a.txt": (text(5000, 1), 0o644, T0),
    "run.sh": (b"#!/bin/sh\necho run\n", 0o755, T0 + 60),
    "readonly.txt": (text(700, 2), 0o444, T0 + 120),
    "noise.bin": (noise(3000, 7), 0o644, T0 + 180),
    "dir/b.txt": (text(9000, 3), 0o640, T0 + 240),
    "dir/sub/c.txt": (text(300, 4), 0o600, T0 + 300),
}
FOLDERS = {"dir": T0 + 400, "dir/sub": T0 + 460, "empty": T0 + 520}


def make_source():
    os.makedirs(SRC)
    for d in FOLDERS:
        os.makedirs(os.path.join(SRC, d), exist_ok=True)
    for name, (data, mode, t) in FILES.items():
        p = os.path.join(SRC, name)
        with open(p, "wb") as f:
            f.write(data)
        os.chmod(p, mode)
        os.utime(p, (t, t))
    for d, t in sorted(FOLDERS.items(), key=lambda kv: -len(kv[0])):
        os.utime(os.path.join(SRC, d), (t, t))


def run(cmd, cwd=SRC, stdin=None, stdout=None):
    subprocess.run(cmd, cwd=cwd, check=True, stdin=stdin, stdout=stdout or subprocess.DEVNULL)


def method_text(m):
    return {0: "Store", 8: "Deflate", 12: "BZip2", 14: "LZMA", 93: "Zstandard", 95: "XZ", 98: "PPMd"}.get(m, "?")


def record(archive, expect_modes=True, expect_times=True, names=None, password=None):
    """One row per entry of OUT/archive as python's zipfile reads it."""
    with zipfile.ZipFile(os.path.join(OUT, archive)) as z:
        for info in z.infolist():
            listed = (names or {}).get(info.filename, info.filename)
            name = listed.rstrip("/").replace("/", "\\")
            unix = info.external_attr >> 16
            kind = "D" if info.filename.endswith("/") else ("L" if (unix & 0o170000) == 0o120000 else "F")
            method = info.compress_type
            if method == 99:  # WinZip AES: the real method follows in its field
                method = struct.unpack_from("<H", info.extra, info.extra.find(b"\x01\x99") + 4 + 5)[0]
            source = info.filename if info.filename != "-" else "dir/b.txt"
            if kind == "D":
                data = b""
            elif source in FILES:
                data = FILES[source][0]  # python cannot read every method: compare with the source
            else:
                data = z.read(info, pwd=password.encode() if password else None)
            mode = "%o" % (unix & 0o777) if expect_modes and info.create_system == 3 and unix else "-"
            mtime = "-"
            if expect_times:
                mtime = str(times.get(info.filename.rstrip("/"), "-"))
            rows.append([archive, name, kind, method_text(method), str(len(data)) if kind != "D" else "0",
                         "%08X" % (zlib.crc32(data) & 0xFFFFFFFF), "%016X" % fnv64(data), mode, mtime,
                         data.decode() if kind == "L" else "-"])


times = {name: t for name, (_, _, t) in FILES.items()}
times.update(FOLDERS)


def python_pipe():
    """zipfile writing to a pipe: every entry streamed, with signed descriptors."""
    script = (
        "import os, sys, zipfile\n"
        "os.chdir(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.stdout.buffer, 'w') as z:\n"
        "    for n in ['a.txt', 'noise.bin', 'dir/', 'dir/b.txt', 'run.sh']:\n"
        "        z.write(n, compress_type=zipfile.ZIP_STORED if n.endswith('.bin') else zipfile.ZIP_DEFLATED)\n"
    )
    with open(os.path.join(OUT, "python_pipe.zip"), "wb") as f:
        p = subprocess.Popen([sys.executable, "-c", script, SRC], stdout=subprocess.PIPE)
        shutil.copyfileobj(p.stdout, f)
        assert p.wait() == 0
    record("python_pipe.zip")


def infozip():
    out = os.path.join(OUT, "zip_fd.zip")
    run(["zip", "-q", "-X", "-fd", "-r", out, "a.txt", "run.sh", "readonly.txt", "dir", "empty"])
    record("zip_fd.zip")
    # zip - - : one entry named "-" from stdin, streamed with Zip64 sizes.
    with open(os.path.join(SRC, "dir/b.txt"), "rb") as src, open(os.path.join(OUT, "zip_stdin.zip"), "wb") as dst:
        p = subprocess.Popen(["zip", "-q", "-", "-"], cwd=SRC, stdin=src, stdout=subprocess.PIPE)
        shutil.copyfileobj(p.stdout, dst)
        assert p.wait() == 0
    record("zip_stdin.zip", expect_times=False, expect_modes=False)
    # zip -r - . to a pipe: every entry streamed.
    with open(os.path.join(OUT, "zip_stdout.zip"), "wb") as dst:
        p = subprocess.Popen(["zip", "-q", "-X", "-r", "-", "a.txt", "noise.bin", "dir"], cwd=SRC,
                             stdout=subprocess.PIPE)
        shutil.copyfileobj(p.stdout, dst)
        assert p.wait() == 0
    record("zip_stdout.zip")
    out = os.path.join(OUT, "zip_crypto.zip")
    run(["zip", "-q", "-X", "-P", PASSWORD, out, "a.txt", "noise.bin", "run.sh"])
    record("zip_crypto.zip", password=PASSWORD)
    # Symbolic links stored as links.
    links = os.path.join(WORK, "links")
    os.makedirs(os.path.join(links, "d"))
    with open(os.path.join(links, "d", "target.txt"), "wb") as f:
        f.write(b"the target\n")
    os.symlink("d/target.txt", os.path.join(links, "inside"))
    os.symlink("../../etc/passwd", os.path.join(links, "outside"))
    run(["zip", "-q", "-X", "-y", "-r", os.path.join(OUT, "zip_symlinks.zip"), "d", "inside", "outside"], cwd=links)
    record("zip_symlinks.zip", expect_times=False)


def sevenzip():
    for name, args in [("7zz_lzma.zip", ["-mm=LZMA"]), ("7zz_xz.zip", ["-mm=XZ"]),
                       ("7zz_aes128.zip", ["-mem=AES128", "-p" + PASSWORD]),
                       ("7zz_aes192.zip", ["-mem=AES192", "-p" + PASSWORD, "-mm=Store"]),
                       ("7zz_aes256.zip", ["-mem=AES256", "-p" + PASSWORD, "-mm=LZMA"]),
                       ("7zz_zipcrypto.zip", ["-mem=ZipCrypto", "-p" + PASSWORD])]:
        run(["7zz", "a", "-tzip", "-bd", "-mtc=off", "-mcu=on"] + args + [os.path.join(OUT, name),
                                                                          "a.txt", "dir/b.txt"])
        record(name, expect_modes=False, password=PASSWORD if "-p" + PASSWORD in args else None)


def jar():
    if shutil.which("jar") is None:
        print("jar not found: leaving out java.jar", file=sys.stderr)
        return
    run(["jar", "--create", "--file", os.path.join(OUT, "java.jar"), "--no-manifest", "a.txt", "dir"])
    run(["jar", "--update", "--file", os.path.join(OUT, "java.jar"), "run.sh"])
    record("java.jar", expect_modes=False, expect_times=False)
    # The usual jar: with a manifest, META-INF/ first.
    run(["jar", "--create", "--file", os.path.join(OUT, "manifest.jar"), "a.txt", "dir/b.txt"])
    record("manifest.jar", expect_modes=False, expect_times=False)


def dos_time(t):
    import time
    tm = time.gmtime(t)
    return (tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec // 2), ((tm.tm_year - 1980) << 9 | tm.tm_mon << 5 | tm.tm_mday)


def hand_zip(path, entries, descriptor_sig=True, central=True, made_by=0x0315):
    """entries: (name, data, method, mode or None, mtime, streamed). Writes local
    headers (streamed ones with bit 3, zero sizes and a descriptor) and a central
    directory made on Unix."""
    out = bytearray()
    cd = bytearray()
    for name, data, method, mode, t, streamed in entries:
        nb = name.encode()
        if method == 8:
            c = zlib.compressobj(9, zlib.DEFLATED, -15)
            packed = c.compress(data) + c.flush()
        elif method == 93:
            packed = subprocess.run(["zstd", "-q", "-c", "-19"], input=data, stdout=subprocess.PIPE,
                                    check=True).stdout
        else:
            packed = data
        crc = zlib.crc32(data) & 0xFFFFFFFF
        flags = 8 if streamed else 0
        tm, dt = dos_time(t)
        offset = len(out)
        lcrc, lpacked, lsize = (0, 0, 0) if streamed else (crc, len(packed), len(data))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, tm, dt, lcrc, lpacked, lsize, len(nb), 0)
        out += nb + packed
        if streamed:
            out += (struct.pack("<I", 0x08074B50) if descriptor_sig else b"") + struct.pack("<III", crc, len(packed),
                                                                                            len(data))
        attr = ((mode or 0) << 16) | (0x10 if name.endswith("/") else 0)
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, 20, flags, method, tm, dt, crc, len(packed),
                          len(data), len(nb), 0, 0, 0, 0, attr, offset)
        cd += nb
    if central:
        start = len(out)
        out += cd + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(cd), start, 0)
    with open(os.path.join(OUT, path), "wb") as f:
        f.write(out)


def hand_made():
    f = FILES
    # macOS Finder's "Compress": streamed Deflate with signed descriptors, folder
    # entries, and AppleDouble files under __MACOSX/.
    apple = b"\x00\x05\x16\x07\x00\x02\x00\x00" + b"Mac OS X        " + b"\x00" * 26
    hand_zip("finder.zip", [
        ("a.txt", f["a.txt"][0], 8, 0o100644, T0, True),
        ("__MACOSX/", b"", 0, 0o40755, T0, False),
        ("__MACOSX/._a.txt", apple, 8, 0o100644, T0, True),
        ("dir/", b"", 0, 0o40755, FOLDERS["dir"], False),
        ("dir/b.txt", f["dir/b.txt"][0], 8, 0o100640, T0 + 240, True),
        ("run.sh", f["run.sh"][0], 8, 0o100755, T0 + 60, True),
    ])
    record("finder.zip")
    # Descriptors without their signature (allowed, and written by some
    # libraries), one of them after a stored entry.
    hand_zip("descriptor_nosig.zip", [
        ("a.txt", f["a.txt"][0], 8, 0o100644, T0, True),
        ("noise.bin", f["noise.bin"][0], 0, 0o100644, T0 + 180, True),
        ("readonly.txt", f["readonly.txt"][0], 8, 0o100444, T0 + 120, True),
    ], descriptor_sig=False)
    record("descriptor_nosig.zip")
    # A streamed archive whose central directory was lost (a cut download):
    # Deflate ends by itself, the stored entry is found by its descriptor.
    entries = [
        ("a.txt", f["a.txt"][0], 8, None, T0, True),
        ("noise.bin", f["noise.bin"][0], 0, None, T0 + 180, True),
        ("dir/b.txt", f["dir/b.txt"][0], 8, None, T0 + 240, True),
    ]
    hand_zip("streamed_nocd.zip", entries, central=False)
    for name, data, method, _, t, _ in entries:
        rows.append(["streamed_nocd.zip", name.replace("/", "\\"), "F", method_text(method), str(len(data)),
                     "%08X" % (zlib.crc32(data) & 0xFFFFFFFF), "%016X" % fnv64(data), "-", str(t), "-"])
    # Zstandard (method 93) from the zstd tool; no writer here puts it into ZIP.
    hand_zip("zstd.zip", [
        ("a.txt", f["a.txt"][0], 93, 0o100644, T0, False),
        ("dir/b.txt", f["dir/b.txt"][0], 93, 0o100640, T0 + 240, True),
    ])
    record("zstd.zip")
    # An empty archive: only the end record.
    with zipfile.ZipFile(os.path.join(OUT, "empty.zip"), "w"):
        pass
    # A split archive (zip -s): only its last part, the .zip.
    split = os.path.join(WORK, "split")
    os.makedirs(split)
    with open(os.path.join(split, "n.bin"), "wb") as fh:
        fh.write(noise(70000, 9))
    run(["zip", "-q", "-s", "64k", "-X", "parts.zip", "n.bin"], cwd=split)
    shutil.copy(os.path.join(split, "parts.zip"), os.path.join(OUT, "split_last.zip"))


def attributes():
    """What extraction applies: Unix modes (setuid, setgid and sticky among
    them, which are never applied), read-only and executable files, an empty
    folder, links inside and outside, and times in odd seconds and halves of
    seconds, so the extended-timestamp field (whole seconds, zip), the NTFS
    field (7zz) and the DOS time (even seconds) each give another value."""
    top = os.path.join(WORK, "attrs")
    os.makedirs(os.path.join(top, "empty"))
    os.makedirs(os.path.join(top, "shared"))
    files = {"run.sh": (b"#!/bin/sh\necho attrs\n", 0o755), "readonly.txt": (text(400, 5), 0o444),
             "suid.sh": (b"#!/bin/sh\necho suid\n", 0o4755), "sgid.sh": (b"#!/bin/sh\necho sgid\n", 0o2750),
             "sticky.txt": (text(200, 6), 0o1644), "shared/f.txt": (text(300, 8), 0o600)}
    half = {}
    for k, (name, (data, mode)) in enumerate(sorted(files.items())):
        p = os.path.join(top, name)
        with open(p, "wb") as f:
            f.write(data)
        os.chmod(p, mode)
        t = T0 + 61 + 2 * k
        os.utime(p, ns=(t * 10**9 + 500000000, t * 10**9 + 500000000))
        times[name] = t
        half[name] = t
        FILES[name] = (data, mode, t)
    os.symlink("shared/f.txt", os.path.join(top, "inside"))
    os.symlink("../../etc/passwd", os.path.join(top, "outside"))
    for d, t in [("shared", T0 + 701), ("empty", T0 + 703)]:
        os.chmod(os.path.join(top, d), 0o1777 if d == "shared" else 0o750)
        os.utime(os.path.join(top, d), (t, t))
        times[d] = t
    names = ["run.sh", "readonly.txt", "suid.sh", "sgid.sh", "sticky.txt", "empty", "shared", "inside", "outside"]
    # Info-ZIP's extended timestamp (whole seconds) and Unix modes.
    run(["zip", "-q", "-r", "-y", os.path.join(OUT, "attrs_infozip.zip")] + names, cwd=top)
    record("attrs_infozip.zip")
    # 7-Zip's NTFS times (100 ns) and Unix modes; links stored as links.
    run(["7zz", "a", "-tzip", "-bd", "-mtc=on", "-snl", os.path.join(OUT, "attrs_7zz.zip"),
         "run.sh", "readonly.txt", "suid.sh", "shared/f.txt"], cwd=top)
    record("attrs_7zz.zip")


# The four forms of a data descriptor: (signature, 64-bit sizes).
DESCRIPTOR_FORMS = [(True, False), (False, True), (True, True), (False, False)]


def descriptor(crc, packed, size, form):
    signed, wide = form
    return (struct.pack("<I", 0x08074B50) if signed else b"") + struct.pack("<IQQ" if wide else "<III", crc, packed,
                                                                            size)


def streamed_without_directory():
    """Streamed entries of every method whose stream ends by itself, without a
    central directory (an archive written to a pipe and cut before its
    directory), each entry with another form of descriptor. 7zz writes the
    entries to a pipe (-so); Zstandard entries are wrapped by hand."""
    names = ["a.txt", "noise.bin", "dir/b.txt", "run.sh"]
    for k, (method, archive) in enumerate([("BZip2", "nocd_bzip2.zip"), ("PPMd", "nocd_ppmd.zip"),
                                           ("LZMA", "nocd_lzma.zip"), ("XZ", "nocd_xz.zip"),
                                           ("Zstandard", "nocd_zstd.zip")]):
        entries = []  # (name, local header, packed data, crc, packed size, size), in the archive's order
        if method == "Zstandard":
            for name in names:
                data = FILES[name][0]
                packed = subprocess.run(["zstd", "-q", "-c", "-19"], input=data, stdout=subprocess.PIPE,
                                        check=True).stdout
                tm, dt = dos_time(FILES[name][2])
                nb = name.encode()
                head = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 8, 93, tm, dt, 0, 0, 0, len(nb), 0) + nb
                entries.append((name, head, packed, zlib.crc32(data) & 0xFFFFFFFF, len(packed), len(data)))
        else:
            p = subprocess.run(["7zz", "a", "-tzip", "-bd", "-mtc=off", "-mcu=on", "-mm=" + method, "-so", "x.zip"]
                               + names, cwd=SRC, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
            whole = p.stdout
            import io
            with zipfile.ZipFile(io.BytesIO(whole)) as z:
                for info in z.infolist():
                    at = info.header_offset
                    assert struct.unpack_from("<H", whole, at + 6)[0] & 8, "7zz did not stream " + info.filename
                    n, e = struct.unpack_from("<HH", whole, at + 26)
                    start = at + 30 + n + e
                    entries.append((info.filename, whole[at:start], whole[start:start + info.compress_size],
                                    info.CRC, info.compress_size, info.file_size))
        out = bytearray()
        for i, (_, head, packed, crc, psize, size) in enumerate(entries):
            out += head + packed + descriptor(crc, psize, size, DESCRIPTOR_FORMS[(i + k) % 4])
        with open(os.path.join(OUT, archive), "wb") as f:
            f.write(out)
        for name in [e[0] for e in entries]:
            data, _, t = FILES[name]
            rows.append([archive, name.replace("/", "\\"), "F", method, str(len(data)),
                         "%08X" % (zlib.crc32(data) & 0xFFFFFFFF), "%016X" % fnv64(data), "-", str(t), "-"])


def main():
    os.makedirs(OUT, exist_ok=True)
    make_source()
    if len(sys.argv) > 2 and sys.argv[2] == "--streamed-only":
        # Only the archives without a directory and those of attributes;
        # the other rows stay.
        streamed_without_directory()
        attributes()
        path = os.path.join(OUT, "received.tsv")
        with open(path, encoding="utf-8") as f:
            kept = [line for line in f if not line.split("\t")[0].startswith(("nocd_", "attrs_"))]
        with open(path, "w", encoding="utf-8") as f:
            f.writelines(kept)
            for r in rows:
                f.write("\t".join(r) + "\n")
        shutil.rmtree(WORK)
        return
    python_pipe()
    infozip()
    sevenzip()
    jar()
    hand_made()
    streamed_without_directory()
    attributes()
    with open(os.path.join(OUT, "received.tsv"), "w", encoding="utf-8") as f:
        f.write("# archive\tentry\tkind\tmethod\tsize\tcrc32\tfnv1a64\tmode\tmtime\ttarget\n")
        for r in rows:
            f.write("\t".join(r) + "\n")
    shutil.rmtree(WORK)


main()
