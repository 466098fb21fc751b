// SPDX-License-Identifier: MIT
// The archives read through libarchive: tar and its compressors, 7z, RAR, cpio, ISO 9660, CAB, LHA, XAR, ar, single compressed files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/reader.h"

namespace vur {

class ByteStream;

// The families libarchive reads for us, each recognised by bytes at a fixed
// place near the start of the file.
enum class LibarchiveFormat {
    None,
    Gzip, Bzip2, Xz, Lzma, Lzip, Zstd, Lz4, Compress,  // a compressed stream: tar inside, or one file
    Tar, SevenZip, Rar, Cpio, Iso9660, Cab, Lha, Xar, Ar,
};

// How many bytes from the start of a file LibarchiveSignature may look at
// (the ISO 9660 volume descriptor ends there).
constexpr size_t kLibarchiveHeadBytes = 32774;

// Recognises head (the first n bytes of a file, fewer when the file is
// shorter) by its signature: compressor magic numbers, "ustar" or a valid
// header checksum for tar, "CD001" at 32769, "7z" BC AF 27 1C, "Rar!", cpio's
// magic numbers, "MSCF", "xar!", "!<arch>", LHA's method id at 2.
LibarchiveFormat LibarchiveSignature(const uint8_t* head, size_t n);

// Reads head bytes of s from its start and recognises them; leaves s at 0.
LibarchiveFormat SniffLibarchive(ByteStream& s);

// Display name of a family ("tar", "7z", "gzip", ...).
const char* LibarchiveFormatName(LibarchiveFormat format);

// Opens the archive in s (positioned anywhere; it is read from 0) through
// libarchive's callbacks, so its data is pulled through s in pieces (the
// stream's observer sees every compressed byte read). archiveName is the
// file's name; a single compressed file is listed as one entry named after
// it without the compressor's extension ("notes.txt.gz" -> "notes.txt").
// format is what LibarchiveSignature found. Raises VurError (the library's
// reason and the archive's name) when the archive cannot be opened.
// The stream must outlive the reader.
std::unique_ptr<ArchiveReader> OpenLibarchiveReader(ByteStream& s, const std::string& archiveName,
                                                    LibarchiveFormat format, ReaderCallbacks callbacks = {});

// The MIME types of the files these formats come in, as the desktop's
// shared MIME database names them (a compressed tar has a type of its own).
const std::vector<std::string>& LibarchiveMimeTypes();

// The entry name of a single compressed file: archiveName without its folder
// and its compressor's extension (".gz", ".tgz" -> ".tar", ...), or
// "UNKNOWN.001" when nothing is left.
std::string SingleFileEntryName(const std::string& archiveName);

}  // namespace vur
