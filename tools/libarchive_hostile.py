#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Writes a tarball whose entries try to reach outside the folder it is extracted to.
import io
import sys
import tarfile

MTIME = 1614834367


def add(tar, name, kind=tarfile.REGTYPE, data=b"", link="", mode=0o644, dev=(0, 0)):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.mtime = MTIME
    info.linkname = link
    info.devmajor, info.devminor = dev
    info.size = len(data) if kind == tarfile.REGTYPE else 0
    tar.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)


with tarfile.open(sys.argv[1], "w", format=tarfile.GNU_FORMAT) as tar:
    add(tar, "hello.txt", data=b"Hello, world\n")
    add(tar, "/tmp/vur-hostile-i16/abs.txt", data=b"absolute\n")
    add(tar, "../escape.txt", data=b"up\n")
    add(tar, "a/../../escape2.txt", data=b"up2\n")
    add(tar, "up", tarfile.SYMTYPE, link="../..")
    add(tar, "up/escape3.txt", data=b"through a link\n")
    add(tar, "abslink", tarfile.SYMTYPE, link="/tmp")
    add(tar, "abslink/vur-hostile-i16.txt", data=b"through an absolute link\n")
    add(tar, "sneaky", tarfile.SYMTYPE, link="ok_link/../..")
    add(tar, "ok_link", tarfile.SYMTYPE, link="hello.txt")
    add(tar, "sub/parent_link", tarfile.SYMTYPE, link="../hello.txt")
    add(tar, "dir_link", tarfile.SYMTYPE, link="sub")
    add(tar, "dir_link/through.txt", data=b"through an inside link\n")
    add(tar, "hl_out", tarfile.LNKTYPE, link="../outside.txt")
    add(tar, "hl_abs", tarfile.LNKTYPE, link="/etc/passwd")
    add(tar, "hl_missing", tarfile.LNKTYPE, link="never_extracted.txt")
    add(tar, "hl_ok", tarfile.LNKTYPE, link="hello.txt")
    add(tar, "dev_null", tarfile.CHRTYPE, dev=(1, 3))
    add(tar, "dev_block", tarfile.BLKTYPE, dev=(8, 0))
    add(tar, "fifo", tarfile.FIFOTYPE)
    add(tar, "setuid.sh", data=b"#!/bin/sh\n", mode=0o6755)
    add(tar, "sticky", tarfile.DIRTYPE, mode=0o1777)
