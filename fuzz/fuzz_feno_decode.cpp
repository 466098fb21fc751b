// SPDX-License-Identifier: MIT
// Fuzz target: FENO decoding of hostile streams must stay inside its buffers and its size.
//
// Input: 3 bytes of little-endian uncompressed size (up to 16 MiB), then the
// FENO stream. One coder object serves every input, as in an operation on
// many entries, so state left behind by a damaged entry is fuzzed too.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/feno.h"

namespace {

// Reads the current fuzz input; rebound for every input.
class SpanStream : public vur::ByteStream {
public:
    SpanStream() : ByteStream("fuzz input", true, false) {}
    void Reset(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
        Seek(int64_t{1} << 40);  // drops what the buffer held of the last input
        Seek(0);
    }

protected:
    size_t RawRead(int64_t pos, void* dst, size_t n) override {
        if (pos >= static_cast<int64_t>(size_)) return 0;
        const size_t k = std::min(n, size_ - static_cast<size_t>(pos));
        std::memcpy(dst, data_ + pos, k);
        return k;
    }
    void RawWrite(int64_t, const void*, size_t) override { std::abort(); }
    int64_t RawSize() override { return static_cast<int64_t>(size_); }
    void RawTruncate(int64_t) override { std::abort(); }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Counts what the decoder writes.
class CountStream : public vur::ByteStream {
public:
    CountStream() : ByteStream("fuzz output", false, true) {}
    int64_t count = 0;

protected:
    size_t RawRead(int64_t, void*, size_t) override { return 0; }
    void RawWrite(int64_t, const void*, size_t n) override { count += static_cast<int64_t>(n); }
    int64_t RawSize() override { return count; }
    void RawTruncate(int64_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static SpanStream in;
    static CountStream out;
    static auto feno = vur::NewFeno(in);
    const int64_t declared = data[0] | data[1] << 8 | data[2] << 16;
    in.Reset(data + 3, size - 3);
    out.Seek(0);
    out.count = 0;
    int64_t entrySize = declared;
    vur::TCrc32 crc;
    vur::InitCrc(crc);
    bool intact = false;
    try {
        intact = vur::FenoDecode(*feno, entrySize, &crc, &out);
    } catch (const vur::VurError&) {
        // "Data error": a block that does not start with literals.
    }
    out.Flush();
    if (out.count > declared) std::abort();
    if (intact && out.count != declared) std::abort();
    return 0;
}
