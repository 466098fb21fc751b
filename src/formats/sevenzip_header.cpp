// SPDX-License-Identifier: MIT
// The 7z header read for its coders, substream CRCs, empty-stream flags and names.
#include "formats/sevenzip_header.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/stream.h"

namespace vur {

namespace {

// Reads a 7z archive's header and returns, keyed by file name with '/' separators, each file with
// data's method string, its packed size when it is alone in its folder, and its CRC.
// ReadSevenZipFileInfo checks the 32-byte start header and reads the header it points to. Parse
// then unpacks one LZMA-encoded header through ReadStreams and UnpackHeader, and walks the streams
// and files sections. Every read goes through a bounded Cursor, which throws Bad on overrun or on
// a value it does not expect; Bad is caught only at the top, where it yields an empty map. Headers
// above kMaxHeader (64 MiB) are refused.
constexpr uint64_t kMaxHeader = 64 << 20;

// Property IDs that open each header section. Where a section is expected, any ID that the code
// below does not check for raises Bad.
enum : uint8_t {
    kEnd = 0x00, kHeader = 0x01, kArchiveProperties = 0x02, kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04, kFilesInfo = 0x05, kPackInfo = 0x06, kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08, kSize = 0x09, kCrc = 0x0A, kFolder = 0x0B, kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D, kEmptyStream = 0x0E, kName = 0x11, kDummy = 0x19, kEncodedHeader = 0x17,
};

// Thrown by every check in this file and caught only in ReadSevenZipFileInfo.
struct Bad {};  // the header is not what it claims; nothing is reported

// Reads little-endian values from a byte range it does not own, moving only forward; any read past
// the end throws Bad.
class Cursor {
public:
    Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint8_t Byte() {
        if (at_ >= n_) throw Bad();
        return p_[at_++];
    }
    // A 7z variable-length number: each leading one bit of the first byte adds one more
    // little-endian byte, and the first byte's remaining low bits form the top. Example: first
    // 0x85 then 0x10 gives 0x10 | (0x05 << 8) = 0x510; a first byte of 0xFF reads eight full
    // bytes.
    uint64_t Number() {
        const uint8_t first = Byte();
        uint8_t mask = 0x80;
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
            value |= static_cast<uint64_t>(Byte()) << (8 * i);
            mask >>= 1;
        }
        return value;
    }
    // A count of things that each take at least one byte of what is left.
    size_t Count() {
        const uint64_t v = Number();
        // A count more than one above the bytes left raises Bad, which bounds the vectors sized
        // from it.
        if (v > n_ - at_ + 1) throw Bad();
        return static_cast<size_t>(v);
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        return v;
    }
    void Skip(uint64_t n) {
        if (n > n_ - at_) throw Bad();
        at_ += static_cast<size_t>(n);
    }
    const uint8_t* Here() const { return p_ + at_; }
    size_t Left() const { return n_ - at_; }
    // Most significant bit first, eight flags per byte, so a count of 10 reads two bytes.
    std::vector<bool> Bits(size_t count) {
        std::vector<bool> v(count);
        uint8_t b = 0, mask = 0;
        for (size_t i = 0; i < count; ++i) {
            if (mask == 0) {
                b = Byte();
                mask = 0x80;
            }
            v[i] = (b & mask) != 0;
            mask >>= 1;
        }
        return v;
    }
    // A nonzero leading byte means every item is defined and no bit vector follows.
    std::vector<bool> OptionalBits(size_t count) {
        if (Byte() != 0) return std::vector<bool>(count, true);
        return Bits(count);
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
};

struct Coder {
    std::vector<uint8_t> Id;
    std::vector<uint8_t> Props;
    // Simple coders take one input and give one output; only the complex-coder flag changes these.
    uint64_t NumIn = 1, NumOut = 1;
};

struct Folder {
    std::vector<Coder> Coders;
    std::vector<uint64_t> UnpackSizes;
    std::optional<uint32_t> Crc;
    // Stays 1 when the header has no substreams count for the folder.
    size_t NumSubstreams = 1;
    uint64_t NumPacked = 1;  // packed streams it reads, taken in order from the archive's list
};

struct Streams {
    uint64_t PackPos = 0;
    std::vector<uint64_t> PackSizes;
    std::vector<Folder> Folders;
    std::vector<std::optional<uint32_t>> SubstreamCrcs;  // per substream, folder after folder
};

// For each item marked defined, reads a 32-bit little-endian CRC; undefined items stay empty.
std::vector<std::optional<uint32_t>> Digests(Cursor& c, size_t count) {
    const auto defined = c.OptionalBits(count);
    std::vector<std::optional<uint32_t>> out(count);
    for (size_t i = 0; i < count; ++i)
        if (defined[i]) out[i] = c.U32();
    return out;
}

// Reads one folder's coders, then passes over its bind pairs and packed-stream indexes. Example:
// BCJ2 (4 in, 1 out) plus three one-to-one coders gives totalIn 7 and totalOut 4, so 3 bind pairs
// and 7 - 3 = 4 packed streams, whose 4 indexes are read. A lone LZMA coder has no bind pairs and
// one packed stream, so no index is stored.
void ReadFolder(Cursor& c, Folder& f) {
    const size_t numCoders = c.Count();
    if (numCoders == 0 || numCoders > 64) throw Bad();
    uint64_t totalIn = 0, totalOut = 0;
    for (size_t i = 0; i < numCoders; ++i) {
        const uint8_t flags = c.Byte();
        if (flags & 0x80) throw Bad();  // alternative methods: never written
        Coder k;
        // The low four bits of the flags give the length of the coder ID.
        const size_t idSize = flags & 0x0F;
        for (size_t j = 0; j < idSize; ++j) k.Id.push_back(c.Byte());
        if (flags & 0x10) {
            k.NumIn = c.Number();
            k.NumOut = c.Number();
            if (k.NumIn > 64 || k.NumOut > 64) throw Bad();
        }
        if (flags & 0x20) {
            const size_t n = c.Count();
            if (n > c.Left()) throw Bad();
            k.Props.assign(c.Here(), c.Here() + n);
            c.Skip(n);
        }
        totalIn += k.NumIn;
        totalOut += k.NumOut;
        f.Coders.push_back(std::move(k));
    }
    if (totalOut == 0) throw Bad();
    for (uint64_t i = 0; i + 1 < totalOut; ++i) {
        c.Number();
        c.Number();
    }
    // Without this check, packed would wrap below zero.
    if (totalIn < totalOut - 1) throw Bad();
    const uint64_t packed = totalIn - (totalOut - 1);
    if (packed > 1)
        for (uint64_t i = 0; i < packed; ++i) c.Number();
    f.NumPacked = packed;
    // Sized now but filled only after kCodersUnpackSize, once every folder has been read.
    f.UnpackSizes.resize(totalOut);
}

// Reads pack, unpack and substreams sections in whatever order they come, until kEnd. Pack-stream
// CRCs are read only to pass over them.
void ReadStreams(Cursor& c, Streams& s) {
    for (;;) {
        const uint8_t id = c.Byte();
        if (id == kEnd) return;
        if (id == kPackInfo) {
            s.PackPos = c.Number();
            const size_t n = c.Count();
            for (uint8_t t = c.Byte(); t != kEnd; t = c.Byte()) {
                if (t == kSize) {
                    s.PackSizes.resize(n);
                    for (auto& v : s.PackSizes) v = c.Number();
                } else if (t == kCrc) {
                    Digests(c, n);
                } else {
                    throw Bad();
                }
            }
        } else if (id == kUnpackInfo) {
            if (c.Byte() != kFolder) throw Bad();
            const size_t n = c.Count();
            if (c.Byte() != 0) throw Bad();  // folders kept elsewhere: never written
            s.Folders.resize(n);
            for (auto& f : s.Folders) ReadFolder(c, f);
            if (c.Byte() != kCodersUnpackSize) throw Bad();
            // The unpack sizes of all folders follow all folders' coders, folder by folder.
            for (auto& f : s.Folders)
                for (auto& v : f.UnpackSizes) v = c.Number();
            for (uint8_t t = c.Byte(); t != kEnd; t = c.Byte()) {
                if (t != kCrc) throw Bad();
                const auto d = Digests(c, n);
                for (size_t i = 0; i < n; ++i) s.Folders[i].Crc = d[i];
            }
        } else if (id == kSubStreamsInfo) {
            uint8_t t = c.Byte();
            if (t == kNumUnpackStream) {
                // Substream sizes are stored for all but the last substream of each folder; the
                // values are passed over and only counted. A folder with 0 substreams reads none.
                for (auto& f : s.Folders) f.NumSubstreams = c.Count();
                t = c.Byte();
            }
            if (t == kSize) {
                for (auto& f : s.Folders)
                    for (size_t i = 1; i < f.NumSubstreams; ++i) c.Number();
                t = c.Byte();
            }
            // Substreams whose CRC the folder does not already give.
            size_t unknown = 0;
            for (const auto& f : s.Folders)
                if (!(f.NumSubstreams == 1 && f.Crc)) unknown += f.NumSubstreams;
            std::vector<std::optional<uint32_t>> digests;
            while (t != kEnd) {
                if (t != kCrc) throw Bad();
                digests = Digests(c, unknown);
                t = c.Byte();
            }
            size_t next = 0;
            for (const auto& f : s.Folders) {
                if (f.NumSubstreams == 1 && f.Crc) {
                    s.SubstreamCrcs.push_back(f.Crc);
                    continue;
                }
                for (size_t i = 0; i < f.NumSubstreams; ++i, ++next)
                    s.SubstreamCrcs.push_back(next < digests.size() ? digests[next] : std::nullopt);
            }
        } else {
            throw Bad();
        }
    }
}

// Matches the whole ID byte for byte, so shorter IDs such as {0x03} never match longer ones. Any
// ID not in the table is named "Unknown".
std::string CoderName(const std::vector<uint8_t>& id) {
    static const std::pair<std::vector<uint8_t>, const char*> kNames[] = {
        {{0x00}, "Copy"},
        {{0x21}, "LZMA2"},
        {{0x03, 0x01, 0x01}, "LZMA"},
        {{0x03, 0x04, 0x01}, "PPMD"},
        {{0x04, 0x01, 0x08}, "Deflate"},
        {{0x04, 0x01, 0x09}, "Deflate64"},
        {{0x04, 0x02, 0x02}, "BZip2"},
        {{0x03, 0x03, 0x01, 0x03}, "BCJ"},
        {{0x03, 0x03, 0x01, 0x1B}, "BCJ2"},
        {{0x03, 0x03, 0x02, 0x05}, "PPC"},
        {{0x03, 0x03, 0x04, 0x01}, "IA64"},
        {{0x03, 0x03, 0x05, 0x01}, "ARM"},
        {{0x03, 0x03, 0x07, 0x01}, "ARMT"},
        {{0x03, 0x03, 0x08, 0x05}, "SPARC"},
        {{0x03}, "Delta"},
        {{0x04}, "BCJ"},
        {{0x05}, "PPC"},
        {{0x06}, "IA64"},
        {{0x07}, "ARM"},
        {{0x08}, "ARMT"},
        {{0x09}, "SPARC"},
        {{0x0A}, "ARM64"},
        {{0x04, 0xF7, 0x11, 0x01}, "ZSTD"},
        {{0x06, 0xF1, 0x07, 0x01}, "7zAES"},
    };
    for (const auto& [bytes, name] : kNames)
        if (bytes == id) return name;
    return "Unknown";
}

// The folder's coders last stored first, as 7-Zip lists them ("BCJ LZMA",
// "LZMA2 7zAES").
std::string FolderMethod(const Folder& f) {
    std::string m;
    // Counts down from the last coder; a folder with no coders gives an empty string.
    for (size_t i = f.Coders.size(); i-- > 0;) {
        if (!m.empty()) m += ' ';
        m += CoderName(f.Coders[i].Id);
    }
    return m;
}

// Unpacks an LZMA-packed header (the only coder 7-Zip uses for headers).
std::vector<uint8_t> UnpackHeader(const Streams& st, ByteStream& s) {
    // Accepts only one folder holding one LZMA coder with 5 property bytes, reading one packed
    // stream.
    if (st.Folders.size() != 1 || st.PackSizes.size() != 1) throw Bad();
    const Folder& f = st.Folders[0];
    if (f.Coders.size() != 1 || CoderName(f.Coders[0].Id) != "LZMA" || f.Coders[0].Props.size() != 5) throw Bad();
    const uint64_t packed = st.PackSizes[0], unpacked = f.UnpackSizes[0];
    if (packed > kMaxHeader || unpacked > kMaxHeader) throw Bad();
    std::vector<uint8_t> in(packed);
    // PackPos counts from the end of the 32-byte start header.
    if (st.PackPos > static_cast<uint64_t>(s.Size())) throw Bad();
    s.Seek(32 + static_cast<int64_t>(st.PackPos));
    if (s.Read(in.data(), in.size()) != in.size()) throw Bad();
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, f.Coders[0].Props.data(), 5) != LZMA_OK) throw Bad();
    // Frees the options that lzma_properties_decode allocated, on every exit including Bad.
    std::unique_ptr<void, void (*)(void*)> options(filters[0].options, free);
    // No dictionary larger than the header itself: a hostile one costs nothing.
    auto* lzmaOptions = static_cast<lzma_options_lzma*>(filters[0].options);
    // Example: a declared 64 MiB dictionary with an unpacked size of 1000 becomes 4096.
    lzmaOptions->dict_size = static_cast<uint32_t>(std::min<uint64_t>(lzmaOptions->dict_size, std::max<uint64_t>(unpacked, 4096)));
    lzma_stream z = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&z, filters) != LZMA_OK) throw Bad();
    std::vector<uint8_t> out(unpacked);
    z.next_in = in.data();
    z.avail_in = in.size();
    z.next_out = out.data();
    z.avail_out = out.size();
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK && z.avail_out > 0) r = lzma_code(&z, LZMA_FINISH);
    lzma_end(&z);
    if (z.avail_out != 0) throw Bad();
    return out;
}

// Decodes UTF-16LE. A high surrogate followed by a low one is combined: D83D DE00 gives 0x1F600,
// written as F0 9F 98 80. A surrogate without its pair is written as a three-byte sequence.
std::string Utf16ToUtf8(const uint8_t* p, size_t units) {
    std::string out;
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = p[2 * i] | p[2 * i + 1] << 8;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            const uint32_t lo = p[2 * i + 2] | p[2 * i + 3] << 8;
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            }
        }
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | u >> 18);
            out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::multimap<std::string, SevenZipFileInfo> Parse(std::vector<uint8_t> header, ByteStream& s) {
    // round lets one encoded header be unpacked; a second encoded header fails the kHeader check.
    for (int round = 0;; ++round) {
        Cursor c(header.data(), header.size());
        const uint8_t id = c.Byte();
        if (id == kEncodedHeader && round == 0) {
            Streams st;
            ReadStreams(c, st);
            header = UnpackHeader(st, s);
            continue;
        }
        if (id != kHeader) throw Bad();
        uint8_t t = c.Byte();
        if (t == kArchiveProperties) {
            // Archive properties are passed over by their stated sizes.
            for (uint8_t p = c.Byte(); p != kEnd; p = c.Byte()) c.Skip(c.Number());
            t = c.Byte();
        }
        if (t == kAdditionalStreamsInfo) {
            // Read only to move past it.
            Streams ignored;
            ReadStreams(c, ignored);
            t = c.Byte();
        }
        Streams st;
        if (t == kMainStreamsInfo) {
            ReadStreams(c, st);
            t = c.Byte();
        }
        std::multimap<std::string, SevenZipFileInfo> out;
        // A header without files info yields no entries.
        if (t != kFilesInfo) return out;
        const size_t numFiles = c.Count();
        std::vector<bool> empty(numFiles, false);
        std::vector<std::string> names;
        // Each property is read through its own cursor bounded by its size, so properties with
        // other IDs are passed over whole.
        for (uint8_t p = c.Byte(); p != kEnd; p = c.Byte()) {
            const uint64_t size = c.Number();
            if (size > c.Left()) throw Bad();
            Cursor prop(c.Here(), static_cast<size_t>(size));
            c.Skip(size);
            if (p == kEmptyStream) {
                empty = prop.Bits(numFiles);
            } else if (p == kName) {
                // A nonzero byte here means the names are stored elsewhere, which is refused.
                if (prop.Byte() != 0) throw Bad();
                const uint8_t* q = prop.Here();
                const size_t units = prop.Left() / 2;
                size_t start = 0;
                // Names are NUL-terminated UTF-16. Reading stops after numFiles names, and an odd
                // trailing byte is ignored.
                for (size_t i = 0; i < units && names.size() < numFiles; ++i) {
                    if (q[2 * i] == 0 && q[2 * i + 1] == 0) {
                        names.push_back(Utf16ToUtf8(q + 2 * start, i - start));
                        start = i + 1;
                    }
                }
            }
        }
        if (names.size() != numFiles) throw Bad();
        // What each folder's packed streams take in the archive; a file alone
        // in its folder is that size packed.
        std::vector<std::optional<int64_t>> folderPacked;
        // Runs across folders in order, matching each folder's NumPacked as counted by ReadFolder.
        size_t pack = 0;
        for (const auto& f : st.Folders) {
            uint64_t sum = 0;
            bool known = true;
            for (uint64_t i = 0; i < f.NumPacked; ++i, ++pack) {
                // A missing size, or one above 2^62, makes the sum unknown. This keeps the sum
                // within int64.
                if (pack >= st.PackSizes.size() || st.PackSizes[pack] > (uint64_t{1} << 62)) known = false;
                else sum += st.PackSizes[pack];
            }
            folderPacked.push_back(known && f.NumSubstreams == 1 ? std::optional<int64_t>(sum) : std::nullopt);
        }
        // Files with data take the substreams in order, folder after folder.
        size_t folder = 0, sub = 0, flat = 0;
        // Files marked empty take no substream and get no entry. Folders with 0 substreams are
        // skipped by the while loop below.
        for (size_t i = 0; i < numFiles; ++i) {
            if (empty[i]) continue;
            while (folder < st.Folders.size() && sub >= st.Folders[folder].NumSubstreams) {
                ++folder;
                sub = 0;
            }
            if (folder >= st.Folders.size()) throw Bad();
            SevenZipFileInfo info;
            info.Method = FolderMethod(st.Folders[folder]);
            info.Packed = folderPacked[folder];
            // flat indexes SubstreamCrcs. Without a substreams section, a single-substream
            // folder's own CRC is used instead.
            if (flat < st.SubstreamCrcs.size()) info.Crc = st.SubstreamCrcs[flat];
            else if (st.Folders[folder].NumSubstreams == 1) info.Crc = st.Folders[folder].Crc;
            std::string name = names[i];
            for (char& ch : name)
                if (ch == '\\') ch = '/';
            // A multimap, so files with the same name all stay.
            out.emplace(std::move(name), std::move(info));
            ++sub;
            ++flat;
        }
        return out;
    }
}

}  // namespace

// Does not throw Bad: a malformed header gives an empty map.
std::multimap<std::string, SevenZipFileInfo> ReadSevenZipFileInfo(ByteStream& s) {
    std::multimap<std::string, SevenZipFileInfo> out;
    try {
        s.Seek(0);
        uint8_t sig[32];
        if (s.Read(sig, 32) == 32 && std::memcmp(sig, "7z\xBC\xAF\x27\x1C", 6) == 0) {
            // The next-header offset and size, little-endian, start at byte 12; the CRC after them
            // is not read.
            Cursor c(sig + 12, 20);
            const uint64_t offset = c.U64(), size = c.U64();
            const int64_t total = s.Size();
            // Checking offset against the file size first, with size capped at kMaxHeader, keeps
            // 32 + offset + size from wrapping.
            if (size > 0 && size <= kMaxHeader && offset <= static_cast<uint64_t>(total) &&
                32 + offset + size <= static_cast<uint64_t>(total)) {
                std::vector<uint8_t> header(size);
                s.Seek(32 + static_cast<int64_t>(offset));
                if (s.Read(header.data(), header.size()) == header.size()) out = Parse(std::move(header), s);
            }
        }
    } catch (const Bad&) {
        // Partial results are dropped.
        out.clear();
    }
    // The stream is rewound after success or Bad; other exceptions from the stream propagate past
    // this line.
    s.Seek(0);
    return out;
}

}  // namespace vur
