// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a PAK archive through its reader; every entry read must have its recorded size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vur::MemoryStream in(std::vector<uint8_t>(data, data + size));
    vur::ReaderOptions options;
    options.ArchiveName = "a.pak";
    try {
        auto reader = vur::FormatOf(vur::atPak).Open(in, options);
        vur::ArchiveEntry e;
        for (int n = 0; n < 4096 && reader->NextEntry(e); ++n) {
            // Sizes past 4 MiB are passed over, so one entry cannot spend the run.
            if (e.Size < 0 || e.Size > (4 << 20)) {
                reader->SkipData();
                continue;
            }
            vur::MemoryStream out;
            try {
                reader->ReadData(&out);
            } catch (const vur::EntryError&) {
                continue;
            }
            if (static_cast<int64_t>(out.Data().size()) != e.Size) {
                std::fprintf(stderr, "wrote %zu bytes for a size of %lld\n", out.Data().size(),
                             static_cast<long long>(e.Size));
                std::abort();
            }
        }
    } catch (const vur::VurError&) {
    }
    return 0;
}
