// SPDX-License-Identifier: MIT
// The PAK reader: directory walk, the copy of one entry, the check that no two entries share data.
#include "formats/pak.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"

namespace vur {
namespace {

constexpr size_t kDirEntry = 64;
constexpr size_t kNameBytes = 56;
constexpr size_t kCopyBuffer = 8u << 20;
constexpr int64_t kWindowRecords = 4096;  // directory records read at a time (256 KiB)

class PakReader final : public ArchiveReader {
public:
    explicit PakReader(ByteStream& archive) : archive_(archive), fileSize_(archive.Size()) {
        uint8_t head[12];
        if (archive_.Read(head, 12) != 12) return;  // a directory cut short lists nothing
        directory_ = LoadLE32(head + 4);
        const int64_t present = std::max<int64_t>(fileSize_ - directory_, 0);
        count_ = std::min<int64_t>(LoadLE32(head + 8) / kDirEntry, present / int64_t{kDirEntry});
    }

    bool NextEntry(ArchiveEntry& entry) override {
        pending_ = false;
        entryOffset_ = directory_ + next_ * int64_t{kDirEntry};
        const uint8_t* raw = Record(next_);
        if (!raw) return false;
        ++next_;
        std::string name(reinterpret_cast<const char*>(raw), strnlen(reinterpret_cast<const char*>(raw), kNameBytes));
        for (char& c : name)
            if (c == '/') c = '\\';
        name_ = AnsiCodePage().ToUtf8(name);
        offset_ = LoadLE32(raw + kNameBytes);
        size_ = LoadLE32(raw + kNameBytes + 4);
        // Data past the end of the file fails as a data error when copied;
        // only data inside it can be shared with another entry.
        const bool fits = offset_ + size_ <= fileSize_;
        overlaps_ = fits && !Claim(offset_, offset_ + size_);
        entry = ArchiveEntry();
        entry.Name = name_;
        entry.Size = size_;
        entry.PackedSize = size_;
        entry.Method = "Store";
        pending_ = true;
        return true;
    }

    // Copies the entry in pieces of at most 8 MiB.
    void ReadData(ByteStream* out) override {
        if (!pending_) throw VurError("Internal error");
        pending_ = false;
        if (overlaps_) throw EntryError("Overlapping data in " + name_);
        if (!buffer_) buffer_.reset(new uint8_t[kCopyBuffer]);
        archive_.Seek(offset_);
        int64_t left = size_;
        while (left > 0) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(kCopyBuffer)));
            if (archive_.Read(buffer_.get(), n) != n) throw EntryError("Data error in " + name_);
            if (out) out->Write(buffer_.get(), n);
            left -= static_cast<int64_t>(n);
        }
    }

    void SkipData() override { pending_ = false; }

    int64_t EntryOffset() const override { return entryOffset_; }
    // Walks the directory up to the record at offset (from its start when
    // offset lies behind), so the entry's data is checked against every
    // entry before it as in one uninterrupted walk.
    void SeekEntry(int64_t offset) override {
        pending_ = false;
        const int64_t to = std::clamp<int64_t>((offset - directory_) / int64_t{kDirEntry}, 0, count_);
        if (to < next_) {
            taken_.clear();
            next_ = 0;
        }
        for (; next_ < to; ++next_) {
            const uint8_t* raw = Record(next_);
            if (!raw) break;
            const int64_t begin = LoadLE32(raw + kNameBytes), end = begin + LoadLE32(raw + kNameBytes + 4);
            if (end <= fileSize_) Claim(begin, end);
        }
    }

private:
    // The directory's record i, or null past its end (or where the file is
    // cut short). Records are read a window at a time, so copying an
    // entry's data does not mean reading the directory again.
    const uint8_t* Record(int64_t i) {
        if (i >= count_) return nullptr;
        if (i < windowFirst_ || i >= windowFirst_ + windowCount_) {
            const int64_t n = std::min<int64_t>(kWindowRecords, count_ - i);
            window_.resize(static_cast<size_t>(n) * kDirEntry);
            archive_.Seek(directory_ + i * int64_t{kDirEntry});
            windowFirst_ = i;
            windowCount_ = static_cast<int64_t>(archive_.Read(window_.data(), window_.size()) / kDirEntry);
            if (windowCount_ == 0) return nullptr;
        }
        return window_.data() + static_cast<size_t>(i - windowFirst_) * kDirEntry;
    }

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
    const int64_t fileSize_;
    int64_t count_ = 0;             // records the directory claims and the file can hold
    int64_t next_ = 0;              // the next record's index
    std::vector<uint8_t> window_;   // records windowFirst_ onwards, as read
    int64_t windowFirst_ = 0;
    int64_t windowCount_ = 0;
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
