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

namespace vur {

namespace {

// The format fixes these: 900 k blocks, the library's default work factor.
constexpr int kBlockSize100k = 9;
constexpr int kVerbosity = 0;
constexpr int kWorkFactor = 0;

constexpr size_t kChunk = 65536;               // archive reads and writes per library call
constexpr int64_t kZipPieceSize = 8388608;    // ZIP entries are decoded in 8 MiB pieces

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

    // Decodes until cap bytes are in dst or the stream is over; sets *count.
    // Returns false when the stream is damaged or truncated: the piece is then
    // to be dropped, as the library's own reader drops the piece of a read
    // that fails, so that the entry's CRC check reports the damage.
    bool Fill(uint8_t* dst, size_t cap, size_t* count) {
        *count = 0;
        if (broken_) return false;
        if (ended_ || cap == 0) return true;
        bz_.next_out = AsChars(dst);
        bz_.avail_out = static_cast<unsigned>(cap);
        while (bz_.avail_out > 0) {
            if (bz_.avail_in == 0 && !inputEnded_) Refill();
            const unsigned inBefore = bz_.avail_in;
            const unsigned outBefore = bz_.avail_out;
            const int r = BZ2_bzDecompress(&bz_);
            if (r == BZ_STREAM_END) {
                ended_ = true;
                break;
            }
            if (r != BZ_OK) {
                broken_ = true;  // data or magic error
                break;
            }
            if (bz_.avail_in == inBefore && bz_.avail_out == outBefore) {
                // No progress: after Refill this only happens to a truncated
                // stream (BZ_OK, input exhausted, nothing produced). Without
                // this check the loop would spin for ever.
                broken_ = true;
                break;
            }
        }
        *count = cap - bz_.avail_out;
        return !broken_;
    }

    // After the last expected byte: true only when the stream ends right
    // there with its end marker intact.
    bool Broken() const { return broken_; }

    // Whether the stream ended with its end marker, and the input it took.
    bool Ended() const { return ended_; }
    int64_t Consumed() const { return taken_ - static_cast<int64_t>(bz_.avail_in); }

    bool EndsHere() {
        uint8_t extra;
        size_t n = 0;
        return Fill(&extra, 1, &n) && n == 0 && ended_;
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
        taken_ += static_cast<int64_t>(got);
        bz_.next_in = input_.get();
        bz_.avail_in = static_cast<unsigned>(got);
    }

    ByteStream& archive_;
    int64_t inputLeft_;
    int64_t taken_ = 0;
    std::unique_ptr<char[]> input_;
    bz_stream bz_;
    bool inputEnded_ = false;
    bool ended_ = false;
    bool broken_ = false;
};

// Decodes at most size bytes in pieces of up to pieceSize (the last one
// shorter) and hands each good piece to use(piece, n). A piece cut short by
// damage, and the last piece when the stream does not end with it (longer
// than size, or its end marker missing), are dropped.
template <typename Use>
DecodeStatus DecodePieces(Bzip2Reader& reader, uint8_t* piece, int64_t pieceSize, int64_t size, Use use) {
    int64_t left = std::max<int64_t>(size, 0);
    while (left > 0) {
        const auto cap = static_cast<size_t>(std::min(pieceSize, left));
        size_t n = 0;
        if (!reader.Fill(piece, cap, &n)) return DecodeStatus::Damaged;
        if (n == 0) return DecodeStatus::InputEnded;
        left -= static_cast<int64_t>(n);
        if (n == cap && left == 0 && !reader.EndsHere()) return reader.Broken() ? DecodeStatus::Damaged : DecodeStatus::TooLong;
        use(piece, n);
        if (n < cap) return DecodeStatus::InputEnded;  // the stream ended before size bytes
    }
    return reader.EndsHere() ? DecodeStatus::Ok : DecodeStatus::TooLong;
}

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
        const size_t n = io.Source->Read(io.Buffer, static_cast<size_t>(kVur2BlockSize));
        if (n == 0) break;
        bz.next_in = AsChars(io.Buffer);
        bz.avail_in = static_cast<unsigned>(n);
        pump(BZ_RUN);
    }
    pump(BZ_FINISH);
}

DecodeStatus Bzip2Decompress(TBlockIO& io, ByteStream& archive, int64_t size) {
    // The library's input is read ahead past the entry; the caller seeks to
    // the next header afterwards.
    Bzip2Reader reader(archive, INT64_MAX);
    // Full 16 MiB pieces until the last, so that a filter in the sink's chain
    // sees the block lengths the encoder filtered.
    return DecodePieces(reader, io.Buffer, kVur2BlockSize, size,
                        [&io](uint8_t* piece, size_t n) { io.Sink->Write(piece, n); });
}

DecodeStatus ZipBzip2Decompress(ByteStream& archive, int64_t packedSize, int64_t size, TCrc32& crc, ByteStream* out,
                                int64_t* consumed) {
    Bzip2Reader reader(archive, std::max<int64_t>(packedSize, 0));
    const int64_t pieceSize = std::clamp<int64_t>(size, 1, kZipPieceSize);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(pieceSize)]);
    const DecodeStatus st = DecodePieces(reader, buffer.get(), pieceSize, size, [&crc, out](uint8_t* piece, size_t n) {
        UpdateCrc(crc, piece, n);
        if (out) out->Write(piece, n);
    });
    if (consumed != nullptr) *consumed = reader.Ended() && !reader.Broken() ? reader.Consumed() : -1;
    return st;
}

}  // namespace vur
