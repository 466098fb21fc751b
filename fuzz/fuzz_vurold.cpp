// SPDX-License-Identifier: MIT
// Fuzz target: decodes any bytes as an archive of the older generation, entry by
// entry as the worker does (odd entries passed over), checking each output's size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/file_header.h"
#include "formats/registry.h"
#include "formats/vurold.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vur::MemoryStream in(std::vector<uint8_t>(data, data + size));
    try {
        if (vur::DetectArchive("fuzz.vur", in).Format->Type != vur::atVurOld) return 0;
        in.Seek(0);
        vur::TFileHeader h;
        h.Archive = &in;
        auto u = vur::NewUnVur(in);
        for (int entry = 0; entry < 16 && vur::ReadVurOldHeader(h); ++entry) {
            // Sizes are folded to 256 KiB (keeping those of 2 GiB or more) so
            // that a cheap stream cannot spend the run writing megabytes.
            if (h.Size < 0x80000000LL) h.Size &= 0x3FFFF;
            const int64_t next = in.Tell() + h.PackedSize;
            vur::MemoryStream out;
            const bool write = entry % 2 == 0;
            if (write && h.Size > INT32_MAX) break;  // the reader refuses to write it
            if (vur::VurOldDecode(*u, h, write ? &out : nullptr) != vur::DecodeStatus::Ok) break;
            const size_t expect = write ? static_cast<size_t>(h.Size) : 0;
            if (out.Data().size() != expect || in.Tell() != next) {
                std::fprintf(stderr, "entry %d: wrote %zu of %zu bytes, stream at %lld of %lld\n", entry,
                             out.Data().size(), expect, static_cast<long long>(in.Tell()),
                             static_cast<long long>(next));
                std::abort();
            }
        }
    } catch (const vur::VurError&) {
    }
    return 0;
}
