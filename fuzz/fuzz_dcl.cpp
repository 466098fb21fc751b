// SPDX-License-Identifier: MIT
// Fuzz target: DCL Implode decoding of arbitrary bytes, fed in small pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/dcl.h"

namespace {

unsigned char gSink;

struct TInput {
    const uint8_t* Data;
    size_t Size;
    size_t Pos;
    size_t Piece;
    uint8_t Copy[4096];
};

unsigned In(void* d, unsigned char** p) {
    auto& in = *static_cast<TInput*>(d);
    const size_t n = in.Size - in.Pos < in.Piece ? in.Size - in.Pos : in.Piece;
    std::memcpy(in.Copy, in.Data + in.Pos, n);
    in.Pos += n;
    *p = in.Copy;
    return static_cast<unsigned>(n);
}

int Out(void* d, unsigned char* p, unsigned n) {
    auto& total = *static_cast<size_t*>(d);
    if (n > 0) gSink ^= p[0] ^ p[n - 1];  // touches the run for the sanitizer
    total += n;
    return total > (16u << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TInput in{data + 1, size - 1, 0, static_cast<size_t>(data[0] % 16 == 0 ? 4096 : data[0] % 16), {}};
    size_t total = 0;
    vur::DclDecode(In, &in, Out, &total);
    return 0;
}
