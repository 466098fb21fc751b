// SPDX-License-Identifier: MIT
// Fuzz target: any input survives FENO encoding and decoding unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/feno.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> source(data, data + size);
    vur::MemoryStream packed;
    {
        vur::MemoryStream src(source);
        auto feno = vur::NewFeno(packed);
        vur::TFileHeader h;
        h.Size = static_cast<int64_t>(size);
        vur::TCrc32 crc;
        vur::InitCrc(crc);
        vur::FenoEncode(*feno, h, &crc, src);
        if (vur::CrcValue(crc) != vur::Crc32Of(data, size)) std::abort();
    }
    vur::MemoryStream in(packed.Data());
    vur::MemoryStream out;
    auto feno = vur::NewFeno(in);
    vur::TFileHeader h;
    h.Size = static_cast<int64_t>(size);
    if (!vur::FenoDecode(*feno, h, nullptr, &out)) std::abort();
    if (out.Data() != source) std::abort();
    if (in.Tell() != static_cast<int64_t>(packed.Data().size())) std::abort();
    return 0;
}
