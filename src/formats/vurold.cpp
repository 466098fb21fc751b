// SPDX-License-Identifier: MIT
// Older container decoder: orders 3/1/0 with escapes over 8-bit counts, hash-predicted matches.
#include "formats/vurold.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/codepage.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/filters.h"
#include "codecs/legacy_filters.h"
#include "formats/vurold_state.h"

namespace vur {

namespace {

inline uint32_t Word(const uint8_t* b) { return LoadLE32(b); }
// w(i): the four bytes before i; v(i): the four before those.
inline uint32_t W(const uint8_t* buf, int32_t i) { return Word(buf + i - 4); }
inline uint32_t V(const uint8_t* buf, int32_t i) { return Word(buf + i - 8); }

inline uint32_t LongSlot(const uint8_t* buf, int32_t i) { return ((W(buf, i) >> 11) ^ V(buf, i)) & 0xFFFFF; }
inline uint32_t ShortSlot(const uint8_t* buf, int32_t i) { return ((W(buf, i) >> 11) ^ W(buf, i)) & 0xFFFFF; }
inline uint32_t Last2Slot(const uint8_t* buf, int32_t i) { return W(buf, i) >> 16; }

void Add4(TCountTable& t, int d) {
    t.Count[d] = static_cast<uint8_t>(t.Count[d] + 4);
    if (t.Count[d] > 251) {
        uint32_t sum = 0;
        for (uint8_t& c : t.Count) {
            c = static_cast<uint8_t>(c - (c >> 1));
            sum += c;
        }
        t.Total = sum;
    } else {
        t.Total += 4;
    }
}

inline int Decode(TFreqDecoder& d, const TCountTable& t) { return DecodeFreq(d, t.Total, t.Count, kVurOldSymbols); }

// Escapes from order 3 (T) to order 1 (U) to order 0. A table whose escape
// count is still 0 has never been used and is passed over without decoding.
int DecodeSymbol(TUnVur& u, TCountTable& t, TCountTable& o1) {
    int d = 0;
    if (t.Count[0] != 0) {
        d = Decode(u.Decoder, t);
        if (d != 0) {
            Add4(t, d);
            return d;
        }
    }
    Add4(t, 0);
    if (o1.Count[0] != 0) d = Decode(u.Decoder, o1);
    if (d == 0) {
        Add4(o1, 0);
        d = Decode(u.Decoder, u.Order0);
        Add4(u.Order0, d);
    }
    Add4(o1, d);
    Add4(t, d);
    return d;
}

// The source is not transmitted: both sides predict it from the hash slots.
// Every recorded position is 0 or at least 8, so v(a) and w(b) stay in the buffer.
int32_t MatchSource(const TUnVur& u, int32_t i) {
    const uint8_t* buf = u.Buffer;
    const int32_t a = u.MatchLong[LongSlot(buf, i)];
    if (0 < a && a < i && V(buf, a) == V(buf, i) && W(buf, a) == W(buf, i)) return a;
    const int32_t b = u.MatchShort[ShortSlot(buf, i)];
    if (0 < b && b < i && W(buf, b) == W(buf, i)) return b;
    const int32_t c = u.MatchLast2[Last2Slot(buf, i)];
    return c < i ? c : 0;
}

void InverseFilter(int param, uint8_t* buf, int32_t n) {
    switch (param) {
        case 1: legacy::InverseCallJump24(buf, n); break;
        case 2:
        case 3:
        case 4:
        case 5: DeltaFilter(buf, n, param - 1, false); break;
        case 6: ExeFilter(buf, n, false); break;
        default: break;  // 0 and 7..255: stored unfiltered
    }
}

void ResetTable(TCountTable& t, uint32_t key) {
    t.Key = key;
    t.Total = 0;
    std::memset(t.Count, 0, sizeof t.Count);
}

}  // namespace

TCountTable& FindContext(TUnVur& u, uint32_t key) {
    const uint32_t h = (key ^ (key >> 7)) & 0xFFFF;
    TCountTable* const probe = u.Hashed + h;
    for (int j = 0; j < 4; ++j) {
        if (probe[j].Total == 0) {
            ResetTable(probe[j], key);
            return probe[j];
        }
        if (probe[j].Key == key) return probe[j];
    }
    int least = 0;
    for (int j = 1; j < 4; ++j)
        if (probe[j].Total < probe[least].Total) least = j;
    ResetTable(probe[least], key);
    return probe[least];
}

void DeleteUnVur(TUnVur* u) {
    if (!u) return;
    std::free(u->Hashed);
    std::free(u);
}

std::unique_ptr<TUnVur, TUnVurDeleter> NewUnVur(ByteStream& archive) {
    // Zeroed memory is the fresh state of the tables and match slots.
    std::unique_ptr<TUnVur, TUnVurDeleter> u(static_cast<TUnVur*>(std::calloc(1, sizeof(TUnVur))));
    if (!u) throw VurError("Out of memory");
    u->Hashed = static_cast<TCountTable*>(std::calloc(kVurOldHashed, sizeof(TCountTable)));
    if (!u->Hashed) throw VurError("Out of memory");
    for (int d = 1; d < kVurOldSymbols; ++d) u->Order0.Count[d] = 1;
    u->Order0.Total = kVurOldSymbols - 1;
    u->Decoder = TFreqDecoder{};
    u->Decoder.Stream = &archive;
    return u;
}

namespace {

void DecodeBlocks(TUnVur& u, int param, int32_t size, ByteStream* out) {
    TFreqDecoder& dec = u.Decoder;
    InitFreqDecoder(dec);  // Range carries over from the previous entry
    uint8_t* const buf = u.Buffer;
    int64_t count = 0, written = 0;
    while (count < size) {
        int32_t i = 0;
        while (i < 8 && count < size) {
            ++count;
            const int d = DecodeSymbol(u, FindContext(u, 0), u.Order1[0]);
            buf[i++] = static_cast<uint8_t>(d - 1);
        }
        while (i < kVurOldBlockSize && count < size) {
            const int32_t p = i;
            TCountTable& t = FindContext(u, W(buf, i) >> 8);
            const int d = DecodeSymbol(u, t, u.Order1[buf[i - 1]]);
            if (d - 1 < 256) {
                buf[i++] = static_cast<uint8_t>(d - 1);
                ++count;
            } else {
                const int32_t len = d - 253;
                count += len;
                const int32_t src = MatchSource(u, i);
                const int32_t n = std::min(len, kVurOldBlockSize - i);
                for (int32_t j = 0; j < n; ++j) buf[i + j] = buf[src + j];
                i += n;
            }
            u.MatchLong[LongSlot(buf, p)] = p;
            u.MatchShort[ShortSlot(buf, p)] = p;
            u.MatchLast2[Last2Slot(buf, p)] = p;
        }
        if (out) {
            // The whole block is filtered as decoded; only the bytes the entry
            // declares are written, however far a damaged match ran.
            InverseFilter(param, buf, i);
            const int64_t n = std::min<int64_t>(i, size - written);
            out->Write(buf, static_cast<size_t>(n));
            written += n;
        }
    }
}

}  // namespace

DecodeStatus VurOldDecode(TUnVur& u, const TFileHeader& h, ByteStream* out) {
    TFreqDecoder& dec = u.Decoder;
    ByteStream& in = *dec.Stream;
    // The size field is unsigned 32-bit but counted as signed, so entries of
    // 2 GiB or more code nothing (passing over one keeps the model in step).
    const int32_t size = static_cast<int32_t>(static_cast<uint32_t>(h.Size));
    const int64_t packed = std::max<int64_t>(h.PackedSize, 0);
    const int64_t end = in.Tell() + packed;
    dec.Left = packed;
    dec.Overrun = 0;
    try {
        DecodeBlocks(u, h.Param, size, out);
    } catch (const TFreqFault& fault) {
        return fault.Status;
    }
    if (in.Tell() != end) in.Seek(end);
    return DecodeStatus::Ok;
}


bool ReadVurOldHeader(TFileHeader& h) {
    ByteStream& s = *h.Archive;
    uint8_t sig[4];
    if (s.Read(sig, 4) != 4 || std::memcmp(sig, "\2VUR", 4) != 0) return false;
    const int param = s.ReadByte();
    if (param < 0) return false;
    std::string raw;
    for (int i = 0; i < 2048; ++i) {
        const int c = s.ReadByte();
        if (c < 0) return false;
        if (c == 0) break;
        raw += static_cast<char>(c);
    }
    uint8_t sizes[8];
    if (s.Read(sizes, 8) != 8) return false;
    h.Name = AnsiCodePage().ToUtf8(raw);
    h.Param = param;
    h.Size = LoadLE32(sizes);
    h.PackedSize = LoadLE32(sizes + 4);
    h.Crc = 0;
    h.Method = 0;
    return true;
}

namespace {

class VurOldReader final : public ArchiveReader {
public:
    VurOldReader(ByteStream& archive, const ReaderOptions& options) : archive_(archive), options_(options) {
        header_.Archive = &archive_;
        header_.Type = atVurOld;
    }

    bool NextEntry(ArchiveEntry& entry) override {
        if (pending_) SkipData();
        if (!ReadVurOldHeader(header_)) return false;
        entry = ArchiveEntry();
        entry.Name = header_.Name;
        entry.Size = header_.Size;
        entry.PackedSize = header_.PackedSize;
        entry.Method = "VUR";
        pending_ = true;
        return true;
    }

    void ReadData(ByteStream* out) override {
        if (!pending_) throw VurError("Internal error");
        pending_ = false;
        Decode(out);
    }

    void SkipData() override {
        if (!pending_) return;
        pending_ = false;
        if (options_.ListOnly)
            archive_.Skip(header_.PackedSize);
        else
            Decode(nullptr);
    }

private:
    void Decode(ByteStream* out) {
        // An entry of 2 GiB or more codes nothing (its size counts as signed):
        // written, it would be an empty file.
        if (out && header_.Size > INT32_MAX) throw VurError("Size error");
        if (!unvur_) unvur_ = NewUnVur(archive_);
        if (VurOldDecode(*unvur_, header_, out) != DecodeStatus::Ok) throw VurError("The file is corrupt");
    }

    ByteStream& archive_;
    ReaderOptions options_;
    TFileHeader header_;
    std::unique_ptr<TUnVur, TUnVurDeleter> unvur_;
    bool pending_ = false;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenVurOldReader(ByteStream& archive, const ReaderOptions& options) {
    return std::make_unique<VurOldReader>(archive, options);
}

}  // namespace vur
