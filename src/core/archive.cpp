// SPDX-License-Identifier: MIT
// Listing: the rows of any archive, read through its format's reader.
#include "core/archive.h"

#include <cstdio>

#include "base/error.h"
#include "base/stream.h"
#include "formats/libarchive_reader.h"

namespace vur {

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

TArchiveListing ListArchive(const std::string& path) {
    auto stream = FileStream::Open(path, OpenMode::Read);
    if (!stream) throw VurError("Cannot open " + path);
    OpenedArchive archive = OpenArchive(path, *stream, ReaderCallbacks(), true);
    TArchiveListing listing;
    listing.Type = archive.Format->Type;
    ArchiveEntry e;
    while (archive.Reader->NextEntry(e)) {
        // Folders, links and specials are not rows (the extractor makes them).
        if (e.Kind != EntryKind::File) {
            archive.Reader->SkipData();
            continue;
        }
        TListRow row;
        const auto bs = e.Name.rfind('\\');
        row.Name = bs == std::string::npos ? e.Name : e.Name.substr(bs + 1);
        row.Path = bs == std::string::npos ? std::string() : e.Name.substr(0, bs + 1);
        if (e.Encrypted) row.Name += " *";
        row.FullName = std::move(e.Name);
        row.Size = e.Size;
        row.Packed = e.PackedSize;
        row.Method = std::move(e.Method);
        if (e.HasCrc) {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", e.Crc);
            row.Crc = hex;
        }
        listing.Rows.push_back(std::move(row));
        archive.Reader->SkipData();
    }
    return listing;
}

}  // namespace vur
