// SPDX-License-Identifier: MIT
// The older container's own inverse filter: 24-bit call/jump addresses.
#pragma once

#include <cstdint>

namespace vur::legacy {

// Inverse of the older container's 24-bit call/jump filter: an E8/E9 whose
// fourth following byte is 00 or FF carries a big-endian absolute address in
// the three bytes after it, turned back into a little-endian displacement.
void InverseCallJump24(uint8_t* buf, int32_t n);

}  // namespace vur::legacy
