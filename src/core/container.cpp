// SPDX-License-Identifier: MIT
// VUR2 entry headers: writing with placeholders, patching, reading, method names.
#include "core/container.h"

#include <cstring>

#include "base/codepage.h"
#include "base/error.h"
#include "base/stream.h"

namespace vur {
namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }

constexpr int64_t kLongForm = 0xFFFFFFFFLL;

// Reads exactly n bytes of a header; a header cut by the end of the file is broken.
void ReadHeaderBytes(ByteStream& s, uint8_t* dst, size_t n) {
    if (s.Read(dst, n) != n) throw VurError("Archive header broken");
}

}  // namespace

void WriteHeader(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    const auto ansi = AnsiCodePage().FromUtf8(h.Name);
    if (!ansi || ansi->size() > kMaxNameBytes || ansi->find('\0') != std::string::npos)
        throw VurError("Cannot store the name " + h.Name);
    h.HeaderPos = s.Tell();
    uint8_t buf[4 + 1 + 2048 + 4 + 16 + 4];
    size_t n = 0;
    std::memcpy(buf, "VUR2", 4);
    n = 4;
    buf[n++] = static_cast<uint8_t>(h.Method);
    std::memcpy(buf + n, ansi->data(), ansi->size());
    n += ansi->size();
    buf[n++] = 0;
    if (h.Size >= kLongForm) {
        Put32(buf + n, 0xFFFFFFFFu);
        Put64(buf + n + 4, static_cast<uint64_t>(h.Size));
        Put64(buf + n + 12, 0);
        n += 20;
    } else {
        Put32(buf + n, static_cast<uint32_t>(h.Size));
        Put32(buf + n + 4, 0);
        n += 8;
    }
    Put32(buf + n, 0);
    n += 4;
    s.Write(buf, n);
    h.DataPos = s.Tell();
}

void PatchHeader(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    const int64_t end = s.Tell();
    h.PackedSize = end - h.DataPos;
    uint8_t buf[12];
    if (h.Size >= kLongForm) {
        s.Seek(h.DataPos - 12);
        Put64(buf, static_cast<uint64_t>(h.PackedSize));
        Put32(buf + 8, h.Crc);
        s.Write(buf, 12);
    } else {
        s.Seek(h.DataPos - 8);
        Put32(buf, static_cast<uint32_t>(h.PackedSize));
        Put32(buf + 4, h.Crc);
        s.Write(buf, 8);
    }
    s.Seek(end);
}

bool ReadVur2Header(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    uint8_t sig[4];
    if (s.Read(sig, 4) < 4) return false;  // 0 to 3 stray bytes end the archive
    if (std::memcmp(sig, "VUR2", 4) != 0) throw VurError("Archive header broken");
    const int m = s.ReadByte();
    if (m < 0) throw VurError("Archive header broken");
    h.Method = m;
    std::string raw;
    for (int i = 0; i < 2048; ++i) {
        const int c = s.ReadByte();
        if (c < 0) throw VurError("Archive header broken");
        if (c == 0) break;
        raw += static_cast<char>(c);
    }
    h.Name = AnsiCodePage().ToUtf8(raw);
    uint8_t b[16];
    ReadHeaderBytes(s, b, 4);
    const uint32_t size32 = Get32(b);
    if (size32 == 0xFFFFFFFFu) {
        ReadHeaderBytes(s, b, 16);
        h.Size = static_cast<int64_t>(Get64(b));
        h.PackedSize = static_cast<int64_t>(Get64(b + 8));
    } else {
        ReadHeaderBytes(s, b, 4);
        h.Size = size32;
        h.PackedSize = Get32(b);
    }
    ReadHeaderBytes(s, b, 4);
    h.Crc = Get32(b);
    // Sizes beyond the 63-bit range cannot be positions; such a header is broken.
    if (h.Size < 0 || h.PackedSize < 0) throw VurError("Archive header broken");
    h.Encrypted = false;
    return true;
}

void SkipData(TFileHeader& h) { h.Archive->Skip(h.PackedSize); }

std::string MethodName(int method) {
    static const char* const kNames[] = {
        "Store",        "FENO",         "PPMd",         "Exe PPMd",      "Delta:3 PPMd",  "Delta:4 PPMd",
        "Delta:1 PPMd", "Delta:2 PPMd", "Pic PPMd",     "Unknown",       "BZip2",         "Exe BZip2",
        "Delta:3 BZip2", "Delta:4 BZip2", "Delta:1 BZip2", "Delta:2 BZip2", "Pic BZip2",
    };
    if (method < 0 || method > 16) return "Unknown";
    return kNames[method];
}

}  // namespace vur
