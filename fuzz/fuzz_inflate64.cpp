// SPDX-License-Identifier: MIT
// Fuzz target: Deflate64 decoding of arbitrary bytes, fed in small pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "callback_io.h"

#include "codecs/inflate64.h"

using fuzzio::In;
using fuzzio::Out;
using fuzzio::TInput;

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
