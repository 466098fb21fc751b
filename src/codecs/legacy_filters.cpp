// SPDX-License-Identifier: MIT
// The older container's own inverse filter: 24-bit call/jump addresses.
#include "codecs/legacy_filters.h"

namespace vur::legacy {

// Scans for E8/E9 bytes up to n-5, so the tested byte k+4 stays inside buf; an n of 4 or less does
// nothing. Where byte k+4 is 00 or FF, the big-endian value of bytes k+1..k+3 minus k, modulo
// 2^24, is stored back little-endian (at k=16, 00 00 20 becomes 10 00 00). After any E8/E9 the
// scan resumes five bytes on.
void InverseCallJump24(uint8_t* buf, int32_t n) {
    for (int64_t k = 0; k < int64_t{n} - 4;) {
        if (buf[k] != 0xE8 && buf[k] != 0xE9) {
            ++k;
            continue;
        }
        if (buf[k + 4] == 0x00 || buf[k + 4] == 0xFF) {
            const uint32_t x = (uint32_t{buf[k + 1]} << 16 | uint32_t{buf[k + 2]} << 8 | buf[k + 3]) -
                               static_cast<uint32_t>(k) + 16777216u;
            buf[k + 1] = static_cast<uint8_t>(x);
            buf[k + 2] = static_cast<uint8_t>(x >> 8);
            buf[k + 3] = static_cast<uint8_t>(x >> 16);
        }
        k += 5;
    }
}

}  // namespace vur::legacy
