// SPDX-License-Identifier: MIT
// Input and output callbacks shared by the fuzz targets of the callback-driven ZIP decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzzio {

inline unsigned char gSink;

// Hands the decoder the input in pieces of Piece bytes, each a fresh copy so
// that a read past the piece trips the sanitizer.
struct TInput {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
    size_t Piece;
    uint8_t Copy[4096];
};

inline unsigned In(void* d, unsigned char** p) {
    auto& in = *static_cast<TInput*>(d);
    const size_t n = in.Size - in.Pos < in.Piece ? in.Size - in.Pos : in.Piece;
    std::memcpy(in.Copy, in.Data + in.Pos, n);
    in.Pos += n;
    *p = in.Copy;
    return static_cast<unsigned>(n);
}

// Touches every output run for the sanitizer; stops runaway outputs (long
// matches from a few bits) after 16 MiB.
inline int Out(void* d, unsigned char* p, unsigned n) {
    auto& total = *static_cast<size_t*>(d);
    for (unsigned i = 0; i < n; i += 4096) gSink ^= p[i];
    if (n > 0) gSink ^= p[n - 1];
    total += n;
    return total > (16u << 20);
}

}  // namespace fuzzio
