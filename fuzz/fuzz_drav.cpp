// SPDX-License-Identifier: MIT
// Fuzz target: decodes any bytes as a DRAV file; the output must have exactly the declared size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "formats/file_header.h"
#include "base/stream.h"
#include "formats/drav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Sizes are folded to 256 KiB so that a cheap, highly predictable stream
    // cannot spend the run writing megabytes.
    const uint32_t declared = data[0] | (data[1] << 8) | (data[2] << 16) | (uint32_t{data[3]} << 24);
    vur::TFileHeader h;
    h.Type = vur::atDrav;
    const auto signedSize = static_cast<int32_t>(declared);
    h.Size = signedSize < 0 ? int64_t{signedSize} : int64_t{signedSize & 0x3FFFF};
    vur::MemoryStream in(std::vector<uint8_t>(data, data + size));
    vur::MemoryStream out;
    auto u = vur::NewUnDrav(in);
    in.Seek(4);
    if (vur::DravDecode(*u, h, &out) != vur::DecodeStatus::Ok) return 0;
    const size_t expect = h.Size < 0 ? 0 : static_cast<size_t>(h.Size);
    if (out.Data().size() != expect) {
        std::fprintf(stderr, "wrote %zu bytes for a size of %zu\n", out.Data().size(), expect);
        std::abort();
    }
    return 0;
}
