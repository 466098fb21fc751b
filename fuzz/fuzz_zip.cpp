// SPDX-License-Identifier: MIT
// Fuzz target: list a whole ZIP archive from bytes, then extract every entry to memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vur::MemoryStream archive(std::vector<uint8_t>(data, data + size));
    vur::TFileHeader h;
    h.Archive = &archive;
    h.Type = vur::atZip;
    try {
        while (vur::ReadZipHeader(h)) {
            (void)vur::ZipMethodName(h.Method);
            archive.Skip(h.PackedSize);
        }
    } catch (const vur::VurError&) {
    }
    archive.Seek(0);
    auto zip = vur::NewUnZip(archive);
    try {
        while (vur::ReadZipHeader(h)) {
            const int64_t start = archive.Tell();
            if (h.Size > (16 << 20)) {  // keeps bombs out of memory; the size cap is tested elsewhere
                archive.Seek(start + h.PackedSize);
                continue;
            }
            vur::MemoryStream out;
            try {
                vur::ExtractZipEntry(*zip, h, &out);
            } catch (const vur::VurError&) {
                archive.Seek(start + h.PackedSize);  // go on with the next entry
            }
            if (static_cast<int64_t>(out.Data().size()) > h.Size) __builtin_trap();
        }
    } catch (const vur::VurError&) {
    }
    return 0;
}
