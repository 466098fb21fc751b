// SPDX-License-Identifier: MIT
// CRC-32 table construction and block update.
#include "base/crc32.h"

#include <zlib.h>

namespace vur {

void InitCrc(TCrc32& crc) {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : (r >> 1);
        crc.Table[i] = r;
    }
    crc.Reg = 0xFFFFFFFFu;
}

void UpdateCrc(TCrc32& crc, const void* data, size_t n) {
    // zlib's crc32 takes and returns the complemented register.
    const auto* p = static_cast<const Bytef*>(data);
    uLong c = ~crc.Reg & 0xFFFFFFFFu;
    while (n > 0) {
        const uInt chunk = n > 0x40000000u ? 0x40000000u : static_cast<uInt>(n);
        c = crc32(c, p, chunk);
        p += chunk;
        n -= chunk;
    }
    crc.Reg = ~static_cast<uint32_t>(c);
}

uint32_t Crc32Of(const void* data, size_t n) {
    TCrc32 c;
    InitCrc(c);
    UpdateCrc(c, data, n);
    return CrcValue(c);
}

}  // namespace vur
