#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes a small LHA archive with level 0 headers and stored (-lh0-) members;
# Debian has no LHA writer, so the bytes are laid out here and checked with lhasa.
import struct
import sys


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def dos_time(year, month, day, hour, minute, second):
    return (hour << 11 | minute << 5 | second // 2), ((year - 1980) << 9 | month << 5 | day)


def member(name, data, when):
    t, d = dos_time(*when)
    rest = b"-lh0-" + struct.pack("<IIHHBB", len(data), len(data), t, d, 0x20, 0)
    rest += bytes([len(name)]) + name + struct.pack("<H", crc16(data))
    header = bytes([len(rest), sum(rest) & 0xFF]) + rest
    return header + data


with open(sys.argv[1], "wb") as f:
    f.write(member(b"hello.txt", b"Hello, world\n", (2021, 3, 4, 5, 6, 8)))
    f.write(member(b"docs\\note.txt", b"deep\n", (2021, 3, 4, 5, 6, 8)))
    f.write(b"\0")
