// SPDX-License-Identifier: MIT
// Inverse block filters used by the DRAV and older-container decoders.
#pragma once

#include <cstdint>

namespace vur::legacy {

// Inverse Exe transform over buf[0..n): absolute x86 call/jump targets
// (E8/E9 with a 32-bit operand) back to relative ones. Opcodes before n - 4.
void InverseExe(uint8_t* buf, int32_t n);

// Inverse Delta with distance d (1..4): buf[j] := buf[j - d] - buf[j] upwards.
void InverseDelta(uint8_t* buf, int32_t n, int d);

// Inverse of the older container's 24-bit call/jump filter: an E8/E9 whose
// fourth following byte is 00 or FF carries a big-endian absolute address in
// the three bytes after it, turned back into a little-endian displacement.
void InverseCallJump24(uint8_t* buf, int32_t n);

}  // namespace vur::legacy
