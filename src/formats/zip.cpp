// SPDX-License-Identifier: MIT
// ZIP entry data: decoded by Store, Deflate, Deflate64, DCL Implode, BZip2, LZMA, PPMd, XZ or Zstandard.
#include "formats/zip.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "base/crc32.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "codecs/dcl.h"
#include "codecs/inflate64.h"
#include "codecs/ppmd_i.h"
#include "formats/reader.h"
#include "formats/zip_methods.h"

namespace vur {

namespace {

// Input pieces of the decoders and the Store copy.
constexpr size_t kBufferSize = 8u << 20;
constexpr unsigned kWindowSize = 65536;
}  // namespace

class TUnZip {
public:
    explicit TUnZip(ByteStream& archive)
        : Buffer(new uint8_t[kBufferSize]), Window(new uint8_t[kWindowSize]), Archive(archive) {
        InitCrc(Crc);
    }
    std::unique_ptr<uint8_t[]> Buffer;
    std::unique_ptr<uint8_t[]> Window;
    ByteStream& Archive;
    TCrc32 Crc;
    // Model and heap of PPMd entries, made at the first one.
    std::unique_ptr<TPpmdI> Ppmd;
};

namespace {

// Errors of the streams are carried past the decoders (zlib is a C library)
// in the descriptions and raised again after the decoder returns.

// {entry input, buffer}: the decoders' input. Serves the entry's packed
// bytes in pieces of up to 8 MiB and nothing after them: a decoder that wants
// more than the packed size (a damaged size field, or data shared with the
// next entry) gets the end of its input and fails as damaged.
struct TInputDesc {
    ByteStream& Archive;
    uint8_t* Buffer;
    int64_t End;
    std::exception_ptr Error;
};

unsigned ReadInputBlock(void* desc, unsigned char** buf) {
    auto& in = *static_cast<TInputDesc*>(desc);
    const int64_t pos = in.Archive.Tell();
    *buf = in.Buffer;
    if (pos >= in.End) return 0;
    const size_t want = static_cast<size_t>(std::min<int64_t>(in.End - pos, kBufferSize));
    try {
        return static_cast<unsigned>(in.Archive.Read(in.Buffer, want));
    } catch (...) {
        in.Error = std::current_exception();
        return 0;
    }
}

// {output or none, crc}: the decoders' output. Never writes more than the
// entry's recorded size: a decoder that produces more is stopped, which its
// caller reports as a data error.
struct TOutputDesc {
    ByteStream* Out;
    TCrc32& Crc;
    int64_t Limit;
    int64_t Written = 0;
    std::exception_ptr Error;
};

int WriteOutputBlock(void* desc, unsigned char* buf, unsigned len) {
    auto& o = *static_cast<TOutputDesc*>(desc);
    if (static_cast<int64_t>(len) > o.Limit - o.Written) return 1;
    try {
        UpdateCrc(o.Crc, buf, len);
        if (o.Out != nullptr) o.Out->Write(buf, len);
    } catch (...) {
        o.Error = std::current_exception();
        return 1;
    }
    o.Written += len;
    return 0;
}

void RethrowStreamError(const TInputDesc& in, const TOutputDesc& out) {
    if (in.Error) std::rethrow_exception(in.Error);
    if (out.Error) std::rethrow_exception(out.Error);
}

// Copies the stored bytes (all that in holds), at most size of them.
void ZipCopyStored(TUnZip& zip, ByteStream& in, TOutputDesc& output) {
    for (;;) {
        const size_t got = in.Read(zip.Buffer.get(), kBufferSize);
        if (got == 0) return;
        if (WriteOutputBlock(&output, zip.Buffer.get(), static_cast<unsigned>(got)) != 0) {
            if (output.Error) std::rethrow_exception(output.Error);
            return;  // more than the recorded size: the size check reports it
        }
    }
}

// Returns the input left unused after the end of the stream.
unsigned Inflate(TUnZip& zip, TInputDesc& in, TOutputDesc& out) {
    z_stream strm{};
    if (inflateBackInit(&strm, 15, zip.Window.get()) != Z_OK) throw EntryError("Inflate init error");
    const int ret = inflateBack(&strm, ReadInputBlock, &in, WriteOutputBlock, &out);
    const unsigned left = strm.next_in != nullptr ? strm.avail_in : 0;
    inflateBackEnd(&strm);
    RethrowStreamError(in, out);
    if (ret != Z_STREAM_END) throw EntryError("Inflate error");
    return left;
}

unsigned Inflate64Entry(TUnZip& zip, TInputDesc& in, TOutputDesc& out) {
    z_stream strm{};
    if (Inflate64Init(&strm, zip.Window.get(), ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
        throw EntryError("Inflate64 init error");
    const int ret = Inflate64(&strm, ReadInputBlock, &in, WriteOutputBlock, &out);
    const unsigned left = strm.next_in != nullptr ? strm.avail_in : 0;
    Inflate64End(&strm);
    RethrowStreamError(in, out);
    if (ret != Z_STREAM_END) throw EntryError("Inflate64 error");
    return left;
}

// Counts (and passes on, when there is an output) what the decoders that
// write to a stream produce.
class TCountingOutput : public ByteStream {
public:
    explicit TCountingOutput(ByteStream* out) : ByteStream("output", false, true), out_(out) {}
    ~TCountingOutput() override = default;
    int64_t Count() {
        Flush();
        return count_;
    }

protected:
    size_t RawRead(int64_t, void*, size_t) override { return 0; }
    void RawWrite(int64_t, const void* src, size_t n) override {
        if (out_ != nullptr) out_->Write(src, n);
        count_ += static_cast<int64_t>(n);
    }
    int64_t RawSize() override { return count_; }
    void RawTruncate(int64_t) override {}

private:
    ByteStream* out_;
    int64_t count_ = 0;
};

// The PPMd decoder's input: the rest of the entry, then four bytes of all
// ones (what a range decoder may read past a stream's end), then a data
// error. A stream that needs more is damaged, and without this bound a
// decoder fed ones would go on until the recorded size, or for ever.
class TPpmdInput : public ByteStream {
public:
    TPpmdInput(ByteStream& in, const std::string& name)
        : ByteStream(in.Name(), true, false), in_(in), start_(in.Tell()), length_(in.Size() - start_), name_(name) {}
    ~TPpmdInput() override = default;

protected:
    size_t RawRead(int64_t pos, void* dst, size_t n) override {
        if (pos < length_) {
            in_.Seek(start_ + pos);
            return in_.Read(dst, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), length_ - pos)));
        }
        constexpr int64_t kSlack = 4;
        if (pos >= length_ + kSlack) throw EntryError("CRC failed in " + name_);
        const size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), length_ + kSlack - pos));
        std::fill_n(static_cast<uint8_t*>(dst), k, uint8_t{0xFF});
        return k;
    }
    void RawWrite(int64_t, const void*, size_t) override { throw VurError("Internal error"); }
    int64_t RawSize() override { return length_; }
    void RawTruncate(int64_t) override { throw VurError("Internal error"); }

private:
    ByteStream& in_;
    const int64_t start_, length_;
    const std::string name_;
};

void ThrowDecodeStatus(ZipDecodeStatus st, const char* error) {
    if (st == ZipDecodeStatus::NoMemory) throw EntryError("Out of memory");
    if (st != ZipDecodeStatus::Ok) throw EntryError(error);
}

// Method 98: a parameter word (order - 1 in bits 0-3, memory in MiB - 1 in
// bits 4-11, restoration method in bits 12-15), then the PPMd variant I
// stream. The heap stays held from entry to entry while their memory sizes
// agree: the model never reads what an earlier one left in it, and fresh
// pages for every entry of an archive of small files cost more than the
// decoding.
int64_t PpmdEntry(TUnZip& zip, ByteStream& in, int64_t size, const std::string& name, ByteStream* out,
                  int64_t& consumed) {
    uint8_t w[2];
    if (in.Read(w, 2) != 2) throw EntryError("CRC failed in " + name);
    const uint32_t word = LoadLE16(w);
    const int order = static_cast<int>(word & 15) + 1;
    const uint32_t mib = ((word >> 4) & 0xFF) + 1;
    const int method = static_cast<int>(word >> 12);
    // Order 1 starts no model at all: no stream can be decoded with it.
    if (order < 2) throw EntryError("Unsupported PPMd order in " + name);
    if (!zip.Ppmd) zip.Ppmd = std::make_unique<TPpmdI>();
    if (!PpmdIAllocHeap(*zip.Ppmd, mib)) throw EntryError("Out of memory");
    TCountingOutput counted(out);
    TPpmdInput input(in, name);
    if (!PpmdIDecode(*zip.Ppmd, &counted, input, order, method, zip.Crc, size)) throw EntryError("CRC failed in " + name);
    // The range decoder reads byte by byte, no further than its stream.
    consumed = 2 + input.Tell();
    return counted.Count();
}

void ExplodeEntry(TInputDesc& in, TOutputDesc& out) {
    const int ret = DclDecode(ReadInputBlock, &in, WriteOutputBlock, &out);
    RethrowStreamError(in, out);
    if (ret != dclOk) throw EntryError("Implode error");
}

}  // namespace

std::string ZipMethodName(int method) {
    switch (method) {
        case 0: return "Store";
        case 8: return "Deflate";
        case 9: return "Deflate64";
        case 10: return "DCL Implode";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 93: return "Zstandard";
        case 95: return "XZ";
        case 96: return "Compressed JPEG *";
        case 97: return "WavPack *";
        case 98: return "PPMd";
        default: return "Unknown";
    }
}

std::unique_ptr<TUnZip, void (*)(TUnZip*)> NewUnZip(ByteStream& archive) {
    return {new TUnZip(archive), [](TUnZip* z) { delete z; }};
}

ZipDecoded DecodeZipData(TUnZip& zip, int method, ByteStream& in, int64_t size, const std::string& name,
                         ByteStream* out, bool sizeUnknown) {
    zip.Crc.Reg = 0xFFFFFFFF;
    const int64_t start = in.Tell();
    TInputDesc input{in, zip.Buffer.get(), in.Size(), nullptr};
    TOutputDesc output{out, zip.Crc, size, 0, nullptr};
    ZipDecoded r;
    switch (method) {
        case 0: ZipCopyStored(zip, in, output); break;
        case 8: {
            const unsigned left = Inflate(zip, input, output);
            r.Consumed = in.Tell() - start - left;
            break;
        }
        case 9: {
            const unsigned left = Inflate64Entry(zip, input, output);
            r.Consumed = in.Tell() - start - left;
            break;
        }
        case 10: ExplodeEntry(input, output); break;
        case 12: {
            TCountingOutput counted(out);
            // Damage shows in the length and CRC the caller compares.
            int64_t consumed = -1;
            (void)ZipBzip2Decompress(in, in.Size() - start, size, zip.Crc, &counted, &consumed);
            r.Written = counted.Count();
            r.Consumed = consumed;
            break;
        }
        case 14: {
            unsigned left = 0;
            const auto st = ZipLzmaDecode(ReadInputBlock, &input, WriteOutputBlock, &output, sizeUnknown ? -1 : size,
                                          &left);
            RethrowStreamError(input, output);
            ThrowDecodeStatus(st, "LZMA error");
            r.Consumed = in.Tell() - start - left;
            break;
        }
        case 93: {
            unsigned left = 0;
            const auto st = ZipZstdDecode(ReadInputBlock, &input, WriteOutputBlock, &output, sizeUnknown, &left);
            RethrowStreamError(input, output);
            ThrowDecodeStatus(st, "Zstandard error");
            r.Consumed = in.Tell() - start - left;
            break;
        }
        case 95: {
            unsigned left = 0;
            const auto st = ZipXzDecode(ReadInputBlock, &input, WriteOutputBlock, &output, &left);
            RethrowStreamError(input, output);
            ThrowDecodeStatus(st, "XZ error");
            r.Consumed = in.Tell() - start - left;
            break;
        }
        case 96: throw EntryError("Compressed JPEG is not supported");
        case 97: throw EntryError("WavPack is not supported");
        case 98: r.Written = PpmdEntry(zip, in, size, name, out, r.Consumed); break;
        default: throw EntryError("Unknown method in " + name);
    }
    if (method != 12 && method != 98) r.Written = output.Written;
    r.Crc = CrcValue(zip.Crc);
    return r;
}

}  // namespace vur
