// SPDX-License-Identifier: MIT
// DRAV decoder: order-2 frequency tables with escape to order 0, a position ring per context, range coding.
#include "formats/drav.h"

#include <algorithm>
#include <cstdlib>

#include "base/error.h"
#include "base/stream.h"
#include "codecs/filters.h"
#include "formats/drav_state.h"
#include "formats/single_file.h"

namespace vur {

namespace {

inline uint8_t NextByte(TFreqDecoder& d) {
    if (d.Left > 0) {
        const int b = d.Stream->ReadByte();
        if (b >= 0) {
            --d.Left;
            return static_cast<uint8_t>(b);
        }
        d.Left = 0;
    }
    if (++d.Overrun > kFreqOverrun) throw TFreqFault{DecodeStatus::InputEnded};
    return 0;
}

template <class Count>
int DecodeFreqT(TFreqDecoder& d, uint32_t t, const Count* counts, int n) {
    // A zero total only reaches here from a table whose 16-bit sum wrapped to 0;
    // there is nothing to divide by, so the code cannot lie inside it.
    if (t == 0) throw TFreqFault{DecodeStatus::Damaged};
    d.Range /= t;
    const uint32_t v = d.Code / d.Range;
    if (v >= t) throw TFreqFault{DecodeStatus::Damaged};
    uint32_t low = 0;
    int s = 0;
    for (;; ++s) {
        // A 16-bit total never exceeds the true sum, so v < t is always found
        // within the table; the bound only guards the loop.
        if (s >= n) throw TFreqFault{DecodeStatus::Damaged};
        if (v < low + counts[s]) break;
        low += counts[s];
    }
    d.Code -= low * d.Range;
    d.Range *= counts[s];
    // Only a wrapped total lets f * Range overflow; a zero range would never normalise.
    if (d.Range == 0) throw TFreqFault{DecodeStatus::Damaged};
    while (d.Range < 0x1000000) {
        d.Range <<= 8;
        d.Code = (d.Code << 8) | NextByte(d);
    }
    return s;
}

void Rescale(TFreqTable& t) {
    uint16_t sum = 0;
    for (int e = 1; e < 512; ++e) {
        t.E[e] = static_cast<uint16_t>(t.E[e] - (t.E[e] >> 1));
        sum = static_cast<uint16_t>(sum + t.E[e]);
    }
    t.E[0] = sum;
}

// Main tables and Order0: +4, rescaled once the count reaches 256.
void AddMain(TFreqTable& t, int s) {
    t.E[1 + s] = static_cast<uint16_t>(t.E[1 + s] + 4);
    t.E[0] = static_cast<uint16_t>(t.E[0] + 4);
    if (t.E[1 + s] >= 256) Rescale(t);
}

void AddIndex(TFreqTable& t, int k) {
    t.E[1 + k] = static_cast<uint16_t>(t.E[1 + k] + 8);
    t.E[0] = static_cast<uint16_t>(t.E[0] + 8);
    if (t.E[0] >= 32768) Rescale(t);
}

int DecodeTable(TFreqDecoder& d, const TFreqTable& t) { return DecodeFreqT(d, t.E[0], t.E + 1, kDravSymbols); }

int DecodeMain(TUnDrav& u, TFreqTable& t) {
    int s;
    if (t.E[0] == 0) {
        s = DecodeTable(u.Decoder, u.Order0);
        AddMain(u.Order0, s);
        AddMain(t, kDravEscape);
    } else {
        s = DecodeTable(u.Decoder, t);
        if (s == kDravEscape) {
            TFreqTable& x = u.Excluded;
            uint16_t sum = 0;
            for (int k = 0; k < kDravEscape; ++k) {
                x.E[1 + k] = t.E[1 + k] != 0 ? 0 : u.Order0.E[1 + k];
                sum = static_cast<uint16_t>(sum + x.E[1 + k]);
            }
            x.E[1 + kDravEscape] = 0;
            x.E[0] = sum;
            if (sum == 0) throw TFreqFault{DecodeStatus::NoSymbolLeft};
            s = DecodeTable(u.Decoder, x);
            AddMain(u.Order0, s);
            AddMain(t, kDravEscape);
        }
    }
    AddMain(t, s);
    return s;
}

}  // namespace

void InitFreqDecoder(TFreqDecoder& d) {
    for (int k = 0; k < 5; ++k) d.Code = (d.Code << 8) | NextByte(d);
}

int DecodeFreq(TFreqDecoder& d, uint32_t t, const uint16_t* counts, int n) { return DecodeFreqT(d, t, counts, n); }
int DecodeFreq(TFreqDecoder& d, uint32_t t, const uint8_t* counts, int n) { return DecodeFreqT(d, t, counts, n); }

void DeleteUnDrav(TUnDrav* u) { std::free(u); }

std::unique_ptr<TUnDrav, TUnDravDeleter> NewUnDrav(ByteStream& archive) {
    // Zeroed memory is the fresh state of every table, ring and the buffer; the
    // ring and buffer need no start value, but zero keeps damaged input deterministic.
    auto* u = static_cast<TUnDrav*>(std::calloc(1, sizeof(TUnDrav)));
    if (!u) throw VurError("Out of memory");
    for (int s = 0; s < kDravEscape; ++s) u->Order0.E[1 + s] = 1;
    u->Order0.E[0] = kDravEscape;
    for (int k = 0; k < kDravRing; ++k) u->IdxFreq.E[1 + k] = 1;
    u->IdxFreq.E[0] = kDravRing;
    u->Decoder = TFreqDecoder{};
    u->Decoder.Stream = &archive;
    return std::unique_ptr<TUnDrav, TUnDravDeleter>(u);
}

namespace {

void DecodeBlocks(TUnDrav& u, const TFileHeader& h, ByteStream* out) {
    TFreqDecoder& d = u.Decoder;
    d.Left = INT64_MAX;
    d.Overrun = 0;
    InitFreqDecoder(d);
    int32_t remaining = static_cast<int32_t>(static_cast<uint32_t>(h.Size));
    uint8_t* const buf = u.Buffer;
    while (remaining > 0) {
        // Bounded by the block and by what the entry still needs, so that a
        // damaged match can neither leave the buffer nor lengthen the output.
        const int32_t limit = std::min(remaining, kDravBlockSize);
        int32_t i = 0;
        for (; i < 2 && i < limit; ++i) {
            const int s = DecodeMain(u, u.Contexts[0]);
            if (s >= 256) throw TFreqFault{DecodeStatus::Damaged};
            buf[i] = static_cast<uint8_t>(s);
        }
        while (i < limit) {
            const uint32_t c = buf[i - 2] | (uint32_t{buf[i - 1]} << 8);
            const int32_t p = i;
            const int s = DecodeMain(u, u.Contexts[c >> 6]);
            if (s < 256) {
                buf[i++] = static_cast<uint8_t>(s);
            } else {
                const int k = DecodeTable(d, u.IdxFreq);
                if (k >= kDravRing) throw TFreqFault{DecodeStatus::Damaged};
                AddIndex(u.IdxFreq, k);
                const uint32_t src = u.Slots[c][static_cast<uint8_t>(u.SlotHead[c] - k) % kDravRing];
                const int32_t len = std::min(s - 253, limit - i);
                // A slot that was never filled, or one left by an earlier block,
                // may point anywhere in the block; only a source that runs off the
                // buffer's end is refused.
                if (src + static_cast<uint32_t>(len) > static_cast<uint32_t>(kDravBlockSize))
                    throw TFreqFault{DecodeStatus::Damaged};
                for (int32_t j = 0; j < len; ++j) buf[i + j] = buf[src + j];
                i += len;
            }
            u.SlotHead[c] = static_cast<uint8_t>(u.SlotHead[c] + 1);
            u.Slots[c][u.SlotHead[c] % kDravRing] = static_cast<uint32_t>(p);
        }
        ExeFilter(buf, i, false);
        if (out) out->Write(buf, static_cast<size_t>(i));
        remaining -= i;
    }
}

}  // namespace

DecodeStatus DravDecode(TUnDrav& u, const TFileHeader& h, ByteStream* out) {
    try {
        DecodeBlocks(u, h, out);
    } catch (const TFreqFault& fault) {
        return fault.Status;
    }
    return DecodeStatus::Ok;
}

namespace {

class DravReader final : public SingleFileReader {
public:
    DravReader(ByteStream& archive, const ReaderOptions& options) : SingleFileReader(archive, options, "DRAV") {}

private:
    int64_t ReadHeader(const std::string& name) override {
        header_.Archive = &archive_;
        header_.Type = atDrav;
        header_.Size = ReadSingleFileSize(archive_, 4);
        header_.Name = name;
        return header_.Size;
    }

    void Decode(ByteStream* out) override {
        if (!undrav_) undrav_ = NewUnDrav(archive_);
        const DecodeStatus status = DravDecode(*undrav_, header_, out);
        if (status == DecodeStatus::NoSymbolLeft) throw VurError("Stream error");
        if (status != DecodeStatus::Ok) throw VurError("Data error");
    }

    TFileHeader header_;
    std::unique_ptr<TUnDrav, TUnDravDeleter> undrav_;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenDravReader(ByteStream& archive, const ReaderOptions& options) {
    return std::make_unique<DravReader>(archive, options);
}

}  // namespace vur
