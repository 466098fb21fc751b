// SPDX-License-Identifier: MIT
// ZIP central directory: the end records, the directory's entries and what their fields mean (names, times, modes).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vur {

class ByteStream;

// One central directory record with the fields the reader uses. Sizes and
// the offset already carry their Zip64 values.
struct ZipCentralEntry {
    std::string RawName;  // as stored, before any conversion
    uint16_t MadeBy = 0;  // "version made by": the high byte is the host system (3 = Unix)
    uint16_t Flags = 0;
    uint16_t Method = 0;
    uint16_t DosTime = 0, DosDate = 0;
    uint32_t Crc = 0;
    int64_t PackedSize = 0, Size = 0;
    int64_t LocalOffset = 0;  // as recorded, before ZipDirectory::Shift
    uint32_t ExternalAttributes = 0;
    std::vector<uint8_t> Extra;
};

// The directory of one archive, read as the walk goes: records are parsed
// in directory order while the walk meets their local headers in the same
// order (what every writer does), so listing needs no memory per entry. A
// walk in another order makes an index of the whole directory, once.
class ZipDirectory {
public:
    ZipDirectory(ByteStream& s, int64_t start, int64_t size, uint64_t count);
    ZipDirectory(ZipDirectory&&) = default;
    ZipDirectory& operator=(ZipDirectory&&) = default;

    int64_t Start = 0;      // where the directory lies in the file
    int64_t Size = 0;       // its length
    uint64_t Count = 0;     // its records
    int64_t EndRecord = 0;  // where the end record lies in the file
    int64_t Shift = 0;      // added to a recorded local offset gives its place in the file

    // The record whose local header the directory places at pos, or null.
    // The pointer stays valid until the next call.
    const ZipCentralEntry* AtLocalHeader(int64_t pos);
    // A record whose local header lies in [from, Start): one the walk, now at
    // from, has not reached.
    std::optional<ZipCentralEntry> Unreached(int64_t from);
    // Every record, in directory order.
    std::vector<ZipCentralEntry> ReadAll();

private:
    friend std::optional<ZipDirectory> ReadZipDirectory(ByteStream& s, int64_t firstLocalHeader);
    // Parses the record at pos (advanced past it); false when it is not one.
    bool ReadRecord(int64_t& pos, ZipCentralEntry& e);
    const uint8_t* Bytes(int64_t pos, size_t n);
    void BuildIndex();

    ByteStream* s_;
    std::vector<uint8_t> buf_;
    int64_t bufPos_ = 0;
    // The in-order cursor.
    int64_t cursorPos_;
    uint64_t cursorIndex_ = 0;
    std::optional<ZipCentralEntry> next_;  // read at the cursor, not yet met
    ZipCentralEntry found_;
    // By corrected local offset, once the walk left the directory's order.
    std::optional<std::map<int64_t, ZipCentralEntry>> index_;
};

// The message for the last part of a split (multi-disk) archive.
extern const char* const kZipSplitMessage;

// Finds the end record (and the Zip64 end record through its locator) in the
// last 64 KiB + 22 bytes of s and reads the directory it points at.
// firstLocalHeader is where the local-header walk found the first entry
// (-1: none); it fixes the offsets of archives behind a stub or after
// prepended bytes whose directory still counts from the archive's start.
// Returns no value when there is no end record or the directory it names
// cannot be read whole (the walk then goes on without it). Raises
// kZipSplitMessage when the end record belongs to a split archive. Never
// reserves memory for more records than the file can hold.
std::optional<ZipDirectory> ReadZipDirectory(ByteStream& s, int64_t firstLocalHeader);

// True when s holds nothing but an end record of an empty archive (with its
// comment), or the end record of a split archive's last part.
bool IsZipEndOnly(ByteStream& s);

// Iterates the fields of an extra block; visit(id, data, len) returns true to
// stop. A field cut by the block's end is cut to it.
template <class Visit>
void ForEachZipExtraField(const std::vector<uint8_t>& extra, Visit visit) {
    size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const uint16_t id = static_cast<uint16_t>(extra[pos] | extra[pos + 1] << 8);
        size_t len = static_cast<size_t>(extra[pos + 2] | extra[pos + 3] << 8);
        if (len > extra.size() - pos - 4) len = extra.size() - pos - 4;
        const uint8_t* data = extra.data() + pos + 4;
        pos += 4 + len;
        if (visit(id, data, len)) return;
    }
}

// The entry name as UTF-8 with '\' between folders: UTF-8 when flag bit 11
// says so (and it is valid), else from Info-ZIP's Unicode Path field when its
// CRC matches the stored name, else as UTF-8 when the bytes are valid UTF-8
// with at least one multi-byte sequence (what Linux and macOS writers store),
// else CP437. The name ends at a NUL. Empty stays empty.
std::string DecodeZipName(std::string raw, uint16_t flags, const std::vector<uint8_t>& extra);

// Modification time in nanoseconds since the epoch: the extended timestamp
// (0x5455) of the central or else the local extra block, else the NTFS
// field (0x000A), else the DOS time and date read as local time. No value
// when the DOS fields hold no valid date.
std::optional<int64_t> ZipModificationTime(const std::vector<uint8_t>& centralExtra,
                                           const std::vector<uint8_t>& localExtra, uint16_t dosTime,
                                           uint16_t dosDate);

// What the external attributes say for an entry made on Unix: permission
// bits without setuid, setgid and sticky, and the file type bits.
struct ZipUnixAttributes {
    uint32_t Mode = 0;  // 0777 at most
    bool Folder = false;
    bool Symlink = false;
};
std::optional<ZipUnixAttributes> ZipUnixAttributesOf(uint16_t madeBy, uint32_t externalAttributes);

// A data descriptor after an entry's data: optional signature, CRC-32, and the
// two sizes in 4 or 8 bytes each.
struct ZipDescriptor {
    uint32_t Crc = 0;
    int64_t PackedSize = 0, Size = 0;
    int Length = 0;  // bytes it takes, signature included
};

// Reads the descriptor at s's position for an entry whose packed size is
// packed (known from the data). Picks the form (signature or not, 32 or 64
// bits) whose packed size agrees and after which another record or the end
// of the file follows; no value when no form agrees. s is left after the
// descriptor when one was found, else where it was.
std::optional<ZipDescriptor> ReadZipDescriptor(ByteStream& s, int64_t packed);

// Finds the end of a stored streamed entry whose data starts at start and
// that has no central directory record: the first data descriptor after it
// whose signature is there and whose CRC-32 and both sizes agree with the
// bytes before it. s is left after the descriptor; no value when none agrees.
std::optional<ZipDescriptor> FindStoredDescriptor(ByteStream& s, int64_t start);

}  // namespace vur
