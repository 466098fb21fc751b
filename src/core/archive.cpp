// SPDX-License-Identifier: MIT
// Archive type detection, the header readers of the small formats, and listing.
#include "core/archive.h"

#include <cstdio>
#include <cstring>

#include "base/codepage.h"
#include "base/error.h"
#include "base/stream.h"
#include "core/container.h"
#include "formats/zip.h"

namespace vur {
namespace {

bool ReadU32(ByteStream& s, uint32_t& v) {
    uint8_t b[4];
    if (s.Read(b, 4) != 4) return false;
    v = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
        (static_cast<uint32_t>(b[3]) << 24);
    return true;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Entry name of a single-file type: the archive's name without its last extension.
std::string SingleFileName(const std::string& archiveName) {
    const auto dot = archiveName.rfind('.');
    std::string n = dot == std::string::npos ? archiveName : archiveName.substr(0, dot);
    return n.empty() ? "UNKNOWN.001" : n;
}

// Reads a zero-terminated name of at most 2048 bytes; false when the file ends.
bool ReadZName(ByteStream& s, std::string& name) {
    std::string raw;
    for (int i = 0; i < 2048; ++i) {
        const int c = s.ReadByte();
        if (c < 0) return false;
        if (c == 0) break;
        raw += static_cast<char>(c);
    }
    name = AnsiCodePage().ToUtf8(raw);
    return true;
}

}  // namespace

void DetectArchive(TFileHeader& h, const std::string& path, ByteStream& archive) {
    const auto slash = path.rfind('/');
    h.ArchiveName = slash == std::string::npos ? path : path.substr(slash + 1);
    h.Archive = &archive;
    h.Encrypted = false;
    h.Remaining = 0;
    if (!archive.CanRead()) {
        h.Type = atVur2;
        return;
    }
    const std::string name = LowerAscii(h.ArchiveName);
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".drav") == 0) {
        h.Type = atDrav;
        h.Remaining = 1;
        return;
    }
    archive.Seek(0);
    if (archive.ReadByte() == 0xBA) {
        h.Type = atFeno;
        h.Remaining = 1;
        return;
    }
    archive.Seek(0);
    uint8_t sig[4];
    if (archive.Read(sig, 4) < 4) {
        h.Type = atVur2;  // 0 to 3 bytes: an empty archive
        archive.Seek(0);
        return;
    }
    if (std::memcmp(sig, "PK\3\4", 4) == 0) {
        h.Type = atZip;
        archive.Seek(0);
        return;
    }
    if (std::memcmp(sig, "VUR2", 4) == 0) {
        h.Type = atVur2;
        archive.Seek(0);
        return;
    }
    if (std::memcmp(sig, "PACK", 4) == 0) {
        h.Type = atPak;
        uint32_t offset = 0, length = 0;
        ReadU32(archive, offset);
        ReadU32(archive, length);
        h.Remaining = static_cast<int32_t>(length / 64);
        archive.Seek(offset);
        return;
    }
    if (std::memcmp(sig, "\1VUR", 4) == 0) {
        h.Type = atKirbel;
        h.Remaining = 1;
        return;
    }
    if (std::memcmp(sig, "\2VUR", 4) == 0) {
        h.Type = atVurOld;
        archive.Seek(0);
        return;
    }
    // A program stub (self-extracting file) may stand before the archive.
    uint32_t last = static_cast<uint32_t>(sig[0]) << 24 | static_cast<uint32_t>(sig[1]) << 16 |
                    static_cast<uint32_t>(sig[2]) << 8 | sig[3];
    constexpr uint32_t kZip = 0x504B0304u, kVur2 = 0x56555232u;
    for (;;) {
        const int c = archive.ReadByte();
        if (c < 0) throw VurError("The archive is in unknown format");
        last = (last << 8) | static_cast<uint32_t>(c);
        if (last == kZip || last == kVur2) {
            h.Type = last == kZip ? atZip : atVur2;
            archive.Seek(archive.Tell() - 4);
            return;
        }
    }
}

bool ReadHeader(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    switch (h.Type) {
        case atVur2:
            return ReadVur2Header(h);
        case atFeno:
        case atDrav: {
            if (h.Remaining == 0) return false;
            --h.Remaining;
            uint8_t b[8] = {};
            const size_t width = h.Type == atFeno ? 8 : 4;
            if (s.Read(b, width) != width) throw VurError("Size error");
            int64_t size = 0;
            if (width == 8) {
                uint64_t u = 0;
                for (int i = 7; i >= 0; --i) u = (u << 8) | b[i];
                size = static_cast<int64_t>(u);
            } else {
                size = static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
            }
            if (size < 0) throw VurError("Size error");
            h.Size = size;
            h.PackedSize = s.Size();
            h.Name = SingleFileName(h.ArchiveName);
            h.Crc = 0;
            h.Method = 0;
            return true;
        }
        case atVurOld: {
            uint8_t sig[4];
            if (s.Read(sig, 4) != 4 || std::memcmp(sig, "\2VUR", 4) != 0) return false;
            const int param = s.ReadByte();
            uint32_t size = 0, packed = 0;
            if (param < 0 || !ReadZName(s, h.Name) || !ReadU32(s, size) || !ReadU32(s, packed)) return false;
            h.Param = param;
            h.Size = size;
            h.PackedSize = packed;
            h.Crc = 0;
            h.Method = 0;
            return true;
        }
        case atKirbel: {
            if (h.Remaining == 0) return false;
            --h.Remaining;
            const int method = s.ReadByte();
            const int param = s.ReadByte();
            const int n = s.ReadByte();
            if (method < 0 || param < 0 || n < 0) return false;
            std::string raw(static_cast<size_t>(n), '\0');
            uint32_t size = 0, crc = 0;
            if (s.Read(raw.data(), raw.size()) != raw.size() || !ReadU32(s, size) || !ReadU32(s, crc)) return false;
            h.Method = method;
            h.Param = param;
            h.Name = AnsiCodePage().ToUtf8(raw);
            h.Size = size;
            h.Crc = crc;
            h.PackedSize = s.Size();
            return true;
        }
        case atZip:
            return ReadZipHeader(h);
        case atPak: {
            if (h.Remaining == 0) return false;
            --h.Remaining;
            char raw[56];
            uint32_t offset = 0, size = 0;
            if (s.Read(raw, 56) != 56 || !ReadU32(s, offset) || !ReadU32(s, size)) return false;
            std::string name(raw, strnlen(raw, 56));
            for (char& c : name)
                if (c == '/') c = '\\';
            h.Name = AnsiCodePage().ToUtf8(name);
            h.PakOffset = offset;
            h.Size = size;
            h.PackedSize = size;
            h.Crc = 0;
            h.Method = 0;
            return true;
        }
    }
    return false;
}

void PakCopy(uint8_t* buffer, size_t bufferSize, TFileHeader& h, ByteStream* out) {
    ByteStream& s = *h.Archive;
    const int64_t back = s.Tell();
    s.Seek(h.PakOffset);
    int64_t left = h.Size;
    while (left > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(bufferSize)));
        if (s.Read(buffer, n) != n) throw VurError("Data error in " + h.Name);
        if (out) out->Write(buffer, n);
        left -= static_cast<int64_t>(n);
    }
    s.Seek(back);
}

bool CanTest(TArchiveType type) { return type == atVur2 || type == atZip; }

std::string ArchiveTypeName(TArchiveType type) {
    switch (type) {
        case atVur2: return "VUR2";
        case atFeno: return "FENO";
        case atDrav: return "DRAV";
        case atVurOld: return "VUR";
        case atKirbel: return "KIRBEL";
        case atZip: return "ZIP";
        case atPak: return "PAK";
    }
    return "unknown";
}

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

TArchiveListing ListArchive(const std::string& path) {
    auto stream = FileStream::Open(path, OpenMode::Read);
    if (!stream) throw VurError("Cannot open " + path);
    TFileHeader h;
    DetectArchive(h, path, *stream);
    TArchiveListing listing;
    listing.Type = h.Type;
    while (ReadHeader(h)) {
        TListRow row;
        row.FullName = h.Name;
        const auto bs = h.Name.rfind('\\');
        row.Name = bs == std::string::npos ? h.Name : h.Name.substr(bs + 1);
        row.Path = bs == std::string::npos ? std::string() : h.Name.substr(0, bs + 1);
        if (h.Encrypted) row.Name += " *";
        row.Size = h.Size;
        row.Packed = h.PackedSize;
        switch (h.Type) {
            case atVur2: row.Method = MethodName(h.Method); break;
            case atFeno: row.Method = "FENO"; break;
            case atDrav: row.Method = "DRAV"; break;
            case atVurOld: row.Method = "VUR"; break;
            case atKirbel: row.Method = "KIRBEL *"; break;
            case atZip: row.Method = ZipMethodName(h.Method); break;
            case atPak: row.Method = "Store"; break;
        }
        if (h.Type == atVur2 || h.Type == atKirbel || h.Type == atZip) {
            char hex[9];
            std::snprintf(hex, sizeof hex, "%08X", h.Crc);
            row.Crc = hex;
        }
        listing.Rows.push_back(std::move(row));
        if (h.Type == atVur2 || h.Type == atVurOld || h.Type == atZip) SkipData(h);
    }
    return listing;
}

}  // namespace vur
