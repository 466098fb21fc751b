// SPDX-License-Identifier: MIT
// TFileHeader: the header of the entry read or written last, with the reading state of its archive.
#pragma once

#include <cstdint>
#include <string>

#include "formats/archive_type.h"

namespace vur {

class ByteStream;

// Every archive type is read through this record. Names are held as UTF-8
// with '\' between folders, whatever code page the archive stores them in;
// the readers convert on the way in and the VUR2 writer on the way out.
struct TFileHeader {
    std::string ArchiveName;      // the archive's file name without folder (UTF-8)
    ByteStream* Archive = nullptr;  // not owned
    int32_t Remaining = 0;        // entries still to list, for types with a known count
    int64_t HeaderPos = 0;        // writing: position of the entry's signature
    int64_t DataPos = 0;          // writing: position of the entry's first data byte
    TArchiveType Type = atVur2;
    std::string Name;             // entry name, UTF-8, '\' separators
    int64_t Size = 0;             // uncompressed size
    int64_t PackedSize = 0;       // stored size
    uint32_t Crc = 0;             // CRC-32 of the uncompressed bytes
    int32_t Param = 0;            // parameter byte of older-container and KIRBEL headers
    int32_t Method = 0;           // VUR2 method code, or ZIP method number
    bool Encrypted = false;       // ZIP: the entry is encrypted
    uint32_t Flags = 0;           // ZIP: general-purpose flags of the local header
};

}  // namespace vur
