// SPDX-License-Identifier: MIT
// Listing an archive: its rows in archive order, whatever its format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/registry.h"

namespace vur {

class ByteStream;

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

// Opens path read-only, detects it and lists every entry through its
// format's reader. Raises "Cannot open " + path + the system's reason, and
// the readers' messages.
TArchiveListing ListArchive(const std::string& path);

// The list's Name and Path columns of an entry name: the part after the
// last '\', and everything up to it (with the '\'; empty at the top).
void SplitEntryName(const std::string& fullName, std::string& name, std::string& path);
// The list's CRC column: 8 upper-case hex digits, or empty without a CRC.
std::string CrcColumn(const ArchiveEntry& e);
// The same, handing each row to onRow as it is read instead of keeping them
// (the window stores rows its own compact way; onRow may move from the row);
// returns the archive's type.
TArchiveType ListArchive(const std::string& path, const std::function<void(TListRow&)>& onRow);

// The same walk without keeping anything: each entry goes to entry as soon as
// it is read (the record is reused, so copy what must outlive the call), and
// memory does not grow with the number of entries. Returns the archive's
// type; raises like ListArchive, possibly after some entries were handed out.
TArchiveType ForEachEntry(const std::string& path, const std::function<void(const ArchiveEntry&)>& entry);

// MIME types the program opens besides those it can be registered for (the
// archives read through libarchive), for the desktop entry.
const std::vector<std::string>& ReadOnlyMimeTypes();

// Size with digit groups ("1,234,567"; "0" for zero).
std::string FormatGrouped(int64_t value, const std::string& separator = ",");

}  // namespace vur
