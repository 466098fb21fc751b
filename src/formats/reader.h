// SPDX-License-Identifier: MIT
// ArchiveReader: the one interface every readable archive format implements.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace vur {

class ByteStream;

// What an entry is. Only files become list rows; the other kinds are handed
// to the extractor so it can create folders, check links and warn about
// what it leaves out.
enum class EntryKind { File, Folder, Symlink, Hardlink, Special };

// One entry as listing and extraction need it. Names are UTF-8 with '\'
// between folders, whatever the archive stores.
struct ArchiveEntry {
    std::string Name;
    int64_t Size = 0;        // uncompressed size as recorded
    int64_t PackedSize = 0;  // stored size as recorded
    uint32_t Crc = 0;
    bool HasCrc = false;     // the format records a CRC-32 of this entry
    std::string Method;      // the list's "Method" column
    bool Encrypted = false;
    EntryKind Kind = EntryKind::File;
    std::string LinkTarget;  // Symlink: the target as stored; Hardlink: the entry it names ('\' separators)
    std::optional<uint32_t> Mode;   // permission bits (07777) when the archive records them
    std::optional<int64_t> MTime;   // modification time, nanoseconds since the epoch, when recorded
};

// Raised by ReadData/SkipData when one entry cannot be read but the reader
// can go on with the next one (damaged data, unsupported method, no
// password). Any other VurError means the reader is unusable.
class EntryError : public VurError {
public:
    using VurError::VurError;
};

// What a reader may ask of whoever opened it.
struct ReaderCallbacks {
    // Asked for a password for the named entry; retry is true after a wrong
    // one. No value: the user declined (the entry fails as encrypted).
    std::function<std::optional<std::string>(const std::string& entryName, bool retry)> Password;
};

// What the opener of a reader tells it.
struct ReaderOptions {
    std::string ArchiveName;  // the archive's file name without folder (UTF-8); names single-file entries
    ReaderCallbacks Callbacks;
    // Listing only: SkipData never decodes (a solid format's following
    // headers stay readable), and ReadData is not called.
    bool ListOnly = false;
};

// One open archive, read in order. Not thread-safe.
//
// NextEntry fills the next entry (every kind, in archive order) and returns
// false at the end. After NextEntry, exactly one of ReadData or SkipData
// may be called; calling neither is the same as SkipData.
//
// ReadData decodes the entry to out (null: test, nothing written), never
// writing more than the recorded size, and checks the entry's size and CRC
// where the format has them: damage raises EntryError with the system's text
// ("CRC failed in " + name, "Data error", the method's own error).
//
// SkipData passes over the entry; where the format is solid it decodes
// without output so the following entries can be read.
class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    virtual bool NextEntry(ArchiveEntry& entry) = 0;
    virtual void ReadData(ByteStream* out) = 0;
    virtual void SkipData() = 0;

    // Formats whose entries can be decoded alone (no state carried from one
    // entry to the next) let a second reader of the same file take one over:
    // EntryOffset is where the current entry starts (-1 where entries do not
    // stand alone), and SeekEntry makes the next NextEntry read the entry
    // that starts there.
    virtual int64_t EntryOffset() const { return -1; }
    virtual void SeekEntry(int64_t /*offset*/) { throw VurError("Internal error"); }

    // Memory that decoding the current entry takes beyond the reader's own
    // buffers, as far as the entry's header and first bytes tell (0: nothing
    // worth counting). Whoever decodes entries side by side decodes one that
    // needs more than a worker's share alone.
    virtual int64_t EntryMemory() { return 0; }

    // Encrypted entries, when the data is read by another reader: settles the
    // current entry's password now, asking through the callbacks as ReadData
    // would (again after a wrong one) and raising EntryError as ReadData would
    // without one. Returns the password that opens the entry (no value: it
    // needs none). UsePassword hands that password to another reader of the
    // same archive, which then reads the entry without asking.
    virtual std::optional<std::string> EntryPassword() { return std::nullopt; }
    virtual void UsePassword(const std::string& /*password*/) {}
};

}  // namespace vur
