// SPDX-License-Identifier: MIT
// ZIP central directory and end records; entry names, times and Unix attributes; data descriptors.
#include "formats/zip_directory.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <ctime>

#include "base/codepage.h"
#include "base/crc32.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"

namespace vur {

// Raised when the end records name a disk other than 0.
const char* const kZipSplitMessage = "This is the last part of a split ZIP archive: join the parts into one file first";

namespace {

constexpr uint32_t kLocalHeaderSig = 0x04034B50;
constexpr uint32_t kDataDescriptorSig = 0x08074B50;
constexpr uint32_t kCentralHeaderSig = 0x02014B50;
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kZip64EndSig = 0x06064B50;
constexpr uint32_t kZip64LocatorSig = 0x07064B50;
constexpr size_t kEndSize = 22;
constexpr size_t kLocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kCentralSize = 46;
// Sizes and offsets from 64-bit fields are clamped below this value, so the sum of any two still
// fits in int64_t.
constexpr int64_t kMaxSize = int64_t{1} << 62;

// A negative position fails without seeking, and a short read counts as failure.
bool ReadAt(ByteStream& s, int64_t pos, void* dst, size_t n) {
    if (pos < 0) return false;
    s.Seek(pos);
    return s.Read(dst, n) == n;
}

// Used by ReadZipDescriptor to judge whether a candidate descriptor is followed by a real record.
bool IsRecordSignature(uint32_t sig) {
    return sig == kLocalHeaderSig || sig == kDataDescriptorSig || sig == kCentralHeaderSig || sig == kEndSig ||
           sig == kZip64EndSig || sig == kZip64LocatorSig;
}

// The end record: the last signature in the tail whose comment reaches the
// end of the file exactly, else the last one whose comment fits in it.
struct TEnd {
    int64_t Pos = -1;
    uint32_t Disk = 0, DirDisk = 0;
    uint64_t Count = 0;
    int64_t DirSize = 0, DirOffset = 0;
};

// The end record is 22 bytes plus a comment of at most 65535, so only that much of the tail is
// read. The scan runs backwards from the last place a whole record fits, with the comment length
// at offset 20. A record whose comment ends exactly at the file's end wins at once. Otherwise the
// later of the records whose comment ends inside the file is kept, and signatures whose comment
// would run past the end are ignored.
std::optional<TEnd> FindEnd(ByteStream& s) {
    const int64_t size = s.Size();
    if (size < static_cast<int64_t>(kEndSize)) return std::nullopt;
    const int64_t tailStart = std::max<int64_t>(0, size - static_cast<int64_t>(kEndSize) - 65535);
    std::vector<uint8_t> tail(static_cast<size_t>(size - tailStart));
    if (!ReadAt(s, tailStart, tail.data(), tail.size())) return std::nullopt;
    int64_t loose = -1;
    for (size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
        if (LoadLE32(&tail[i]) != kEndSig) continue;
        const size_t end = i + kEndSize + LoadLE16(&tail[i + 20]);
        if (end == tail.size()) {
            loose = static_cast<int64_t>(i);
            break;
        }
        if (end < tail.size() && loose < 0) loose = static_cast<int64_t>(i);
    }
    if (loose < 0) return std::nullopt;
    const uint8_t* e = &tail[static_cast<size_t>(loose)];
    TEnd r;
    r.Pos = tailStart + loose;
    r.Disk = LoadLE16(e + 4);
    r.DirDisk = LoadLE16(e + 6);
    // These are the 16-bit count and the 32-bit size and offset; ApplyZip64 may widen them.
    r.Count = LoadLE16(e + 10);
    r.DirSize = LoadLE32(e + 12);
    r.DirOffset = LoadLE32(e + 16);
    return r;
}

// Applies the Zip64 end record when the locator stands before the end record.
// Returns the position of the record that ends the directory.
int64_t ApplyZip64(ByteStream& s, TEnd& end) {
    uint8_t loc[kLocatorSize];
    if (!ReadAt(s, end.Pos - static_cast<int64_t>(kLocatorSize), loc, sizeof loc) || LoadLE32(loc) != kZip64LocatorSig)
        return end.Pos;
    const int64_t locPos = end.Pos - static_cast<int64_t>(kLocatorSize);
    const uint64_t recorded = LoadLE64(loc + 8);
    uint8_t rec[kZip64EndSize];
    // Where the locator says, else right before it (a stub shifted everything).
    int64_t at = recorded < static_cast<uint64_t>(kMaxSize) ? static_cast<int64_t>(recorded) : -1;
    if (!ReadAt(s, at, rec, sizeof rec) || LoadLE32(rec) != kZip64EndSig) {
        at = locPos - static_cast<int64_t>(kZip64EndSize);
        if (!ReadAt(s, at, rec, sizeof rec) || LoadLE32(rec) != kZip64EndSig) return end.Pos;
    }
    end.Disk = LoadLE32(rec + 16);
    end.DirDisk = LoadLE32(rec + 20);
    end.Count = LoadLE64(rec + 32);
    const uint64_t dirSize = LoadLE64(rec + 40), dirOffset = LoadLE64(rec + 48);
    if (dirSize >= static_cast<uint64_t>(kMaxSize) || dirOffset >= static_cast<uint64_t>(kMaxSize)) return end.Pos;
    end.DirSize = static_cast<int64_t>(dirSize);
    end.DirOffset = static_cast<int64_t>(dirOffset);
    // The Zip64 record's position, not the end record's, marks where the directory ends.
    return at;
}

// In the Zip64 field (id 1), 8-byte values appear only for fields whose 32-bit value is all ones,
// in the order size, packed size, offset. A present value therefore shifts the next one. A value
// missing from a short field leaves the 32-bit number in place.
void ApplyCentralZip64(const std::vector<uint8_t>& extra, uint32_t size32, uint32_t packed32, uint32_t offset32,
                       ZipCentralEntry& e) {
    ForEachZipExtraField(extra, [&](uint16_t id, const uint8_t* data, size_t len) {
        if (id != 0x0001) return false;
        size_t at = 0;
        auto take = [&](int64_t& field) {
            if (at + 8 > len) return;
            field = static_cast<int64_t>(std::min<uint64_t>(LoadLE64(data + at), kMaxSize));
            at += 8;
        };
        if (size32 == 0xFFFFFFFF) take(e.Size);
        if (packed32 == 0xFFFFFFFF) take(e.PackedSize);
        if (offset32 == 0xFFFFFFFF) take(e.LocalOffset);
        return true;
    });
}

// Gives days since the Unix epoch for a proleptic Gregorian date. Years are shifted to start in
// March, so the leap day falls last, and days are counted in 400-year eras of 146097 days. For the
// epoch's own day, era 4 gives 584388, doe gives 135080, the sum is 719468, and the result is 0.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

ZipDirectory::ZipDirectory(ByteStream& s, int64_t start, int64_t size, uint64_t count)
    : Start(start), Size(size), Count(count), s_(&s), cursorPos_(start) {}

// Returns n bytes at pos from a cached window, or null if they leave the directory's range. A miss
// refills from pos with at least 256 KiB, capped at the directory's end. The pointer is valid only
// until the next call.
const uint8_t* ZipDirectory::Bytes(int64_t pos, size_t n) {
    if (pos < Start || pos + static_cast<int64_t>(n) > Start + Size) return nullptr;
    if (pos < bufPos_ || pos + static_cast<int64_t>(n) > bufPos_ + static_cast<int64_t>(buf_.size())) {
        // A record is at most 46 + 3 * 65535 bytes: read well ahead of it.
        const size_t want = static_cast<size_t>(std::min<int64_t>(Start + Size - pos, std::max<size_t>(n, 1u << 18)));
        buf_.resize(want);
        bufPos_ = pos;
        if (!ReadAt(*s_, pos, buf_.data(), want)) {
            // Emptying the buffer makes the next call read again rather than serve stale bytes.
            buf_.clear();
            return nullptr;
        }
    }
    return buf_.data() + (pos - bufPos_);
}

// Parses the central record at pos and advances pos past its name, extra and comment. On failure
// pos is unchanged. The comment is never read, but it must end inside the directory.
bool ZipDirectory::ReadRecord(int64_t& pos, ZipCentralEntry& e) {
    const uint8_t* r = Bytes(pos, kCentralSize);
    if (r == nullptr || LoadLE32(r) != kCentralHeaderSig) return false;
    const size_t nameLen = LoadLE16(r + 28), extraLen = LoadLE16(r + 30), commentLen = LoadLE16(r + 32);
    e = ZipCentralEntry{};
    e.MadeBy = LoadLE16(r + 4);
    e.Flags = LoadLE16(r + 8);
    e.Method = LoadLE16(r + 10);
    e.DosTime = LoadLE16(r + 12);
    e.DosDate = LoadLE16(r + 14);
    e.Crc = LoadLE32(r + 16);
    const uint32_t packed32 = LoadLE32(r + 20), size32 = LoadLE32(r + 24), offset32 = LoadLE32(r + 42);
    e.PackedSize = packed32;
    e.Size = size32;
    e.LocalOffset = offset32;
    e.ExternalAttributes = LoadLE32(r + 38);
    // Every fixed field has been read from r already, because this call may refill the buffer that
    // r points into.
    const uint8_t* name = Bytes(pos + static_cast<int64_t>(kCentralSize), nameLen + extraLen);
    if (name == nullptr) return false;
    e.RawName.assign(reinterpret_cast<const char*>(name), nameLen);
    e.Extra.assign(name + nameLen, name + nameLen + extraLen);
    if (packed32 == 0xFFFFFFFF || size32 == 0xFFFFFFFF || offset32 == 0xFFFFFFFF)
        ApplyCentralZip64(e.Extra, size32, packed32, offset32, e);
    const int64_t next = pos + static_cast<int64_t>(kCentralSize + nameLen + extraLen + commentLen);
    if (next > Start + Size) return false;
    pos = next;
    return true;
}

// The index is keyed by the shifted local-header position. Duplicate positions keep their first
// record, and the build stops at the first record that fails to parse.
void ZipDirectory::BuildIndex() {
    index_.emplace();
    int64_t pos = Start;
    ZipCentralEntry e;
    for (uint64_t n = 0; n < Count && ReadRecord(pos, e); ++n) index_->emplace(e.LocalOffset + Shift, e);
}

// While headers are asked for in directory order, one record is read ahead in next_ and the cursor
// walks forward. Records whose header lies before pos are skipped: with offsets 0, 100 and 200,
// asking for 200 first passes the other two. Any other mismatch builds the index once, and every
// later lookup uses it. The result points into found_ and is valid until the next call.
const ZipCentralEntry* ZipDirectory::AtLocalHeader(int64_t pos) {
    if (!index_) {
        if (!next_ && cursorIndex_ < Count) {
            ZipCentralEntry e;
            if (ReadRecord(cursorPos_, e)) next_ = std::move(e);
            else
                cursorIndex_ = Count;
        }
        // A reader that takes over an entry further on (another worker's
        // reader of the same archive) passes the records before it.
        while (next_ && next_->LocalOffset + Shift < pos && cursorIndex_ + 1 < Count) {
            next_.reset();
            ++cursorIndex_;
            ZipCentralEntry e;
            if (!ReadRecord(cursorPos_, e)) {
                cursorIndex_ = Count;
                break;
            }
            next_ = std::move(e);
        }
        if (next_ && next_->LocalOffset + Shift == pos) {
            found_ = std::move(*next_);
            next_.reset();
            ++cursorIndex_;
            return &found_;
        }
        // Not the directory's next record: another order than the walk's.
        BuildIndex();
    }
    const auto it = index_->find(pos);
    if (it == index_->end()) return nullptr;
    found_ = it->second;
    return &found_;
}

// Finds an entry whose local header lies between from and the directory's start. The index gives
// the lowest such position. The walk gives the first in directory order from the cursor, scanning
// a copy of cursorPos_ so the cursor does not move. Records the walk has already passed are not
// considered.
std::optional<ZipCentralEntry> ZipDirectory::Unreached(int64_t from) {
    auto inRange = [&](const ZipCentralEntry& e) {
        const int64_t at = e.LocalOffset + Shift;
        return at >= from && at < Start;
    };
    if (index_) {
        const auto it = index_->lower_bound(from);
        if (it != index_->end() && it->first < Start) return it->second;
        return std::nullopt;
    }
    if (next_ && inRange(*next_)) return next_;
    int64_t pos = cursorPos_;
    ZipCentralEntry e;
    for (uint64_t n = cursorIndex_ + (next_ ? 1 : 0); n < Count && ReadRecord(pos, e); ++n)
        if (inRange(e)) return e;
    return std::nullopt;
}

// Starts from Start whatever the cursor's state, and stops at the first bad record.
std::vector<ZipCentralEntry> ZipDirectory::ReadAll() {
    std::vector<ZipCentralEntry> all;
    int64_t pos = Start;
    ZipCentralEntry e;
    for (uint64_t n = 0; n < Count && ReadRecord(pos, e); ++n) all.push_back(e);
    return all;
}

std::optional<ZipDirectory> ReadZipDirectory(ByteStream& s, int64_t firstLocalHeader) {
    std::optional<TEnd> end = FindEnd(s);
    if (!end) return std::nullopt;
    const int64_t dirEnd = ApplyZip64(s, *end);
    if (end->Disk != 0 || end->DirDisk != 0) throw VurError(kZipSplitMessage);
    // Every record takes at least 46 bytes: a count beyond that is a lie.
    if (end->DirSize > dirEnd || end->Count > static_cast<uint64_t>(end->DirSize) / kCentralSize) return std::nullopt;

    // The directory ends where the end records begin; where it says it
    // starts may be off by a stub or prepended bytes, and some writers leave
    // bytes between the directory and its end record. Every record must
    // parse, and the lowest local offset is noted on the way.
    for (const int64_t start : {dirEnd - end->DirSize, end->DirOffset}) {
        if (start < 0 || start + end->DirSize > dirEnd) continue;
        ZipDirectory d(s, start, end->DirSize, end->Count);
        d.EndRecord = end->Pos;
        int64_t pos = start;
        int64_t lowest = -1;
        uint64_t n = 0;
        ZipCentralEntry e;
        for (; n < end->Count && d.ReadRecord(pos, e); ++n)
            if (lowest < 0 || e.LocalOffset < lowest) lowest = e.LocalOffset;
        if (n != end->Count) continue;
        d.Shift = firstLocalHeader >= 0 && lowest >= 0 ? firstLocalHeader - lowest : start - end->DirOffset;
        return d;
    }
    return std::nullopt;
}

// True when the file opens with an end record that is the one FindEnd picks, at position 0.
// Otherwise it is true when the end records name a disk other than 0.
bool IsZipEndOnly(ByteStream& s) {
    uint8_t head[4];
    if (!ReadAt(s, 0, head, 4) || LoadLE32(head) != kEndSig) {
        // A split archive's last part starts inside some entry's data.
        const auto end = FindEnd(s);
        return end && (end->Disk != 0 || end->DirDisk != 0);
    }
    const auto end = FindEnd(s);
    return end && end->Pos == 0;
}

// The name is cut at its first NUL. With flag bit 11 set, valid UTF-8 is taken as is. Otherwise a
// matching Unicode Path field is used. Otherwise the raw bytes are kept if they have high bits set
// and are valid UTF-8, and anything else goes through the OEM code page. Slashes become
// backslashes at the end.
std::string DecodeZipName(std::string raw, uint16_t flags, const std::vector<uint8_t>& extra) {
    if (const size_t nul = raw.find('\0'); nul != std::string::npos) raw.resize(nul);
    std::string name;
    bool named = false;
    if ((flags & (1u << 11)) != 0 && IsValidUtf8(raw)) {
        name = raw;
        named = true;
    }
    if (!named) {
        // Info-ZIP's Unicode Path field: version 1, the CRC-32 of the stored
        // name (so a renamed entry's stale field is ignored), then UTF-8.
        ForEachZipExtraField(extra, [&](uint16_t id, const uint8_t* data, size_t len) {
            if (id != 0x7075 || len < 5 || data[0] != 1) return false;
            if (LoadLE32(data + 1) != Crc32Of(raw.data(), raw.size())) return true;
            std::string utf8(reinterpret_cast<const char*>(data + 5), len - 5);
            if (const size_t nul = utf8.find('\0'); nul != std::string::npos) utf8.resize(nul);
            // An empty or invalid name leaves named false, so the code-page path below decides.
            if (utf8.empty() || !IsValidUtf8(utf8)) return true;
            name = utf8;
            named = true;
            return true;
        });
    }
    if (!named) {
        const bool multiByte = std::any_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) != 0; });
        name = multiByte && IsValidUtf8(raw) ? raw : OemCodePage().ToUtf8(raw);
    }
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

// Returns nanoseconds since the Unix epoch. The 0x5455 field with flag bit 0 comes first, central
// before local. Next comes the NTFS field's tag 1, central before local. The DOS date and time
// come last.
std::optional<int64_t> ZipModificationTime(const std::vector<uint8_t>& centralExtra,
                                           const std::vector<uint8_t>& localExtra, uint16_t dosTime,
                                           uint16_t dosDate) {
    constexpr int64_t kSecond = 1000000000;
    for (const auto* extra : {&centralExtra, &localExtra}) {
        std::optional<int64_t> t;
        ForEachZipExtraField(*extra, [&](uint16_t id, const uint8_t* data, size_t len) {
            if (id != 0x5455 || len < 5 || (data[0] & 1) == 0) return false;
            // Seconds are read as signed 32-bit, so a time before the epoch comes out negative.
            t = static_cast<int64_t>(static_cast<int32_t>(LoadLE32(data + 1))) * kSecond;
            return true;
        });
        if (t) return t;
    }
    for (const auto* extra : {&centralExtra, &localExtra}) {
        std::optional<int64_t> t;
        ForEachZipExtraField(*extra, [&](uint16_t id, const uint8_t* data, size_t len) {
            if (id != 0x000A || len < 4) return false;
            // The first 4 bytes of the NTFS field are skipped; then tag and size pairs follow.
            for (size_t at = 4; at + 4 <= len;) {
                const uint16_t tag = LoadLE16(data + at), size = LoadLE16(data + at + 2);
                if (tag == 1 && size >= 24 && at + 4 + 24 <= len) {
                    // 100 ns units since 1601-01-01.
                    const uint64_t ft = LoadLE64(data + at + 4);
                    constexpr uint64_t kEpochDiff = 116444736000000000ull;
                    constexpr uint64_t kRange = static_cast<uint64_t>(INT64_MAX / 100);
                    // The range check keeps the multiplication by 100 within int64_t. A value out
                    // of range leaves t empty, so the next source is tried.
                    if (ft >= kEpochDiff && ft - kEpochDiff <= kRange)
                        t = static_cast<int64_t>(ft - kEpochDiff) * 100;
                    else if (ft < kEpochDiff && kEpochDiff - ft <= kRange)
                        t = -static_cast<int64_t>(kEpochDiff - ft) * 100;
                    return true;
                }
                at += 4 + size;
            }
            return true;
        });
        if (t) return t;
    }
    // The DOS date packs day in 5 bits, month in 4 and years since 1980 in 7. The time counts
    // seconds in 2-second units, so a field of 29 means 58.
    const int day = dosDate & 31, month = (dosDate >> 5) & 15, year = 1980 + (dosDate >> 9);
    const int second = (dosTime & 31) * 2, minute = (dosTime >> 5) & 63, hour = dosTime >> 11;
    // Day 0, month 0 or 13 to 15, hour 24 or more, minute 60 or more and second 60 or 62 all give
    // no time.
    if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // DOS times are local time with whatever daylight saving applied then
    const std::time_t t = std::mktime(&tm);
    // When mktime cannot place the time, the fields are counted as UTC through DaysFromCivil.
    if (t == static_cast<std::time_t>(-1)) {
        // No time zone rules for it: read it as UTC.
        return (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                hour * 3600 + minute * 60 + second) *
               kSecond;
    }
    return static_cast<int64_t>(t) * kSecond;
}

std::optional<ZipUnixAttributes> ZipUnixAttributesOf(uint16_t madeBy, uint32_t externalAttributes) {
    constexpr int kUnix = 3;
    const uint32_t mode = externalAttributes >> 16;
    // A high byte of 3 in madeBy marks a Unix host, and the mode sits in the high 16 bits of the
    // external attributes. A zero mode means none was recorded.
    if ((madeBy >> 8) != kUnix || mode == 0) return std::nullopt;
    ZipUnixAttributes a;
    a.Mode = mode & 0777;
    a.Folder = (mode & 0170000) == 0040000;
    a.Symlink = (mode & 0170000) == 0120000;
    return a;
}

// Tries four layouts in order: signed 32-bit (16 bytes), signed 64-bit (24), unsigned 32-bit (12)
// and unsigned 64-bit (20). A layout is accepted when its packed size matches and what follows is
// the file's end or a known record. On success the stream stands after the descriptor; otherwise
// it is restored to where it was.
std::optional<ZipDescriptor> ReadZipDescriptor(ByteStream& s, int64_t packed) {
    const int64_t at = s.Tell();
    uint8_t b[28];
    const size_t got = s.Read(b, sizeof b);
    const int64_t size = s.Size();
    auto followedWell = [&](int64_t pos) {
        if (pos == size) return true;
        uint8_t sig[4];
        return ReadAt(s, pos, sig, 4) && IsRecordSignature(LoadLE32(sig));
    };
    for (const bool signed_ : {true, false}) {
        const size_t base = signed_ ? 4 : 0;
        if (signed_ && (got < 4 || LoadLE32(b) != kDataDescriptorSig)) continue;
        for (const bool wide : {false, true}) {
            const size_t len = base + 4 + (wide ? 16 : 8);
            if (got < len) continue;
            ZipDescriptor d;
            d.Crc = LoadLE32(b + base);
            d.PackedSize = wide ? static_cast<int64_t>(std::min<uint64_t>(LoadLE64(b + base + 4), kMaxSize))
                                : static_cast<int64_t>(LoadLE32(b + base + 4));
            d.Size = wide ? static_cast<int64_t>(std::min<uint64_t>(LoadLE64(b + base + 12), kMaxSize))
                          : static_cast<int64_t>(LoadLE32(b + base + 8));
            d.Length = static_cast<int>(len);
            // A 32-bit descriptor may hold only the low half of the packed size, so packed
            // 0x100000010 accepts a stored 0x10.
            if (d.PackedSize != packed && !(!wide && d.PackedSize == (packed & 0xFFFFFFFF))) continue;
            if (!followedWell(at + static_cast<int64_t>(len))) continue;
            s.Seek(at + static_cast<int64_t>(len));
            return d;
        }
    }
    s.Seek(at);
    return std::nullopt;
}

// Scans stored data of unknown length for a signed descriptor. A candidate is accepted when its
// CRC equals the CRC of [start, q) and its size equals q - start. The CRC advances incrementally
// to each candidate, so every byte is hashed once.
std::optional<ZipDescriptor> FindStoredDescriptor(ByteStream& s, int64_t start) {
    constexpr size_t kChunk = 1u << 20;
    constexpr size_t kLongest = 24;  // a signed 64-bit descriptor
    const int64_t size = s.Size();
    TCrc32 crc;
    InitCrc(crc);
    int64_t crcAt = start;  // the CRC covers [start, crcAt)
    std::vector<uint8_t> buf;
    for (int64_t bufPos = start; bufPos < size;) {
        // Each read takes 1 MiB plus 24 bytes. A descriptor near the chunk's end is then read in
        // full, and the extra bytes are examined again in the next round.
        const size_t n = static_cast<size_t>(std::min<int64_t>(kChunk + kLongest, size - bufPos));
        buf.resize(n);
        if (!ReadAt(s, bufPos, buf.data(), n)) return std::nullopt;
        // Positions checked in this round; the rest is read again in the next.
        const size_t limit = bufPos + static_cast<int64_t>(n) >= size ? n : kChunk;
        for (size_t i = 0; i + 4 <= n && i < limit; ++i) {
            // The cheap first-byte test skips most positions before the 32-bit compare.
            if (buf[i] != 'P' || LoadLE32(&buf[i]) != kDataDescriptorSig) continue;
            const int64_t q = bufPos + static_cast<int64_t>(i);
            UpdateCrc(crc, &buf[static_cast<size_t>(crcAt - bufPos)], static_cast<size_t>(q - crcAt));
            crcAt = q;
            s.Seek(q);
            // For stored data the packed size equals the size, so q - start serves as both.
            const auto d = ReadZipDescriptor(s, q - start);
            if (d && (d->Length == 16 || d->Length == 24) && d->Crc == CrcValue(crc) && d->Size == q - start) return d;
        }
        const int64_t next = bufPos + static_cast<int64_t>(limit);
        UpdateCrc(crc, &buf[static_cast<size_t>(crcAt - bufPos)], static_cast<size_t>(next - crcAt));
        crcAt = next;
        bufPos = next;
    }
    return std::nullopt;
}

}  // namespace vur
