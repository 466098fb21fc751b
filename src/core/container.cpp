// SPDX-License-Identifier: MIT
// VUR2 entry headers: writing with placeholders, patching, reading, method names.
#include "core/container.h"

#include <cstring>

#include "base/codepage.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"

namespace vur {
namespace {

constexpr int64_t kLongForm = 0xFFFFFFFFLL;


}  // namespace

void WriteHeader(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    const auto ansi = AnsiCodePage().FromUtf8(h.Name);
    if (!ansi || ansi->size() > kMaxNameBytes || ansi->find('\0') != std::string::npos)
        throw VurError("Cannot store the name " + h.Name);
    h.HeaderPos = s.Tell();
    // The buffer holds the largest header: 4 bytes of magic, 1 of method, 2048 for a 2047-byte
    // name and its zero, 20 for the long-form sizes and 4 for the CRC.
    uint8_t buf[4 + 1 + 2048 + 4 + 16 + 4];
    size_t n = 0;
    std::memcpy(buf, "VUR2", 4);
    n = 4;
    buf[n++] = static_cast<uint8_t>(h.Method);
    std::memcpy(buf + n, ansi->data(), ansi->size());
    n += ansi->size();
    buf[n++] = 0;
    // Short form: 32-bit size and packed size (8 bytes). Long form: the 32-bit marker, then 64-bit
    // size and packed size (20 bytes). The packed size and the CRC are written as zero here and
    // filled in by PatchHeader.
    if (h.Size >= kLongForm) {
        StoreLE32(buf + n, 0xFFFFFFFFu);
        StoreLE64(buf + n + 4, static_cast<uint64_t>(h.Size));
        StoreLE64(buf + n + 12, 0);
        n += 20;
    } else {
        StoreLE32(buf + n, static_cast<uint32_t>(h.Size));
        StoreLE32(buf + n + 4, 0);
        n += 8;
    }
    StoreLE32(buf + n, 0);
    n += 4;
    s.Write(buf, n);
    h.DataPos = s.Tell();
}

// Must run with the same h.Size as WriteHeader so that it picks the same form. The packed size and
// the CRC are the last 12 (long) or 8 (short) bytes before DataPos.
void PatchHeader(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    const int64_t end = s.Tell();
    // Measured from the current position, so call this right after the entry's last data byte.
    h.PackedSize = end - h.DataPos;
    uint8_t buf[12];
    if (h.Size >= kLongForm) {
        s.Seek(h.DataPos - 12);
        StoreLE64(buf, static_cast<uint64_t>(h.PackedSize));
        StoreLE32(buf + 8, h.Crc);
        s.Write(buf, 12);
    } else {
        s.Seek(h.DataPos - 8);
        StoreLE32(buf, static_cast<uint32_t>(h.PackedSize));
        StoreLE32(buf + 4, h.Crc);
        s.Write(buf, 8);
    }
    s.Seek(end);
}

}  // namespace vur
