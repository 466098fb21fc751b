// SPDX-License-Identifier: MIT
// Inverse block filters used by the DRAV and older-container decoders.
#include "formats/legacy_filters.h"

namespace vur::legacy {

// Undoes three encoder filters in place over buf[0..n). Two of them scan for E8 or E9 bytes,
// rewrite the operand that follows and step past it. The third rebuilds each byte from the one d
// places earlier. No state is kept between calls.
void InverseExe(uint8_t* buf, int32_t n) {
    for (int64_t k = 0; k < int64_t{n} - 4;) {
        if (buf[k] != 0xE8 && buf[k] != 0xE9) {
            ++k;
            continue;
        }
        uint8_t* op = buf + k + 1;
        int64_t a = static_cast<int32_t>(op[0] | (op[1] << 8) | (op[2] << 16) | (uint32_t{op[3]} << 24));
        const int64_t next = k + 1;
        // Values outside both converted ranges were left alone by the encoder.
        if (a < 0) {
            // Example: n = 100, k = 9 (next = 10), a = -5. Since -5 + 10 >= 0, a becomes 95.
            if (a + next >= 0) a += n;
        } else if (a < n) {
            // Example: a = 30 at k = 9 becomes 20.
            a -= next;
        }
        const auto u = static_cast<uint32_t>(a);
        op[0] = static_cast<uint8_t>(u);
        op[1] = static_cast<uint8_t>(u >> 8);
        op[2] = static_cast<uint8_t>(u >> 16);
        op[3] = static_cast<uint8_t>(u >> 24);
        // Skipping the opcode and its operand keeps operand bytes from being read as opcodes.
        k += 5;
    }
}

void InverseDelta(uint8_t* buf, int32_t n, int d) {
    // Going upwards uses buf[j - d] already restored. With d = 1, {5, 2} becomes {5, 3}. When n <=
    // d, nothing changes.
    for (int32_t j = d; j < n; ++j) buf[j] = static_cast<uint8_t>(buf[j - d] - buf[j]);
}

void InverseCallJump24(uint8_t* buf, int32_t n) {
    for (int64_t k = 0; k < int64_t{n} - 4;) {
        if (buf[k] != 0xE8 && buf[k] != 0xE9) {
            ++k;
            continue;
        }
        if (buf[k + 4] == 0x00 || buf[k + 4] == 0xFF) {
            // Adding 2^24 keeps the difference non-negative, and only its low 24 bits are stored.
            // Example: at k = 4 with bytes 00 00 10, the value is 16 - 4, so 0C 00 00 is written.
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
