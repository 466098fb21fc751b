// SPDX-License-Identifier: MIT
// Fuzz target: the ZIP reader (local headers, central directory, descriptors, streamed entries, passwords) listing, extracting to memory, and entries taken over by a second reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "formats/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    vur::MemoryStream archive(bytes);
    // Detection leaves the stream on the first local header.
    const uint8_t sig[4] = {'P', 'K', 3, 4};
    const auto at = std::search(bytes.begin(), bytes.end(), sig, sig + 4);
    archive.Seek(at == bytes.end() ? 0 : at - bytes.begin());
    const int64_t start = archive.Tell();
    // Listing: every entry passed over.
    try {
        auto reader = vur::OpenZipReader(archive);
        vur::ArchiveEntry e;
        for (int n = 0; n < 5000 && reader->NextEntry(e); ++n) reader->SkipData();
    } catch (const vur::VurError&) {
    }
    archive.Seek(start);
    int asked = 0;
    vur::ReaderOptions options;
    // A wrong password first, then the right one, then none.
    options.Callbacks.Password = [&asked](const std::string&, bool) -> std::optional<std::string> {
        ++asked;
        if (asked == 1) return "wrong";
        if (asked == 2) return "secret";
        return std::nullopt;
    };
    try {
        auto reader = vur::OpenZipReader(archive, options);
        vur::ArchiveEntry e;
        for (int n = 0; n < 5000 && reader->NextEntry(e); ++n) {
            if (e.Kind != vur::EntryKind::File || e.Size > (16 << 20)) {  // bombs stay out of memory
                reader->SkipData();
                continue;
            }
            vur::MemoryStream out;
            try {
                reader->ReadData(&out);
            } catch (const vur::EntryError&) {
            }
            if (static_cast<int64_t>(out.Data().size()) > e.Size) __builtin_trap();
        }
    } catch (const vur::VurError&) {
    }
    // Taking entries over, as the workers do: a second reader moved to each
    // entry's offset decodes what the first reader's walk decodes there, and
    // a password settled by the first opens it for the second.
    archive.Seek(start);
    vur::MemoryStream again(bytes);
    again.Seek(start);
    try {
        vur::ReaderOptions asking;
        asking.Callbacks.Password = [](const std::string&, bool retry) -> std::optional<std::string> {
            if (retry) return std::nullopt;
            return "secret";
        };
        auto walk = vur::OpenZipReader(archive, asking);
        auto worker = vur::OpenZipReader(again);
        vur::ArchiveEntry e;
        for (int n = 0; n < 5000 && walk->NextEntry(e); ++n) {
            (void)walk->EntryMemory();
            if (e.Kind != vur::EntryKind::File || e.Size > (16 << 20)) continue;
            std::optional<std::string> password;
            try {
                password = walk->EntryPassword();
            } catch (const vur::EntryError&) {
                continue;
            }
            const int64_t offset = walk->EntryOffset();
            walk->SkipData();
            if (password) worker->UsePassword(*password);
            worker->SeekEntry(offset);
            vur::ArchiveEntry taken;
            if (!worker->NextEntry(taken) || taken.Name != e.Name || taken.Size != e.Size) __builtin_trap();
            vur::MemoryStream out;
            try {
                worker->ReadData(&out);
            } catch (const vur::EntryError&) {
            }
            if (static_cast<int64_t>(out.Data().size()) > e.Size) __builtin_trap();
        }
    } catch (const vur::VurError&) {
    }
    return 0;
}
