// SPDX-License-Identifier: MIT
// Fuzz target: any input survives FENO encoding and decoding unchanged.
// One encoder and one decoder object serve every input, as in an operation
// on many entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crc32.h"
#include "base/stream.h"
#include "codecs/feno.h"

namespace {

// Reads a byte vector that is replaced for every input.
class SpanStream : public vur::ByteStream {
public:
    SpanStream() : ByteStream("fuzz packed", true, false) {}
    std::vector<uint8_t> bytes;
    void Rewind() {
        Seek(int64_t{1} << 40);  // drops what the buffer held of the last input
        Seek(0);
    }

protected:
    size_t RawRead(int64_t pos, void* dst, size_t n) override {
        if (pos >= static_cast<int64_t>(bytes.size())) return 0;
        const size_t k = std::min(n, bytes.size() - static_cast<size_t>(pos));
        std::memcpy(dst, bytes.data() + pos, k);
        return k;
    }
    void RawWrite(int64_t, const void*, size_t) override { std::abort(); }
    int64_t RawSize() override { return static_cast<int64_t>(bytes.size()); }
    void RawTruncate(int64_t) override { std::abort(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vur::MemoryStream packed;
    static SpanStream in;
    static auto encoder = vur::NewFeno(packed);
    static auto decoder = vur::NewFeno(in);
    const std::vector<uint8_t> source(data, data + size);
    packed.Truncate(0);
    {
        vur::MemoryStream src(source);
        int64_t entrySize = static_cast<int64_t>(size);
        vur::TCrc32 crc;
        vur::InitCrc(crc);
        vur::FenoEncode(*encoder, entrySize, &crc, src);
        if (vur::CrcValue(crc) != vur::Crc32Of(data, size)) std::abort();
    }
    in.bytes = packed.Data();
    in.Rewind();
    vur::MemoryStream out;
    int64_t entrySize = static_cast<int64_t>(size);
    if (!vur::FenoDecode(*decoder, entrySize, nullptr, &out)) std::abort();
    if (out.Data() != source) std::abort();
    if (in.Tell() != static_cast<int64_t>(in.bytes.size())) std::abort();
    return 0;
}
