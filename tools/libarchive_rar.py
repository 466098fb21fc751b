#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes a small RAR 4 archive with stored members (method 0x30); Debian has no
# RAR writer, so the blocks are laid out here after the RAR 4 block layout.
import struct
import sys
import zlib


def block(kind, flags, body):
    head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head


def dos_time(year, month, day, hour, minute, second):
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second // 2)


def member(name, data, mode, when):
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 3, zlib.crc32(data), dos_time(*when), 29, 0x30,
                       len(name), 0o100000 | mode)
    return block(0x74, 0x8000, body + name) + data


with open(sys.argv[1], "wb") as f:
    f.write(b"Rar!\x1a\x07\x00")
    f.write(block(0x73, 0, b"\0" * 6))
    f.write(member(b"hello.txt", b"Hello, world\n", 0o644, (2021, 3, 4, 5, 6, 8)))
    f.write(member(b"bin/run.sh", b"#!/bin/sh\necho run\n", 0o755, (2020, 9, 13, 12, 26, 40)))
    f.write(block(0x7B, 0x4000, b""))
