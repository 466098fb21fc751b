#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Builds the ZIP test archives under tests/data/zip/ with 7zz, zip, unzipsfx and node-pkware's implode.
"""Usage: zip_fixtures.py OUTDIR IMPLODE
       zip_fixtures.py OUTDIR --ppmd-only

Makes deterministic originals in a scratch folder, compresses them with the
third-party tools (run as black boxes), wraps DCL-imploded streams into
method-10 entries, makes the damaged and unusual archives by editing real
ones, and writes OUTDIR/manifest.tsv: one row per listed entry with
archive, entry name (as listed: UTF-8, '\\' between folders), method text,
size, CRC-32 and FNV-1a-64 of the original bytes.
"""
import copy
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

OUT = os.path.abspath(sys.argv[1])
PPMD_ONLY = sys.argv[2] == "--ppmd-only"
IMPLODE = None if PPMD_ONLY else os.path.abspath(sys.argv[2])
EXPLODE = None if PPMD_ONLY else os.path.join(os.path.dirname(IMPLODE), "explode")
WORK = tempfile.mkdtemp(prefix="vur-zipfix-")
SRC = os.path.join(WORK, "src")
manifest = []
MANY = 5000


class Rng:
    """xorshift32: fixed stream of pseudo-random bytes."""

    def __init__(self, seed):
        self.x = seed

    def next(self):
        x = self.x
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.x = x
        return x

    def bytes(self, n):
        return bytes(self.next() & 0xFF for _ in range(n))


WORDS = ("the of and to in is that for it as was with be by on not he this are or his from at which but have an "
         "they you were her she there one all we their has been would will what if can when so no said who more "
         "archive window deflate header entry stream folder buffer decoder table symbol length distance").split()


def text(n, seed):
    r = Rng(seed)
    out = []
    size = 0
    line = 0
    while size < n:
        line += 1
        words = [WORDS[r.next() % len(WORDS)] for _ in range(5 + r.next() % 9)]
        s = "%d: %s.\n" % (line, " ".join(words))
        out.append(s)
        size += len(s)
    return "".join(out).encode()[:n]


def fnv64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run(cmd, cwd):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def method_text(m):
    return {0: "Store", 8: "Deflate", 9: "Deflate64", 10: "DCL Implode", 12: "BZip2", 14: "LZMA",
            96: "Compressed JPEG *", 97: "WavPack *", 98: "PPMd"}.get(m, "Unknown")


def record(archive, name, method, data):
    manifest.append((archive, name, method_text(method), len(data), zlib.crc32(data), fnv64(data)))


def record_zip(archive, base, listed_names=None):
    """Manifest rows of a tool-made archive, originals read from base (a folder)."""
    with zipfile.ZipFile(os.path.join(OUT, archive)) as z:
        for i in z.infolist():
            if i.filename.endswith("/"):
                continue
            data = open(os.path.join(base, i.orig_filename if listed_names is None else listed_names[i.orig_filename]), "rb").read() \
                if listed_names is None or i.orig_filename in listed_names else b""
            record(archive, i.filename.replace("/", "\\"), i.compress_type, data)


# --- raw access to real archives, for the edited ones ---------------------

class Entry:
    def __init__(self, name, method, crc, data, size, flags=0, extra=b""):
        self.name, self.method, self.crc, self.data, self.size = name, method, crc, data, size
        self.flags, self.extra = flags, extra


def read_entries(path):
    """Entries of a real archive with their compressed bytes (central directory driven)."""
    blob = open(path, "rb").read()
    out = []
    with zipfile.ZipFile(path) as z:
        for i in z.infolist():
            o = i.header_offset
            n, e = struct.unpack_from("<HH", blob, o + 26)
            data = blob[o + 30 + n + e: o + 30 + n + e + i.compress_size]
            raw = i.orig_filename.encode("utf-8" if i.flag_bits & 0x800 else "cp437")
            out.append(Entry(raw, i.compress_type, i.CRC, data, i.file_size, i.flag_bits & ~0x8))
    return out


def write_zip(path, entries, descriptor=()):
    """A ZIP with a central directory; entries whose index is in descriptor get
    flag bit 3, sizes kept in the local header and a signed data descriptor."""
    local = bytearray()
    central = bytearray()
    for k, e in enumerate(entries):
        flags = e.flags | (0x8 if k in descriptor else 0)
        off = len(local)
        hdr = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, e.method, 0, 0x5A21, e.crc, len(e.data), e.size,
                          len(e.name), len(e.extra))
        local += hdr + e.name + e.extra + e.data
        if k in descriptor:
            local += struct.pack("<IIII", 0x08074B50, e.crc, len(e.data), e.size)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, e.method, 0, 0x5A21, e.crc,
                               len(e.data), e.size, len(e.name), 0, 0, 0, 0, 0, off) + e.name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    with open(path, "wb") as f:
        f.write(bytes(local + central + end))


def ppmd_fixtures():
    """PPMd (method 98) archives by 7zz: orders 2, 8 and 16, 1 MiB heaps that
    fill and restart several times (random text over four letters), a larger
    heap, structured binary data and an empty file (which 7zz stores), all in
    one archive; then edited copies with a damaged stream and with the order
    field 0."""
    d = f"{SRC}/ppmd"
    r = Rng(23)
    acgt = bytes(b"ACGT"[r.next() % 4] for _ in range(160000))
    binary = bytearray()
    v = 1000
    while len(binary) < 30000:
        v += 1 + r.next() % 5
        binary += struct.pack("<IH", v, r.next() % 64) + (Rng(v).bytes(3) if v % 7 == 0 else b"")
    files = [("o2.txt", text(40000, 31), "o=2:mem=1m"), ("o8.dna", acgt, "o=8:mem=1m"),
             ("o16.dna", acgt[::-1], "o=16:mem=1m"), ("mem3.txt", text(60000, 32), "o=6:mem=3m"),
             ("binary.bin", bytes(binary), "o=4:mem=2m"), ("empty.txt", b"", "o=6:mem=1m")]
    for name, data, params in files:
        write(f"{d}/{name}", data)
        run(["7zz", "a", "-tzip", "-mm=PPMd:" + params, f"{OUT}/ppmd_7zz.zip", name], d)
    record_zip("ppmd_7zz.zip", d)
    orig = {name: data for name, data, _ in files}
    real = {e.name: e for e in read_entries(f"{OUT}/ppmd_7zz.zip")}
    # Bytes flipped in the middle of the order-16 stream, then an intact entry.
    bad = [real[b"o16.dna"], real[b"o2.txt"]]
    data = bytearray(bad[0].data)
    for k in (len(data) // 2, len(data) // 2 + 1, len(data) // 2 + 77):
        data[k] ^= 0xA5
    bad[0].data = bytes(data)
    write_zip(f"{OUT}/ppmd_damaged.zip", bad)
    # The parameter word with order field 0 (order 1), then an intact entry.
    one = [copy.copy(real[b"o2.txt"]), real[b"binary.bin"]]
    one[0].data = bytes([one[0].data[0] & 0xF0]) + one[0].data[1:]
    write_zip(f"{OUT}/ppmd_order1.zip", one)
    for archive, entries in (("ppmd_damaged.zip", bad), ("ppmd_order1.zip", one)):
        for e in entries:
            record(archive, e.name.decode(), e.method, orig[e.name.decode()])


def ppmd_only():
    """Remakes only the PPMd archives and their manifest rows."""
    for f in os.listdir(OUT):
        if f.startswith("ppmd_"):
            os.remove(os.path.join(OUT, f))
    with open(f"{OUT}/manifest.tsv", encoding="utf-8") as f:
        kept = [line for line in f if not line.startswith("ppmd_")]
    ppmd_fixtures()
    with open(f"{OUT}/manifest.tsv", "w", encoding="utf-8") as f:
        f.writelines(kept)
        for a, n, m, s, c, h in manifest:
            f.write(f"{a}\t{n}\t{m}\t{s}\t{c:08X}\t{h:016X}\n")
    shutil.rmtree(WORK)


def main():
    os.makedirs(OUT, exist_ok=True)
    for f in os.listdir(OUT):
        if f != "README.md":
            os.remove(os.path.join(OUT, f))

    # Originals.
    t = text(60000, 1)
    rnd = Rng(7).bytes(20000)
    write(f"{SRC}/basic/text.txt", t)
    write(f"{SRC}/basic/random.bin", rnd)
    write(f"{SRC}/basic/empty.txt", b"")
    write(f"{SRC}/basic/tree/sub/deep.txt", text(3000, 2))
    write(f"{SRC}/basic/tree/note.txt", b"note\r\n")
    os.makedirs(f"{SRC}/basic/tree/void", exist_ok=True)
    # Deflate64: a match at a distance beyond 32 KiB, runs far longer than 258
    # (length code 285 with its 16 extra bits) and a match 65,536 bytes back.
    r12 = Rng(11).bytes(12000)
    t64 = text(65536, 3)
    long64 = r12 + text(30000, 4) + r12 + bytes(70000) + t64 + t64
    write(f"{SRC}/d64/long64.bin", long64)
    write(f"{SRC}/d64/text.txt", t)
    write(f"{SRC}/d64/random.bin", rnd)
    # Over 8 MiB (the copy and input pieces), almost all zeros.
    big = bytearray(9 * 1024 * 1024 + 1234)
    for k in range(0, len(big), 1 << 20):
        stamp = b"block %d\n" % (k >> 20)
        big[k:k + len(stamp)] = stamp
    write(f"{SRC}/big/big.bin", bytes(big))
    for k in range(MANY):
        write(f"{SRC}/many/{k:04d}", b"%d" % k if k % 3 else b"")
    write(f"{SRC}/names/\u00dcn\u00ef \u20ac.txt", b"utf-8 name\n")
    write(os.fsencode(f"{SRC}/names/") + b"\x81ber \x9c.txt", b"cp437 name\n")
    write(f"{SRC}/misc/a.txt", text(5000, 5))
    write(f"{SRC}/misc/b.txt", text(7000, 6))
    write(f"{SRC}/misc/c.txt", text(9000, 7))

    b = f"{SRC}/basic"
    run(["zip", "-q", "-r", "-X", f"{OUT}/infozip.zip", "text.txt", "random.bin", "empty.txt", "tree"], b)
    record_zip("infozip.zip", b)
    run(["zip", "-q", "-0", "-X", f"{OUT}/stored.zip", "tree/sub/deep.txt", "random.bin"], b)
    record_zip("stored.zip", b)
    run(["zip", "-q", "-X", "-Z", "bzip2", f"{OUT}/bzip2_infozip.zip", "text.txt", "random.bin"], b)
    record_zip("bzip2_infozip.zip", b)
    run(["7zz", "a", "-tzip", "-mm=BZip2", f"{OUT}/bzip2_7zz.zip", "text.txt", "tree"], b)
    record_zip("bzip2_7zz.zip", b)
    run(["7zz", "a", "-tzip", "-mm=Deflate64", "-mx9", f"{OUT}/deflate64.zip", "long64.bin", "text.txt", "random.bin"],
        f"{SRC}/d64")
    record_zip("deflate64.zip", f"{SRC}/d64")
    run(["7zz", "a", "-tzip", "-mm=Deflate", "-mx9", f"{OUT}/deflate_7zz.zip", "long64.bin"], f"{SRC}/d64")
    record_zip("deflate_7zz.zip", f"{SRC}/d64")
    run(["7zz", "a", "-tzip", "-mm=LZMA", f"{OUT}/lzma.zip", "a.txt"], f"{SRC}/misc")
    record_zip("lzma.zip", f"{SRC}/misc")
    run(["7zz", "a", "-tzip", "-mm=PPMd", f"{OUT}/ppmd.zip", "b.txt"], f"{SRC}/misc")
    record_zip("ppmd.zip", f"{SRC}/misc")
    run(["zip", "-q", "-X", "-P", "secret", f"{OUT}/encrypted.zip", "a.txt", "b.txt"], f"{SRC}/misc")
    record_zip("encrypted.zip", f"{SRC}/misc")
    run(["zip", "-q", "-9", "-X", f"{OUT}/big.zip", "big.bin"], f"{SRC}/big")
    record_zip("big.zip", f"{SRC}/big")
    subprocess.run(["zip", "-q", "-X", "-D", f"{OUT}/many.zip", "-@"], cwd=f"{SRC}/many", check=True,
                   input="".join(f"{k:04d}\n" for k in range(MANY)).encode())
    # Its entries are not in the manifest: entry k is named %04d and holds
    # the decimal digits of k, or nothing when k is a multiple of 3.
    run(["7zz", "a", "-tzip", f"{OUT}/names_7zz.zip", "\u00dcn\u00ef \u20ac.txt"], f"{SRC}/names")
    record_zip("names_7zz.zip", f"{SRC}/names")
    # Info-ZIP stores the bytes of the file system's names and no bit 11.
    subprocess.run(["zip", "-q", "-X", f"{OUT}/names_infozip.zip", b"\x81ber \x9c.txt", "\u00dcn\u00ef \u20ac.txt"],
                   cwd=f"{SRC}/names", check=True)
    with zipfile.ZipFile(f"{OUT}/names_infozip.zip") as z:
        for i in z.infolist():
            raw = i.orig_filename.encode("cp437")
            data = open(os.path.join(os.fsencode(f"{SRC}/names"), raw), "rb").read()
            # Valid UTF-8 with a multi-byte sequence is listed as UTF-8, the rest as CP437.
            try:
                listed = raw.decode("utf-8") if any(b >= 0x80 for b in raw) else i.filename
            except UnicodeDecodeError:
                listed = i.filename
            record("names_infozip.zip", listed, i.compress_type, data)
    run(["zip", "-q", "-X", "-fz", f"{OUT}/zip64.zip", "a.txt", "b.txt"], f"{SRC}/misc")
    record_zip("zip64.zip", f"{SRC}/misc")
    # A streamed archive: bit 3 and sizes 0 in the local headers.
    with open(f"{OUT}/streamed.zip", "wb") as f:
        p = subprocess.run(["zip", "-q", "-X", "-", "a.txt"], cwd=f"{SRC}/misc", check=True, stdout=subprocess.PIPE)
        f.write(p.stdout)
    record_zip("streamed.zip", f"{SRC}/misc")
    # A self-extractor: the unzipsfx stub with a ZIP behind it.
    run(["zip", "-q", "-X", f"{WORK}/sfx.zip", "a.txt", "c.txt"], f"{SRC}/misc")
    with open(f"{OUT}/sfx.exe", "wb") as f:
        f.write(open(shutil.which("unzipsfx"), "rb").read() + open(f"{WORK}/sfx.zip", "rb").read())
    run(["zip", "-q", "-A", f"{OUT}/sfx.exe"], OUT)
    for name in ("a.txt", "c.txt"):
        record("sfx.exe", name, 8, open(f"{SRC}/misc/{name}", "rb").read())

    # DCL Implode entries: node-pkware's implode output wrapped as method 10.
    dcl_inputs = [("binary", "small", "text.txt", t[:20000]), ("binary", "medium", "random.bin", rnd[:3000]),
                  ("binary", "large", "long.bin", long64[:45000]), ("ascii", "small", "a.txt", t[:9000]),
                  ("ascii", "medium", "b.txt", t[30000:45000]), ("ascii", "large", "c.txt", t[:30000]),
                  # implode writes nothing at all for empty input: not a stream.
                  ("binary", "large", "empty.bin", b"")]
    entries = []
    for mode, dic, name, data in dcl_inputs:
        ename = f"{mode}-{dic}-{name}"
        # implode exits with status 13 (an unsettled promise) after writing its
        # whole output; the output is checked by a round trip through explode.
        packed = subprocess.run([IMPLODE, "--" + mode, "--" + dic], input=data, stdout=subprocess.PIPE).stdout
        back = subprocess.run([EXPLODE], input=packed, stdout=subprocess.PIPE).stdout
        assert back == data, ename
        entries.append(Entry(ename.encode(), 10, zlib.crc32(data), packed, len(data)))
        record("dcl.zip", ename, 10, data)
    write_zip(f"{OUT}/dcl.zip", entries)

    # Edited real archives.
    misc = read_entries(f"{WORK}/sfx.zip")  # a.txt, c.txt deflated by zip
    orig = {n: open(f"{SRC}/misc/{n}", "rb").read() for n in ("a.txt", "b.txt", "c.txt")}
    write_zip(f"{OUT}/descriptor.zip", misc, descriptor=(0, 1))
    for e in misc:
        record("descriptor.zip", e.name.decode(), e.method, orig[e.name.decode()])
    # Entries with no name, and with the method codes the reader only names.
    odd = [Entry(b"", misc[0].method, misc[0].crc, misc[0].data, misc[0].size)]
    record("odd.zip", "UNKNOWN.001", misc[0].method, orig["a.txt"])
    stored = Entry(b"s.txt", 0, zlib.crc32(b"stored\n"), b"stored\n", 7)
    for m in (1, 6, 96, 97):
        odd.append(Entry(b"m%d.txt" % m, m, stored.crc, stored.data, stored.size))
        record("odd.zip", "m%d.txt" % m, m, stored.data)
    odd.append(stored)
    record("odd.zip", "s.txt", 0, stored.data)
    write_zip(f"{OUT}/odd.zip", odd)
    # A wrong CRC on the second of three entries.
    three = read_entries(f"{OUT}/encrypted.zip")  # only for the layout; rebuilt unencrypted below
    three = [Entry(n.encode(), 0, zlib.crc32(orig[n]), orig[n], len(orig[n])) for n in ("a.txt", "b.txt", "c.txt")]
    three[1].crc ^= 0x00010000
    write_zip(f"{OUT}/crc_mismatch.zip", three)
    for n in ("a.txt", "b.txt", "c.txt"):
        record("crc_mismatch.zip", n, 0, orig[n])
    # One damaged byte in a Deflate stream (the first entry), then an intact one.
    bad = read_entries(f"{WORK}/sfx.zip")
    d = bytearray(bad[0].data)
    d[len(d) // 3] ^= 0x55
    bad[0].data = bytes(d)
    write_zip(f"{OUT}/corrupt_deflate.zip", bad)
    for e in bad:
        record("corrupt_deflate.zip", e.name.decode(), e.method, orig[e.name.decode()])

    ppmd_fixtures()

    with open(f"{OUT}/manifest.tsv", "w", encoding="utf-8") as f:
        f.write("# archive\tentry\tmethod\tsize\tcrc32\tfnv1a64\n")
        for a, n, m, s, c, h in manifest:
            f.write(f"{a}\t{n}\t{m}\t{s}\t{c:08X}\t{h:016X}\n")
    shutil.rmtree(WORK)


if PPMD_ONLY:
    ppmd_only()
else:
    main()
