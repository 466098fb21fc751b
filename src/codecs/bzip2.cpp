// SPDX-License-Identifier: MIT
// BZip2 entries: VUR2 methods 10..16 and ZIP method 12 over libbzip2's bz_stream interface.
#include "codecs/bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/filters.h"

namespace vur {

namespace {

// The format fixes these: 900 k blocks, the library's default work factor.
constexpr int kBlockSize100k = 9;
constexpr int kVerbosity = 0;
constexpr int kWorkFactor = 0;

constexpr size_t kChunk = 65536;               // archive reads and writes per library call
constexpr size_t kZipBufferSize = 1u << 20;    // ZIP output staging (no filters, any size works)

char* AsChars(uint8_t* p) { return reinterpret_cast<char*>(p); }

// One decompression handle over an archive stream. Input is pulled in
// kChunk pieces and never beyond inputLimit bytes from the starting position.
class Bzip2Reader {
public:
    Bzip2Reader(ByteStream& archive, int64_t inputLimit)
        : archive_(archive), inputLeft_(inputLimit), input_(new char[kChunk]) {
        std::memset(&bz_, 0, sizeof bz_);
        if (BZ2_bzDecompressInit(&bz_, kVerbosity, 0) != BZ_OK) throw VurError("Cannot open BZIP2 stream");
    }
    ~Bzip2Reader() { BZ2_bzDecompressEnd(&bz_); }
    Bzip2Reader(const Bzip2Reader&) = delete;
    Bzip2Reader& operator=(const Bzip2Reader&) = delete;

    // Decodes up to cap bytes into dst and returns the count. A short count
    // means the stream is over: its end marker, damaged data, or input that
    // ran out; later calls then return 0.
    size_t Fill(uint8_t* dst, size_t cap) {
        if (finished_ || cap == 0) return 0;
        bz_.next_out = AsChars(dst);
        bz_.avail_out = static_cast<unsigned>(cap);
        while (bz_.avail_out > 0) {
            if (bz_.avail_in == 0 && !inputEnded_) Refill();
            const unsigned inBefore = bz_.avail_in;
            const unsigned outBefore = bz_.avail_out;
            const int r = BZ2_bzDecompress(&bz_);
            if (r != BZ_OK) {
                // BZ_STREAM_END, or a data/magic error: decoding ends quietly;
                // the caller's CRC check reports damage.
                finished_ = true;
                break;
            }
            if (bz_.avail_in == inBefore && bz_.avail_out == outBefore) {
                // No progress: after Refill this only happens to a truncated
                // stream (BZ_OK, input exhausted, nothing produced). Without
                // this check the loop would spin for ever.
                finished_ = true;
                break;
            }
        }
        return cap - bz_.avail_out;
    }

private:
    void Refill() {
        const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kChunk), inputLeft_));
        const size_t got = want > 0 ? archive_.Read(input_.get(), want) : 0;
        if (got == 0) {
            inputEnded_ = true;
            return;
        }
        inputLeft_ -= static_cast<int64_t>(got);
        bz_.next_in = input_.get();
        bz_.avail_in = static_cast<unsigned>(got);
    }

    ByteStream& archive_;
    int64_t inputLeft_;
    std::unique_ptr<char[]> input_;
    bz_stream bz_;
    bool inputEnded_ = false;
    bool finished_ = false;
};

}  // namespace

bool Bzip2Available() { return true; }

void Bzip2Compress(TBlockIO& io, ByteStream& archive) {
    bz_stream bz;
    std::memset(&bz, 0, sizeof bz);
    if (BZ2_bzCompressInit(&bz, kBlockSize100k, kVerbosity, kWorkFactor) != BZ_OK)
        throw VurError("Cannot create BZIP2 stream");
    struct End {
        bz_stream* s;
        ~End() { BZ2_bzCompressEnd(s); }
    } end{&bz};
    std::unique_ptr<char[]> out(new char[kChunk]);

    // Runs the compressor until it has taken all input (BZ_RUN) or written
    // the end of the stream (BZ_FINISH), passing its output to the archive.
    // How the input is cut into calls does not change the bytes produced.
    const auto pump = [&](int action) {
        for (;;) {
            bz.next_out = out.get();
            bz.avail_out = static_cast<unsigned>(kChunk);
            const int r = BZ2_bzCompress(&bz, action);
            if (r < 0) throw VurError("Internal error");
            archive.Write(out.get(), kChunk - bz.avail_out);
            if (action == BZ_RUN ? bz.avail_in == 0 : r == BZ_STREAM_END) return;
        }
    };

    for (;;) {
        const size_t n = io.Stream->Read(io.Buffer, static_cast<size_t>(kVur2BlockSize));
        if (n == 0) break;
        // The CRC covers the file's own bytes, before the filter.
        UpdateCrc(*io.Crc, io.Buffer, n);
        FilterBlock(io, true, static_cast<int32_t>(n));
        bz.next_in = AsChars(io.Buffer);
        bz.avail_in = static_cast<unsigned>(n);
        pump(BZ_RUN);
    }
    pump(BZ_FINISH);
}

void Bzip2Decompress(TBlockIO& io, ByteStream& archive, int64_t size) {
    // The library may read past the end of the entry; the caller seeks to the
    // next header afterwards.
    Bzip2Reader reader(archive, INT64_MAX);
    int64_t left = std::max<int64_t>(size, 0);
    while (left > 0) {
        // Full 16 MiB blocks until the last, so the inverse filter sees the
        // block lengths the encoder filtered.
        const size_t cap = static_cast<size_t>(std::min<int64_t>(kVur2BlockSize, left));
        const size_t n = reader.Fill(io.Buffer, cap);
        if (n == 0) break;
        FilterBlock(io, false, static_cast<int32_t>(n));
        UpdateCrc(*io.Crc, io.Buffer, n);
        if (io.Stream) io.Stream->Write(io.Buffer, n);
        left -= static_cast<int64_t>(n);
        if (n < cap) break;
    }
}

void ZipBzip2Decompress(ByteStream& archive, int64_t packedSize, int64_t size, TCrc32& crc, ByteStream* out) {
    Bzip2Reader reader(archive, std::max<int64_t>(packedSize, 0));
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[kZipBufferSize]);
    int64_t left = std::max<int64_t>(size, 0);
    while (left > 0) {
        const size_t cap = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kZipBufferSize), left));
        const size_t n = reader.Fill(buffer.get(), cap);
        if (n == 0) break;
        UpdateCrc(crc, buffer.get(), n);
        if (out) out->Write(buffer.get(), n);
        left -= static_cast<int64_t>(n);
        if (n < cap) break;
    }
}

}  // namespace vur
