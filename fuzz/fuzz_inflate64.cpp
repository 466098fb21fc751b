// SPDX-License-Identifier: MIT
// Fuzz target: Deflate64 decoding of arbitrary bytes, fed in small pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/inflate64.h"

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
    // A copy, so that a read past the piece trips the sanitizer.
    std::memcpy(in.Copy, in.Data + in.Pos, n);
    in.Pos += n;
    *p = in.Copy;
    return static_cast<unsigned>(n);
}

// Stops runaway outputs (long matches from a few bits) after 16 MiB.
int Out(void* d, unsigned char* p, unsigned n) {
    auto& total = *static_cast<size_t*>(d);
    for (unsigned i = 0; i < n; i += 4096) gSink ^= p[i];  // touches the run for the sanitizer
    if (n > 0) gSink ^= p[n - 1];
    total += n;
    return total > (16u << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static unsigned char window[65536];
    z_stream s{};
    if (vur::Inflate64Init(&s, window, "1.2.3", sizeof(z_stream)) != 0) return 0;
    TInput in{data + 1, size - 1, 0, static_cast<size_t>(data[0] % 16 == 0 ? 4096 : data[0] % 16), {}};
    size_t total = 0;
    vur::Inflate64(&s, In, &in, Out, &total);
    vur::Inflate64End(&s);
    return 0;
}
