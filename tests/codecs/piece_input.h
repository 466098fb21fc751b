// SPDX-License-Identifier: MIT
// An input callback for the stream decoders that hands out a buffer in pieces of a chosen size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vur::test {

// The whole input, and how much each call of PieceIn may hand out.
struct TPieceInput {
    const std::vector<uint8_t>* Data;
    size_t Piece;
    size_t Pos = 0;
};

// Gives the next piece of a TPieceInput; 0 once it is used up.
inline unsigned PieceIn(void* d, unsigned char** p) {
    auto& in = *static_cast<TPieceInput*>(d);
    const size_t n = std::min(in.Piece, in.Data->size() - in.Pos);
    *p = const_cast<unsigned char*>(in.Data->data() + in.Pos);
    in.Pos += n;
    return static_cast<unsigned>(n);
}

}  // namespace vur::test
