// SPDX-License-Identifier: MIT
// Fuzz target: recognise bytes as one of the libarchive formats, list every entry and read it to memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/libarchive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vur::MemoryStream archive(std::vector<uint8_t>(data, data + size));
    const vur::LibarchiveFormat format = vur::SniffLibarchive(archive);
    if (format == vur::LibarchiveFormat::None) return 0;
    // A single compressed file's size comes from its trailer and is no bound.
    const bool bounded = format >= vur::LibarchiveFormat::Tar;
    try {
        auto reader = vur::OpenLibarchiveReader(archive, "fuzz.bin", format);
        vur::ArchiveEntry e;
        int entries = 0;
        while (reader->NextEntry(e) && ++entries < 10000) {
            try {
                if (e.Size > 0 && e.Size <= (16 << 20)) {
                    vur::MemoryStream out;
                    reader->ReadData(&out);
                    if (bounded && static_cast<int64_t>(out.Data().size()) > e.Size) __builtin_trap();
                } else {
                    reader->ReadData(nullptr);
                }
            } catch (const vur::EntryError&) {
            }
        }
    } catch (const vur::VurError&) {
    }
    return 0;
}
