// SPDX-License-Identifier: MIT
// ZIP reader: local headers walked in order, entries decoded by Store, Deflate, Deflate64, DCL Implode, BZip2 or PPMd.
#include "formats/zip.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "base/codepage.h"
#include "base/crc32.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "codecs/ppmd_i.h"
#include "formats/dcl.h"
#include "formats/inflate64.h"
#include "formats/reader.h"
#include "formats/zip_input.h"
#include "formats/zip_methods.h"

namespace vur {

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kDataDescriptorSig = 0x08074B50;
constexpr uint32_t kCentralHeaderSig = 0x02014B50;
constexpr uint32_t kEndOfCentralSig = 0x06054B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;

constexpr uint16_t kFlagEncrypted = 1u << 0;
constexpr uint16_t kFlagDataDescriptor = 1u << 3;
constexpr uint16_t kFlagUtf8 = 1u << 11;
constexpr uint16_t kZip64ExtraId = 0x0001;

// Input pieces of the decoders and the Store copy.
constexpr size_t kBufferSize = 8u << 20;
constexpr unsigned kWindowSize = 65536;
// Larger sizes cannot describe data in a file and would overflow positions.
constexpr int64_t kMaxEntrySize = int64_t{1} << 62;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// The next four bytes as a number, or 0 when the stream ends first.
uint32_t ReadSignature(ByteStream& s) {
    uint8_t b[4];
    return s.Read(b, 4) == 4 ? Le32(b) : 0;
}

bool IsKnownSignature(uint32_t sig) {
    return sig == kLocalHeaderSig || sig == kDataDescriptorSig || sig == kCentralHeaderSig ||
           sig == kEndOfCentralSig || sig == kZip64EndSig || sig == kZip64LocatorSig;
}

// Calls visit(id, data, len) for each field of an extra block (a field cut
// by the block's end is cut to it) until visit returns true.
template <class Visit>
void ForEachExtraField(const std::vector<uint8_t>& extra, Visit visit) {
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint16_t id = Le16(&extra[pos]);
        const size_t len = std::min<size_t>(Le16(&extra[pos + 2]), extra.size() - pos - 4);
        const uint8_t* data = extra.data() + pos + 4;
        pos += 4 + len;
        if (visit(id, data, len)) return;
    }
}

// Real sizes of an entry whose 32-bit fields hold 0xFFFFFFFF. The local
// header carries both sizes in the Zip64 field (original first); writers that
// put only the escaped ones there are accepted too.
void ApplyZip64Sizes(const std::vector<uint8_t>& extra, uint32_t size32, uint32_t packed32, TFileHeader& h) {
    ForEachExtraField(extra, [&](uint16_t id, const uint8_t* data, size_t len) {
        if (id != kZip64ExtraId) return false;
        if (len >= 16) {
            if (size32 == 0xFFFFFFFF) h.Size = static_cast<int64_t>(Le64(data));
            if (packed32 == 0xFFFFFFFF) h.PackedSize = static_cast<int64_t>(Le64(data + 8));
        } else {
            size_t at = 0;
            if (size32 == 0xFFFFFFFF && at + 8 <= len) {
                h.Size = static_cast<int64_t>(Le64(data + at));
                at += 8;
            }
            if (packed32 == 0xFFFFFFFF && at + 8 <= len) h.PackedSize = static_cast<int64_t>(Le64(data + at));
        }
        return true;
    });
}

// Info-ZIP's Unicode Path field (0x7075): version 1, the CRC-32 of the header's
// own name, then the name in UTF-8. Writers on Unix store UTF-8 names without
// bit 11 and declare them here; the CRC shows the field still matches the name.
bool UnicodePathName(const std::vector<uint8_t>& extra, const std::string& rawName, std::string& name) {
    bool named = false;
    ForEachExtraField(extra, [&](uint16_t id, const uint8_t* data, size_t len) {
        if (id != 0x7075 || len < 5 || data[0] != 1) return false;
        if (Le32(data + 1) != Crc32Of(rawName.data(), rawName.size())) return true;
        std::string utf8(reinterpret_cast<const char*>(data + 5), len - 5);
        if (const size_t nul = utf8.find('\0'); nul != std::string::npos) utf8.resize(nul);
        if (utf8.empty() || !IsValidUtf8(utf8)) return true;
        std::replace(utf8.begin(), utf8.end(), '/', '\\');
        name = utf8;
        named = true;
        return true;
    });
    return named;
}

std::string ConvertName(std::string raw, uint16_t flags) {
    // The name is a C string in the format's tradition: it ends at a NUL.
    if (const size_t nul = raw.find('\0'); nul != std::string::npos) raw.resize(nul);
    std::replace(raw.begin(), raw.end(), '/', '\\');
    // Bit 11 declares UTF-8; a name that is not valid UTF-8 falls back to
    // the OEM code page so that every name comes out well-formed.
    if ((flags & kFlagUtf8) != 0 && IsValidUtf8(raw)) return raw;
    return OemCodePage().ToUtf8(raw);
}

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
int64_t PpmdEntry(TUnZip& zip, ByteStream& in, int64_t size, const std::string& name, ByteStream* out) {
    uint8_t w[2];
    if (in.Read(w, 2) != 2) throw EntryError("CRC failed in " + name);
    const uint32_t word = Le16(w);
    const int order = static_cast<int>(word & 15) + 1;
    const uint32_t mib = ((word >> 4) & 0xFF) + 1;
    const int method = static_cast<int>(word >> 12);
    // Order 1 starts no model at all: no stream can be decoded with it.
    if (order < 2) throw EntryError("Unsupported PPMd order in " + name);
    if (!zip.Ppmd) zip.Ppmd = std::make_unique<TPpmdI>();
    if (!PpmdIAllocHeap(*zip.Ppmd, mib)) throw EntryError("Out of memory");
    TCountingOutput counted(out);
    if (!PpmdIDecode(*zip.Ppmd, &counted, in, order, method, zip.Crc, size)) throw EntryError("CRC failed in " + name);
    return counted.Count();
}

void ExplodeEntry(TInputDesc& in, TOutputDesc& out) {
    const int ret = DclDecode(ReadInputBlock, &in, WriteOutputBlock, &out);
    RethrowStreamError(in, out);
    if (ret != dclOk) throw EntryError("Implode error");
}

}  // namespace

bool ReadZipHeader(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    bool afterDescriptor = false;
    for (;;) {
        const int64_t recordPos = s.Tell();
        uint32_t sig = ReadSignature(s);
        if (afterDescriptor && !IsKnownSignature(sig)) {
            // A Zip64 data descriptor has 8-byte sizes: 8 bytes more.
            s.Seek(recordPos + 8);
            sig = ReadSignature(s);
            if (sig != kLocalHeaderSig && sig != kDataDescriptorSig) return false;
        }
        afterDescriptor = false;
        if (sig == kDataDescriptorSig) {
            s.Skip(12);
            afterDescriptor = true;
            continue;
        }
        if (sig != kLocalHeaderSig) return false;

        uint8_t f[26];
        if (s.Read(f, sizeof f) != sizeof f) return false;
        const uint16_t flags = Le16(f + 2);
        const uint32_t crc = Le32(f + 10);
        const uint32_t packed32 = Le32(f + 14);
        const uint32_t size32 = Le32(f + 18);
        const uint16_t nameLen = Le16(f + 22);
        const uint16_t extraLen = Le16(f + 24);
        h.Flags = flags;
        h.Method = Le16(f + 4);
        h.Crc = crc;
        h.PackedSize = packed32;
        h.Size = size32;
        h.Encrypted = (flags & kFlagEncrypted) != 0;

        std::string raw(nameLen, '\0');
        if (s.Read(raw.data(), nameLen) != nameLen) return false;
        h.Name = ConvertName(raw, flags);

        if (extraLen > 0) {
            std::vector<uint8_t> extra(extraLen);
            if (s.Read(extra.data(), extraLen) != extraLen) return false;
            if (packed32 == 0xFFFFFFFF || size32 == 0xFFFFFFFF) ApplyZip64Sizes(extra, size32, packed32, h);
            if ((flags & kFlagUtf8) == 0) UnicodePathName(extra, raw, h.Name);
        }
        if (h.Name.empty()) h.Name = "UNKNOWN.001";
        if (h.Size < 0 || h.Size > kMaxEntrySize || h.PackedSize < 0 || h.PackedSize > kMaxEntrySize)
            throw VurError("Unsupported ZIP archive");

        if (h.Name.back() == '\\') {  // a folder entry: never listed
            s.Skip(h.PackedSize);
            continue;
        }
        if ((flags & kFlagDataDescriptor) != 0 && h.PackedSize == 0) throw VurError("Unsupported ZIP archive");
        return true;
    }
}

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
                         ByteStream* out) {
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
            ZipBzip2Decompress(in, in.Size() - start, size, zip.Crc, &counted);
            r.Written = counted.Count();
            break;
        }
        case 14: {
            const auto st = ZipLzmaDecode(ReadInputBlock, &input, WriteOutputBlock, &output, size);
            RethrowStreamError(input, output);
            ThrowDecodeStatus(st, "LZMA error");
            break;
        }
        case 93: {
            const auto st = ZipZstdDecode(ReadInputBlock, &input, WriteOutputBlock, &output);
            RethrowStreamError(input, output);
            ThrowDecodeStatus(st, "Zstandard error");
            break;
        }
        case 95: {
            const auto st = ZipXzDecode(ReadInputBlock, &input, WriteOutputBlock, &output);
            RethrowStreamError(input, output);
            ThrowDecodeStatus(st, "XZ error");
            break;
        }
        case 96: throw EntryError("Compressed JPEG is not supported");
        case 97: throw EntryError("WavPack is not supported");
        case 98: r.Written = PpmdEntry(zip, in, size, name, out); break;
        default: throw EntryError("Unknown method in " + name);
    }
    if (method != 12 && method != 98) r.Written = output.Written;
    r.Crc = CrcValue(zip.Crc);
    return r;
}

void ExtractZipEntry(TUnZip& zip, TFileHeader& h, ByteStream* out) {
    if (h.Encrypted) throw EntryError("Encryption is not supported");
    ByteStream& archive = zip.Archive;
    const int64_t start = archive.Tell();
    const int64_t end = start + h.PackedSize;
    // Stored data is its own size: another packed size means the entry is
    // damaged or made to repeat bytes that belong to other entries.
    if (h.Method == 0 && h.PackedSize != h.Size) throw EntryError("CRC failed in " + h.Name);
    ZipEntryInput in(archive, start, h.PackedSize);
    const ZipDecoded r = DecodeZipData(zip, h.Method, in, h.Size, h.Name, out);
#ifndef VUR_FUZZ_NO_CRC
    if (r.Crc != h.Crc) throw EntryError("CRC failed in " + h.Name);
#endif
    if (r.Written != h.Size) throw EntryError("CRC failed in " + h.Name);
    archive.Seek(end);
}

}  // namespace vur
