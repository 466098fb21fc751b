// SPDX-License-Identifier: MIT
// The PAK reader: directory walk, the copy of one entry, the check that no two entries share data.
#include "formats/pak.h"

#include <cstring>
#include <map>
#include <string>

#include "base/codepage.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"

namespace vur {
namespace {

constexpr size_t kDirEntry = 64;
constexpr size_t kNameBytes = 56;
constexpr size_t kCopyBuffer = 8u << 20;

class PakReader final : public ArchiveReader {
public:
    explicit PakReader(ByteStream& archive) : archive_(archive) {
        uint8_t head[12];
        if (archive_.Read(head, 12) != 12) return;  // a directory cut short lists nothing
        count_ = remaining_ = LoadLE32(head + 8) / kDirEntry;
        directory_ = LoadLE32(head + 4);
        archive_.Seek(directory_);
    }

    bool NextEntry(ArchiveEntry& entry) override {
        pending_ = false;
        entryOffset_ = archive_.Tell();
        if (remaining_ == 0) return false;
        --remaining_;
        uint8_t raw[kDirEntry];
        if (archive_.Read(raw, kDirEntry) != kDirEntry) return false;
        std::string name(reinterpret_cast<const char*>(raw), strnlen(reinterpret_cast<const char*>(raw), kNameBytes));
        for (char& c : name)
            if (c == '/') c = '\\';
        name_ = AnsiCodePage().ToUtf8(name);
        offset_ = LoadLE32(raw + kNameBytes);
        size_ = LoadLE32(raw + kNameBytes + 4);
        // Data past the end of the file fails as a data error when copied;
        // only data inside it can be shared with another entry.
        const bool fits = offset_ + size_ <= archive_.Size();
        overlaps_ = fits && !Claim(offset_, offset_ + size_);
        entry = ArchiveEntry();
        entry.Name = name_;
        entry.Size = size_;
        entry.PackedSize = size_;
        entry.Method = "Store";
        pending_ = true;
        return true;
    }

    // Copies the entry in pieces of at most 8 MiB and returns to the directory.
    void ReadData(ByteStream* out) override {
        if (!pending_) throw VurError("Internal error");
        pending_ = false;
        if (overlaps_) throw EntryError("Overlapping data in " + name_);
        if (!buffer_) buffer_.reset(new uint8_t[kCopyBuffer]);
        const int64_t back = archive_.Tell();
        archive_.Seek(offset_);
        int64_t left = size_;
        while (left > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kCopyBuffer)));
            if (archive_.Read(buffer_.get(), n) != n) throw EntryError("Data error in " + name_);
            if (out) out->Write(buffer_.get(), n);
            left -= static_cast<int64_t>(n);
        }
        archive_.Seek(back);
    }

    void SkipData() override { pending_ = false; }

    int64_t EntryOffset() const override { return entryOffset_; }
    // Walks the directory up to the record at offset (from its start when
    // offset lies behind), so the entry's data is checked against every
    // entry before it as in one uninterrupted walk.
    void SeekEntry(int64_t offset) override {
        pending_ = false;
        if (offset < archive_.Tell()) {
            taken_.clear();
            remaining_ = count_;
            archive_.Seek(directory_);
        }
        ArchiveEntry passed;
        while (archive_.Tell() < offset && NextEntry(passed)) pending_ = false;
    }

private:
    // Records [begin, end) as taken; false when it overlaps a range taken
    // before (then it is not recorded). Empty ranges overlap nothing.
    bool Claim(int64_t begin, int64_t end) {
        if (begin == end) return true;
        auto next = taken_.lower_bound(begin);
        if (next != taken_.end() && next->first < end) return false;
        if (next != taken_.begin() && std::prev(next)->second > begin) return false;
        taken_.emplace_hint(next, begin, end);
        return true;
    }

    ByteStream& archive_;
    uint32_t remaining_ = 0;
    uint32_t count_ = 0;
    int64_t directory_ = 0;
    int64_t entryOffset_ = -1;
    std::string name_;
    int64_t offset_ = 0;
    int64_t size_ = 0;
    bool overlaps_ = false;
    bool pending_ = false;
    std::map<int64_t, int64_t> taken_;  // begin -> end of every entry's data so far
    std::unique_ptr<uint8_t[]> buffer_;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenPakReader(ByteStream& archive, const ReaderOptions&) {
    return std::make_unique<PakReader>(archive);
}

}  // namespace vur
