// SPDX-License-Identifier: MIT
// The body of the reader fuzz targets: any bytes through one format's reader; every entry read must have its recorded size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/registry.h"

namespace vur {

// Opens data as an archive of type (named archiveName) and reads every entry;
// aborts when an entry read without error has another size than recorded.
inline int FuzzReader(const uint8_t* data, size_t size, TArchiveType type, const char* archiveName) {
    MemoryStream in(std::vector<uint8_t>(data, data + size));
    ReaderOptions options;
    options.ArchiveName = archiveName;
    try {
        auto reader = FormatOf(type).Open(in, options);
        ArchiveEntry e;
        for (int n = 0; n < 4096 && reader->NextEntry(e); ++n) {
            // Sizes past 4 MiB are passed over, so one entry cannot spend the run.
            if (e.Size < 0 || e.Size > (4 << 20)) {
                reader->SkipData();
                continue;
            }
            MemoryStream out;
            try {
                reader->ReadData(&out);
            } catch (const EntryError&) {
                continue;
            }
            if (static_cast<int64_t>(out.Data().size()) != e.Size) {
                std::fprintf(stderr, "wrote %zu bytes for a size of %lld\n", out.Data().size(),
                             static_cast<long long>(e.Size));
                std::abort();
            }
        }
    } catch (const VurError&) {
    }
    return 0;
}

}  // namespace vur
