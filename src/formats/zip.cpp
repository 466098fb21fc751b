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
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "codecs/ppmd_i.h"
#include "codecs/dcl.h"
#include "codecs/inflate64.h"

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


// The next four bytes as a number, or 0 when the stream ends first.
uint32_t ReadSignature(ByteStream& s) {
    uint8_t b[4];
    return s.Read(b, 4) == 4 ? LoadLE32(b) : 0;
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
        const uint16_t id = LoadLE16(&extra[pos]);
        const size_t len = std::min<size_t>(LoadLE16(&extra[pos + 2]), extra.size() - pos - 4);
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
            if (size32 == 0xFFFFFFFF) h.Size = static_cast<int64_t>(LoadLE64(data));
            if (packed32 == 0xFFFFFFFF) h.PackedSize = static_cast<int64_t>(LoadLE64(data + 8));
        } else {
            size_t at = 0;
            if (size32 == 0xFFFFFFFF && at + 8 <= len) {
                h.Size = static_cast<int64_t>(LoadLE64(data + at));
                at += 8;
            }
            if (packed32 == 0xFFFFFFFF && at + 8 <= len) h.PackedSize = static_cast<int64_t>(LoadLE64(data + at));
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
        if (LoadLE32(data + 1) != Crc32Of(rawName.data(), rawName.size())) return true;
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

// {archive, buffer}: the decoders' input. Serves the entry's packed bytes in
// pieces of up to 8 MiB; a decoder that wants more than the packed size
// (a damaged size field) gets the bytes that follow in smaller pieces.
struct TInputDesc {
    ByteStream& Archive;
    uint8_t* Buffer;
    int64_t End;
    std::exception_ptr Error;
};

unsigned ReadInputBlock(void* desc, unsigned char** buf) {
    auto& in = *static_cast<TInputDesc*>(desc);
    const int64_t pos = in.Archive.Tell();
    const size_t want =
        pos < in.End ? static_cast<size_t>(std::min<int64_t>(in.End - pos, kBufferSize)) : ByteStream::kBufferSize;
    *buf = in.Buffer;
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

void ZipCopyStored(TUnZip& zip, const TFileHeader& h, ByteStream* out) {
    int64_t remaining = h.Size;
    while (remaining > 0) {
        const size_t piece = static_cast<size_t>(std::min<int64_t>(remaining, kBufferSize));
        const size_t got = zip.Archive.Read(zip.Buffer.get(), piece);
        UpdateCrc(zip.Crc, zip.Buffer.get(), got);
        if (out != nullptr) out->Write(zip.Buffer.get(), got);
        if (got < piece) return;  // cut short by the end of the file: the CRC check reports it
        remaining -= static_cast<int64_t>(got);
    }
}

void Inflate(TUnZip& zip, TInputDesc& in, TOutputDesc& out) {
    z_stream strm{};
    if (inflateBackInit(&strm, 15, zip.Window.get()) != Z_OK) throw VurError("Inflate init error");
    const int ret = inflateBack(&strm, ReadInputBlock, &in, WriteOutputBlock, &out);
    inflateBackEnd(&strm);
    RethrowStreamError(in, out);
    if (ret != Z_STREAM_END) throw VurError("Inflate error");
}

void Inflate64Entry(TUnZip& zip, TInputDesc& in, TOutputDesc& out) {
    z_stream strm{};
    if (Inflate64Init(&strm, zip.Window.get(), ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK)
        throw VurError("Inflate64 init error");
    const int ret = Inflate64(&strm, ReadInputBlock, &in, WriteOutputBlock, &out);
    Inflate64End(&strm);
    RethrowStreamError(in, out);
    if (ret != Z_STREAM_END) throw VurError("Inflate64 error");
}

// Method 98: a parameter word (order - 1 in bits 0-3, memory in MiB - 1 in
// bits 4-11, restoration method in bits 12-15), then the PPMd variant I
// stream. The heap stays held from entry to entry while their memory sizes
// agree: the model never reads what an earlier one left in it, and fresh
// pages for every entry of an archive of small files cost more than the
// decoding.
void PpmdEntry(TUnZip& zip, const TFileHeader& h, ByteStream* out) {
    uint8_t w[2];
    if (zip.Archive.Read(w, 2) != 2) throw VurError("CRC failed in " + h.Name);
    const uint32_t word = LoadLE16(w);
    const int order = static_cast<int>(word & 15) + 1;
    const uint32_t mib = ((word >> 4) & 0xFF) + 1;
    const int method = static_cast<int>(word >> 12);
    // Order 1 starts no model at all: no stream can be decoded with it.
    if (order < 2) throw VurError("Unsupported PPMd order in " + h.Name);
    if (!zip.Ppmd) zip.Ppmd = std::make_unique<TPpmdI>();
    if (!PpmdIAllocHeap(*zip.Ppmd, mib)) throw VurError("Out of memory");
    if (!PpmdIDecode(*zip.Ppmd, out, zip.Archive, order, method, zip.Crc, h.Size))
        throw VurError("CRC failed in " + h.Name);
}

void ExplodeEntry(TInputDesc& in, TOutputDesc& out) {
    const int ret = DclDecode(ReadInputBlock, &in, WriteOutputBlock, &out);
    RethrowStreamError(in, out);
    if (ret != dclOk) throw VurError("Implode error");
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
        const uint16_t flags = LoadLE16(f + 2);
        const uint32_t crc = LoadLE32(f + 10);
        const uint32_t packed32 = LoadLE32(f + 14);
        const uint32_t size32 = LoadLE32(f + 18);
        const uint16_t nameLen = LoadLE16(f + 22);
        const uint16_t extraLen = LoadLE16(f + 24);
        h.Flags = flags;
        h.Method = LoadLE16(f + 4);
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
        case 14: return "LZMA *";
        case 96: return "Compressed JPEG *";
        case 97: return "WavPack *";
        case 98: return "PPMd";
        default: return "Unknown";
    }
}

std::unique_ptr<TUnZip, void (*)(TUnZip*)> NewUnZip(ByteStream& archive) {
    return {new TUnZip(archive), [](TUnZip* z) { delete z; }};
}

void ExtractZipEntry(TUnZip& zip, TFileHeader& h, ByteStream* out) {
    if (h.Encrypted) throw VurError("Encryption is not supported");
    ByteStream& archive = zip.Archive;
    zip.Crc.Reg = 0xFFFFFFFF;
    const int64_t end = archive.Tell() + h.PackedSize;
    TInputDesc in{archive, zip.Buffer.get(), end, nullptr};
    TOutputDesc output{out, zip.Crc, h.Size, 0, nullptr};

    switch (h.Method) {
        case 0: ZipCopyStored(zip, h, out); break;
        case 8: Inflate(zip, in, output); break;
        case 9: Inflate64Entry(zip, in, output); break;
        case 10: ExplodeEntry(in, output); break;
        case 12: ZipBzip2Decompress(archive, h.PackedSize, h.Size, zip.Crc, out); break;
        case 14: throw VurError("LZMA is not supported");
        case 96: throw VurError("Compressed JPEG is not supported");
        case 97: throw VurError("WavPack is not supported");
        case 98: PpmdEntry(zip, h, out); break;
        default: throw VurError("Unknown method in " + h.Name);
    }
#ifndef VUR_FUZZ_NO_CRC
    if (CrcValue(zip.Crc) != h.Crc) throw VurError("CRC failed in " + h.Name);
#endif
    archive.Seek(end);
}

namespace {

class ZipReader final : public ArchiveReader {
public:
    explicit ZipReader(ByteStream& archive) : archive_(archive) {
        header_.Archive = &archive_;
        header_.Type = atZip;
    }

    bool NextEntry(ArchiveEntry& entry) override {
        if (pending_) SkipData();
        // The records before the entry (data descriptors, folders) are read
        // again by a reader sent here with SeekEntry, and lead to the same entry.
        entryOffset_ = archive_.Tell();
        if (!ReadZipHeader(header_)) return false;
        entry = ArchiveEntry();
        entry.Name = header_.Name;
        entry.Size = header_.Size;
        entry.PackedSize = header_.PackedSize;
        entry.Crc = header_.Crc;
        entry.HasCrc = true;
        entry.Method = ZipMethodName(header_.Method);
        entry.Encrypted = header_.Encrypted;
        pending_ = true;
        return true;
    }

    void ReadData(ByteStream* out) override {
        if (!pending_) throw VurError("Internal error");
        pending_ = false;
        if (!unzip_) unzip_ = NewUnZip(archive_);
        ExtractZipEntry(*unzip_, header_, out);
    }

    void SkipData() override {
        if (!pending_) return;
        pending_ = false;
        archive_.Skip(header_.PackedSize);
    }

    int64_t EntryOffset() const override { return entryOffset_; }
    void SeekEntry(int64_t offset) override {
        pending_ = false;
        archive_.Seek(offset);
    }

private:
    ByteStream& archive_;
    TFileHeader header_;
    int64_t entryOffset_ = -1;
    std::unique_ptr<TUnZip, void (*)(TUnZip*)> unzip_{nullptr, [](TUnZip*) {}};
    bool pending_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenZipReader(ByteStream& archive, const ReaderOptions&) {
    return std::make_unique<ZipReader>(archive);
}

}  // namespace vur
