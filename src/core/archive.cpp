// SPDX-License-Identifier: MIT
// Listing: the rows of any archive, read through its format's reader.
#include "core/archive.h"

#include <cerrno>
#include <cstdio>

#include "base/error.h"
#include "base/stream.h"
#include "formats/libarchive_reader.h"

namespace vur {

// Puts the separator before each digit whose count of following digits is a multiple of three: for
// 1234567, n is 7 and i = 1 and i = 4 leave 6 and 3 digits, giving "1,234,567". A negative value
// has its magnitude grouped and "-" put in front.
std::string FormatGrouped(int64_t value, const std::string& separator) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out += digits[static_cast<size_t>(i)];
    }
    return value < 0 ? "-" + out : out;
}

const std::vector<std::string>& ReadOnlyMimeTypes() { return LibarchiveMimeTypes(); }

TArchiveType ForEachEntry(const std::string& path, const std::function<void(const ArchiveEntry&)>& entry) {
    auto stream = FileStream::Open(path, OpenMode::Read);
    if (!stream) {
        const int err = errno;
        throw VurError(WithReason("Cannot open " + path, err));
    }
    OpenedArchive archive = OpenArchive(path, *stream, ReaderCallbacks(), true);
    ArchiveEntry e;
    // The entry record e is filled again on each pass, so the callback sees a reused object.
    while (archive.Reader->NextEntry(e)) {
        // Folder and link entries are not rows.
        if (e.Kind == EntryKind::File) entry(e);
        // Every entry's data is skipped, folders and links included, so the reader stands at the
        // next header whether or not a row was made.
        archive.Reader->SkipData();
    }
    return archive.Format->Type;
}

void SplitEntryName(const std::string& fullName, std::string& name, std::string& path) {
    const auto bs = fullName.rfind('\\');
    // For "a\b\c.txt", bs is 3, so name is "c.txt" and path "a\b\"; without a '\' the whole name
    // is kept and path is empty.
    name.assign(fullName, bs == std::string::npos ? 0 : bs + 1);
    path.assign(fullName, 0, bs == std::string::npos ? 0 : bs + 1);
}

std::string CrcColumn(const ArchiveEntry& e) {
    if (!e.HasCrc) return {};
    char hex[9];
    // Nine bytes hold the eight hex digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, "%08X", e.Crc);
    return hex;
}

TArchiveType ListArchive(const std::string& path, const std::function<void(TListRow&)>& onRow) {
    // One row serves every entry; each field is assigned again on each call, so anything onRow
    // moved out is overwritten before the next row.
    TListRow row;
    return ForEachEntry(path, [&](const ArchiveEntry& e) {
        SplitEntryName(e.Name, row.Name, row.Path);
        if (e.Encrypted) row.Name += " *";
        row.FullName = e.Name;
        row.Size = e.Size;
        row.Packed = e.PackedSize;
        row.Method = e.Method;
        row.Crc = CrcColumn(e);
        onRow(row);
    });
}

TArchiveListing ListArchive(const std::string& path) {
    TArchiveListing listing;
    // Each row is moved into the listing, which the callback contract allows.
    listing.Type = ListArchive(path, [&](TListRow& row) { listing.Rows.push_back(std::move(row)); });
    return listing;
}

}  // namespace vur
