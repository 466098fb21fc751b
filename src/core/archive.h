// SPDX-License-Identifier: MIT
// Opening an archive: type detection, reading the next header of any type, listing rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file_header.h"

namespace vur {

class ByteStream;

// Fills ArchiveName, Archive, Type and Remaining from the path's name and the
// stream's first bytes, and leaves the stream at the first entry. A stream
// that cannot be read (a new archive) is VUR2. Raises "The archive is in
// unknown format" when nothing matches.
void DetectArchive(TFileHeader& h, const std::string& path, ByteStream& archive);

// Reads the next entry of h.Type into h; false when there is none.
bool ReadHeader(TFileHeader& h);

// Copies one PAK entry (h.PakOffset, h.Size) through buffer to out (null:
// discard) and returns to the directory position. PAK has no CRC; a copy cut
// short by the end of the file raises "Data error in " + name.
void PakCopy(uint8_t* buffer, size_t bufferSize, TFileHeader& h, ByteStream* out);

// Whether the entries of a type can be tested (VUR2 and ZIP carry CRCs).
bool CanTest(TArchiveType type);
// Human name of an archive type ("VUR2", "ZIP", ...), for messages.
std::string ArchiveTypeName(TArchiveType type);

// One row of the list, in archive order.
struct TListRow {
    std::string Name;     // file-name part, " *" appended when encrypted
    std::string Path;     // folder part with its trailing '\', or empty
    std::string FullName; // the whole entry name (UTF-8, '\')
    int64_t Size = 0;
    int64_t Packed = 0;
    std::string Method;   // the "Method" column
    std::string Crc;      // 8 upper-case hex digits, or empty for types without CRC
};

struct TArchiveListing {
    TArchiveType Type = atVur2;
    std::vector<TListRow> Rows;
};

// Opens path read-only, detects it and lists every entry. Raises
// "Cannot open " + path, and the readers' messages.
TArchiveListing ListArchive(const std::string& path);

// Size with digit groups ("1,234,567"; "0" for zero).
std::string FormatGrouped(int64_t value, const std::string& separator = ",");

}  // namespace vur
