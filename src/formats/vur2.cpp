// SPDX-License-Identifier: MIT
// VUR2 reading: headers, the codec object, decoding with the length and CRC checks, the reader.
#include "formats/vur2.h"

#include <cstring>
#include <limits>

#include "base/codepage.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/bzip2.h"
#include "codecs/filters.h"

namespace vur {

TVur2::TVur2(ByteStream& archive)
    : Buffer(new uint8_t[kVur2BlockSize]), Archive(archive), ppmd_(nullptr, [](TPpmd*) {}) {
    IO.Buffer = Buffer.get();
    InitCrc(Crc);
}

TVur2::~TVur2() = default;

TFeno& TVur2::Feno() {
    if (!feno_) feno_ = NewFeno(Archive);
    return *feno_;
}

TPpmd& TVur2::Ppmd() {
    if (!ppmd_) ppmd_ = NewPpmd();
    return *ppmd_;
}

MemoryStream& TVur2::TrialSink() {
    if (!trialSink_) trialSink_ = std::make_unique<MemoryStream>();
    return *trialSink_;
}

TFeno& TVur2::TrialFeno() {
    if (!trialFeno_) trialFeno_ = NewFeno(TrialSink());
    return *trialFeno_;
}

namespace {

// Reads exactly n bytes of a header; a header cut by the end of the file is broken.
void ReadHeaderBytes(ByteStream& s, uint8_t* dst, size_t n) {
    if (s.Read(dst, n) != n) throw VurError("Archive header broken");
}

}  // namespace

bool ReadVur2Header(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    uint8_t sig[4];
    if (s.Read(sig, 4) < 4) return false;  // 0 to 3 stray bytes end the archive
    if (std::memcmp(sig, "VUR2", 4) != 0) throw VurError("Archive header broken");
    const int m = s.ReadByte();
    if (m < 0) throw VurError("Archive header broken");
    h.Method = m;
    std::string raw;
    for (int i = 0; i < 2048; ++i) {
        const int c = s.ReadByte();
        if (c < 0) throw VurError("Archive header broken");
        if (c == 0) break;
        raw += static_cast<char>(c);
    }
    h.Name = AnsiCodePage().ToUtf8(raw);
    uint8_t b[16];
    ReadHeaderBytes(s, b, 4);
    const uint32_t size32 = LoadLE32(b);
    if (size32 == 0xFFFFFFFFu) {
        ReadHeaderBytes(s, b, 16);
        h.Size = static_cast<int64_t>(LoadLE64(b));
        h.PackedSize = static_cast<int64_t>(LoadLE64(b + 8));
    } else {
        ReadHeaderBytes(s, b, 4);
        h.Size = size32;
        h.PackedSize = LoadLE32(b);
    }
    ReadHeaderBytes(s, b, 4);
    h.Crc = LoadLE32(b);
    // Sizes beyond the 63-bit range cannot be positions; such a header is broken.
    if (h.Size < 0 || h.PackedSize < 0) throw VurError("Archive header broken");
    h.Encrypted = false;
    return true;
}

void SkipData(TFileHeader& h) { h.Archive->Skip(h.PackedSize); }

std::string MethodName(int method) {
    static const char* const kNames[] = {
        "Store",        "FENO",         "PPMd",         "Exe PPMd",      "Delta:3 PPMd",  "Delta:4 PPMd",
        "Delta:1 PPMd", "Delta:2 PPMd", "Pic PPMd",     "Unknown",       "BZip2",         "Exe BZip2",
        "Delta:3 BZip2", "Delta:4 BZip2", "Delta:1 BZip2", "Delta:2 BZip2", "Pic BZip2",
    };
    if (method < 0 || method > 16) return "Unknown";
    return kNames[method];
}

void StoreRead(TVur2& v, const TFileHeader& h, ByteStream* out, int64_t count) {
    while (count > 0) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(count, kVur2BlockSize));
        if (v.Archive.Read(v.Buffer.get(), n) != n) throw EntryError("CRC failed in " + h.Name);
        UpdateCrc(v.Crc, v.Buffer.get(), n);
        if (out) out->Write(v.Buffer.get(), n);
        count -= static_cast<int64_t>(n);
    }
}

void DecodeEntry(TVur2& v, TFileHeader& h, ByteStream* out) {
    v.IO.Source = nullptr;
    v.IO.Sink = nullptr;
    v.IO.Avail = 0;
    v.IO.Pos = 0;
    v.Crc.Reg = 0xFFFFFFFFu;
    const int64_t start = v.Archive.Tell();
    if (h.PackedSize > std::numeric_limits<int64_t>::max() - start) throw VurError("Archive header broken");
    const int64_t next = start + h.PackedSize;
    const int m = h.Method;
    DecodeStatus status = DecodeStatus::Ok;
    if (m == 0) {
        // Store never reads past its own data, so an entry whose data is
        // shorter than its size fails at once; room to spare is skipped.
        if (h.PackedSize < h.Size) throw EntryError("CRC failed in " + h.Name);
        StoreRead(v, h, out, h.Size);
    } else if (m == 1) {
        // A stream that ends early has produced fewer bytes than the size:
        // that entry fails even if the bytes it gave match the checksum.
        if (!FenoDecode(v.Feno(), h.Size, &v.Crc, out)) throw EntryError("CRC failed in " + h.Name);
    } else if ((m >= 2 && m <= 8) || (m >= 10 && m <= 16)) {
        // The block codecs hand each block to the chain: the method's filter
        // undone, then the entry's CRC, length and output.
        EntrySink entry(v.Crc, out);
        const BlockFilter filter = FilterOfMethod(m);
        UnfilteringSink unfiltered(filter, entry);
        v.IO.Sink = filter.Kind == FilterKind::None ? static_cast<BlockSink*>(&entry) : &unfiltered;
        status = m <= 8 ? PpmdDecode(v.Ppmd(), v.Archive, v.IO, 16, h.Size) : Bzip2Decompress(v.IO, v.Archive, h.Size);
        v.IO.Sink = nullptr;
        if (status == DecodeStatus::Ok && entry.Length() != h.Size) status = DecodeStatus::InputEnded;
    } else {
        throw EntryError("Unknown method in " + h.Name);
    }
    // A stream that is damaged, ends early or runs on past the recorded
    // size fails like a checksum mismatch, even when its bytes would match.
    if (status != DecodeStatus::Ok) throw EntryError("CRC failed in " + h.Name);
#ifndef VUR_FUZZ_NO_CRC
    if (CrcValue(v.Crc) != h.Crc) throw EntryError("CRC failed in " + h.Name);
#endif
    v.Archive.Seek(next);
}


namespace {

class Vur2Reader final : public ArchiveReader {
public:
    explicit Vur2Reader(ByteStream& archive) : archive_(archive) {
        header_.Archive = &archive_;
        header_.Type = atVur2;
    }

    bool NextEntry(ArchiveEntry& entry) override {
        if (pending_) SkipData();
        entryOffset_ = archive_.Tell();
        if (!ReadVur2Header(header_)) return false;
        pending_ = true;
        entry = ArchiveEntry();
        entry.Name = header_.Name;
        entry.Size = header_.Size;
        entry.PackedSize = header_.PackedSize;
        entry.Crc = header_.Crc;
        entry.HasCrc = true;
        entry.Method = MethodName(header_.Method);
        return true;
    }

    void ReadData(ByteStream* out) override {
        if (!pending_) throw VurError("Internal error");
        pending_ = false;
        if (!codec_) codec_ = std::make_unique<TVur2>(archive_);
        DecodeEntry(*codec_, header_, out);
    }

    void SkipData() override {
        if (!pending_) return;
        pending_ = false;
        vur::SkipData(header_);
    }

    int64_t EntryOffset() const override { return entryOffset_; }
    void SeekEntry(int64_t offset) override {
        pending_ = false;
        archive_.Seek(offset);
    }

private:
    ByteStream& archive_;
    TFileHeader header_;
    std::unique_ptr<TVur2> codec_;  // made when the first entry is decoded
    int64_t entryOffset_ = -1;
    bool pending_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenVur2Reader(ByteStream& archive, const ReaderOptions&) {
    return std::make_unique<Vur2Reader>(archive);
}

}  // namespace vur
