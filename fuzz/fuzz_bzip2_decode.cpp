// SPDX-License-Identifier: MIT
// Fuzz target: BZip2 entry and ZIP method 12 decoding of arbitrary streams, bounded output and input.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "codecs/filters.h"

// Input: byte 0 picks the method (10 + b % 7), bytes 1..2 the recorded size
// (little-endian, up to 64 KiB), byte 3 the share of the rest that the ZIP
// decoder may read; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    static std::unique_ptr<uint8_t[]> buffer(new uint8_t[vur::kVur2BlockSize]);
    const int32_t method = 10 + data[0] % 7;
    const int64_t recorded = data[1] | data[2] << 8;
    const std::vector<uint8_t> stream(data + 4, data + size);
    const int64_t packed = static_cast<int64_t>(stream.size()) * data[3] / 255;

    vur::TCrc32 crc;
    vur::InitCrc(crc);
    {
        vur::MemoryStream archive(stream);
        vur::MemoryStream out;
        vur::EntrySink sink(crc, &out);
        vur::UnfilteringSink unfiltered(vur::FilterOfMethod(method), sink);
        vur::TBlockIO io;
        io.Buffer = buffer.get();
        io.Sink = &unfiltered;
        vur::Bzip2Decompress(io, archive, recorded);
        if (static_cast<int64_t>(out.Data().size()) > recorded) std::abort();
    }
    {
        std::vector<uint8_t> framed(7, 0xAA);  // data before and after the entry
        framed.insert(framed.end(), stream.begin(), stream.end());
        framed.insert(framed.end(), 9, 0xBB);
        vur::MemoryStream archive(framed);
        archive.Seek(7);
        vur::MemoryStream out;
        vur::ZipBzip2Decompress(archive, packed, recorded, crc, &out);
        if (static_cast<int64_t>(out.Data().size()) > recorded) std::abort();
        if (archive.Tell() > 7 + packed) std::abort();
    }
    return 0;
}
