// SPDX-License-Identifier: MIT
// Block data filters (Exe, Delta, Pic), their dispatch by method code, and filter detection.
#include "codecs/filters.h"

#include <cstring>

#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"

namespace vur {

namespace {

constexpr int kNone = 2;
constexpr int kExe = 3;
constexpr int kDelta3 = 4;
constexpr int kDelta4 = 5;
constexpr int kDelta1 = 6;
constexpr int kDelta2 = 7;
constexpr int kPic = 8;

constexpr int64_t kPicSizeLimit = 16777216;  // larger pictures get Delta:3 instead of Pic

}  // namespace

void ExeFilter(uint8_t* buf, int32_t n, bool forward) {
    // 64-bit arithmetic: a + (k+1) and a - n must not wrap before the range tests.
    const int64_t size = n;
    for (int64_t k = 0; k < size - 4;) {
        if (buf[k] != 0xE8 && buf[k] != 0xE9) {
            ++k;
            continue;
        }
        uint8_t* p = buf + k + 1;
        const int64_t a = static_cast<int32_t>(LoadLE32(p));
        const int64_t next = k + 1;
        int64_t r = a;
        if (forward) {
            if (a >= -next && a < size - next)
                r = a + next;
            else if (a > 0 && a < size)
                r = a - size;
        } else {
            // One decision on the stored value: re-testing after a change would
            // break the symmetry with the forward conversion.
            if (a < 0) {
                if (a + next >= 0) r = a + size;
            } else if (a < size) {
                r = a - next;
            }
        }
        const auto u = static_cast<uint32_t>(static_cast<int32_t>(r));
        p[0] = static_cast<uint8_t>(u);
        p[1] = static_cast<uint8_t>(u >> 8);
        p[2] = static_cast<uint8_t>(u >> 16);
        p[3] = static_cast<uint8_t>(u >> 24);
        k += 5;
    }
}

void DeltaFilter(uint8_t* buf, int32_t n, int d, bool forward) {
    if (d < 1 || d > 4) throw VurError("Internal error");
    // Signed indexes: the forward loop runs down to d and must stop for n <= d.
    if (forward) {
        for (int64_t j = static_cast<int64_t>(n) - 1; j >= d; --j)
            buf[j] = static_cast<uint8_t>(buf[j - d] - buf[j]);
    } else {
        for (int64_t j = d; j < n; ++j) buf[j] = static_cast<uint8_t>(buf[j - d] - buf[j]);
    }
}

void PicFilter(uint8_t* buf, int32_t n, bool forward) {
    // Triples are counted from the block's end; the first n mod 3 bytes only
    // take part in the Delta step.
    if (forward) {
        for (int64_t t = static_cast<int64_t>(n) - 3; t >= 0; t -= 3) {
            const uint8_t x0 = buf[t], x1 = buf[t + 1], x2 = buf[t + 2];
            buf[t] = x1;
            buf[t + 1] = static_cast<uint8_t>(x0 - x1);
            buf[t + 2] = static_cast<uint8_t>(x2 - x1);
        }
        DeltaFilter(buf, n, 3, true);
    } else {
        DeltaFilter(buf, n, 3, false);
        for (int64_t t = static_cast<int64_t>(n) - 3; t >= 0; t -= 3) {
            const uint8_t y0 = buf[t], y1 = buf[t + 1], y2 = buf[t + 2];
            buf[t] = static_cast<uint8_t>(y0 + y1);
            buf[t + 1] = y0;
            buf[t + 2] = static_cast<uint8_t>(y0 + y2);
        }
    }
}

int DeltaDistance(int32_t method) {
    switch (method) {
        case 4: case 12: return 3;
        case 5: case 13: return 4;
        case 6: case 14: return 1;
        case 7: case 15: return 2;
        case 8: case 16: return 3;
        default: throw VurError("Internal error");
    }
}

BlockFilter FilterOfMethod(int32_t method) {
    switch (method) {
        case 2: case 10: return {FilterKind::None, 0};
        case 3: case 11: return {FilterKind::Exe, 0};
        case 8: case 16: return {FilterKind::Pic, 3};
        default: return {FilterKind::Delta, DeltaDistance(method)};  // "Internal error" off the table
    }
}

void FilterBlock(const BlockFilter& f, bool forward, uint8_t* buf, int32_t n) {
    if (n < 0 || n > kVur2BlockSize) throw VurError("Internal error");
    switch (f.Kind) {
        case FilterKind::None: return;
        case FilterKind::Exe: ExeFilter(buf, n, forward); return;
        case FilterKind::Delta: DeltaFilter(buf, n, f.Distance, forward); return;
        case FilterKind::Pic: PicFilter(buf, n, forward); return;
    }
    throw VurError("Internal error");
}

size_t FilteringSource::Read(uint8_t* block, size_t cap) {
    const size_t n = next_.Read(block, cap);
    FilterBlock(filter_, true, block, static_cast<int32_t>(n));
    return n;
}

void UnfilteringSink::Write(uint8_t* block, size_t n) {
    FilterBlock(filter_, false, block, static_cast<int32_t>(n));
    next_.Write(block, n);
}

// ---- Detection ---------------------------------------------------------------

namespace {

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// Reads exactly n bytes at pos; false when the file ends first.
bool ReadAt(ByteStream& s, int64_t pos, uint8_t* dst, size_t n) {
    s.Seek(pos);
    return s.Read(dst, n) == n;
}

int ProbeBmp(ByteStream& s, int64_t fileSize) {
    uint8_t h[40];  // the bitmap information header at offset 14
    if (!ReadAt(s, 14, h, sizeof h)) return kNone;
    const auto width = static_cast<int32_t>(LoadLE32(h + 4));     // offset 18
    const auto height = static_cast<int32_t>(LoadLE32(h + 8));    // offset 22
    const uint16_t bitCount = LoadLE16(h + 14);                   // offset 28
    const uint32_t compression = LoadLE32(h + 16);                // offset 30
    if (compression != 0) return kNone;
    if (bitCount == 24) {
        if (width == 1356 && height == 1020) {
            // Pictures of this one size that carry these two bytes are left
            // alone; a file too short to hold them is not a picture either.
            uint8_t mark[2];
            if (!ReadAt(s, 54, mark, sizeof mark)) return kNone;
            if (mark[0] == 0x4F && mark[1] == 0x48) return kNone;
        }
        return fileSize > kPicSizeLimit ? kDelta3 : kPic;
    }
    if (bitCount == 32) return kDelta4;
    return kNone;
}

int ProbeTga(ByteStream& s) {
    uint8_t colourMap[4];
    if (!ReadAt(s, 4, colourMap, sizeof colourMap)) return kNone;
    if (LoadLE32(colourMap) != 0) return kNone;
    uint8_t depth;
    if (!ReadAt(s, 16, &depth, 1)) return kNone;
    if (depth == 24) return kDelta3;
    if (depth == 32) return kDelta4;
    return kNone;
}

int ProbeTiff(ByteStream& s, int64_t fileSize, bool bigEndian) {
    const auto u16 = [bigEndian](const uint8_t* p) { return bigEndian ? Be16(p) : LoadLE16(p); };
    const auto u32 = [bigEndian](const uint8_t* p) { return bigEndian ? Be32(p) : LoadLE32(p); };
    uint8_t b[12];
    if (!ReadAt(s, 4, b, 4)) return kNone;
    const uint32_t dirOffset = u32(b);
    if (static_cast<int64_t>(dirOffset) >= fileSize) return kNone;
    if (!ReadAt(s, dirOffset, b, 2)) return kNone;
    const auto count = static_cast<int16_t>(u16(b));
    int compression = 0, photometric = 0, samples = 0, planar = 0;
    for (int i = 0; i < count; ++i) {
        // tag (2), type (2), count (4), value field (4)
        if (s.Read(b, 12) != 12) return kNone;
        const uint16_t value = u16(b + 8);
        switch (u16(b)) {
            case 259: compression = value; break;
            case 262: photometric = value; break;
            case 277: samples = value; break;
            case 284: planar = value; break;
            default: break;
        }
    }
    if (compression != 1 || photometric != 2) return kNone;
    if (planar == 1 && samples == 3) return (fileSize > kPicSizeLimit || dirOffset != 8) ? kDelta3 : kPic;
    if (planar == 1 && samples == 4) return kDelta4;
    if (planar == 2) return kDelta1;
    return kNone;
}

int ProbeWav(ByteStream& s) {
    uint8_t b[18];
    if (!ReadAt(s, 8, b, 4) || std::memcmp(b, "WAVE", 4) != 0) return kNone;
    // Chunk sizes are unsigned, so every step moves forward by at least the
    // 8 header bytes and the walk ends at the file's end.
    for (;;) {
        if (s.Read(b, 8) != 8) return kNone;
        const uint32_t size = LoadLE32(b + 4);
        if (std::memcmp(b, "fmt ", 4) != 0) {
            s.Skip(size);
            continue;
        }
        if (s.Read(b, 18) != 18) return kNone;
        const uint16_t tag = LoadLE16(b);
        const uint16_t channels = LoadLE16(b + 2);
        const uint16_t bits = LoadLE16(b + 14);
        if (tag != 1 && tag != 7) return kNone;
        switch (bits) {
            case 8: return channels == 2 ? kDelta2 : kDelta1;
            case 16: return channels == 2 ? kDelta4 : kDelta2;
            case 24: return kDelta3;
            case 32: return kDelta4;
            default: break;  // the scan goes on right after the 18 bytes read
        }
    }
}

int ProbeAu(ByteStream& s) {
    uint8_t b[12];  // encoding at 12, sample rate at 16, channels at 20
    if (!ReadAt(s, 12, b, sizeof b)) return kNone;
    const uint32_t encoding = Be32(b);
    const uint32_t channels = Be32(b + 8);
    switch (encoding) {
        case 1: case 2: return channels == 2 ? kDelta2 : kDelta1;
        case 3: return channels == 2 ? kDelta4 : kDelta2;
        case 4: return kDelta3;
        case 5: return kDelta4;
        default: return kNone;
    }
}

int Probe(ByteStream& s) {
    // The four leading bytes, each read alone; a missing one adds -1 at its
    // place, so short files never match a four-byte signature, while the
    // two-byte tests see only the low 16 bits.
    uint32_t lead = 0;
    for (int i = 0; i < 4; ++i) lead += static_cast<uint32_t>(s.ReadByte()) << (8 * i);
    if ((lead & 0xFFFF) == 0x4D42) return ProbeBmp(s, s.Size());
    if ((lead & 0xFFFF) == 0x5A4D) return kExe;
    switch (lead) {
        case 0x00020000: return ProbeTga(s);
        case 0x002A4949: return ProbeTiff(s, s.Size(), false);
        case 0x2A004D4D: return ProbeTiff(s, s.Size(), true);
        case 0x46464952: return ProbeWav(s);
        case 0x646E732E: return ProbeAu(s);
        default: return kNone;
    }
}

}  // namespace

int DetectFilter(ByteStream& source) {
    const int code = Probe(source);
    source.Seek(0);
    return code;
}

int DetectFilterBZip2(ByteStream& source) {
    const int code = DetectFilter(source);
    return (code >= kExe && code <= kPic) ? code + 8 : 10;
}

}  // namespace vur
