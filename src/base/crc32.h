// SPDX-License-Identifier: MIT
// Reflected CRC-32 of IEEE 802.3 (the one ZIP uses) with an explicit register.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vur {

// The table is kept for callers that step byte by byte; UpdateCrc itself uses
// zlib's slice-by-n crc32, which computes the same register transition.
struct TCrc32 {
    uint32_t Table[256];
    uint32_t Reg;
};

// Builds the table and presets the register to 0xFFFFFFFF.
void InitCrc(TCrc32& crc);

// Folds n bytes into the register (no complement in between).
void UpdateCrc(TCrc32& crc, const void* data, size_t n);

// One table step, as the format defines it.
inline void UpdateCrcByte(TCrc32& crc, uint8_t b) {
    crc.Reg = crc.Table[(crc.Reg ^ b) & 0xFF] ^ (crc.Reg >> 8);
}

// The value stored in archives: the complemented register.
inline uint32_t CrcValue(const TCrc32& crc) { return ~crc.Reg; }

// Convenience: CRC-32 of a whole buffer.
uint32_t Crc32Of(const void* data, size_t n);

}  // namespace vur
