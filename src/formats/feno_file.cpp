// SPDX-License-Identifier: MIT
// The reader of single FENO files, and the name and size rules shared with single DRAV files.
#include "formats/feno_file.h"

#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/feno.h"
#include "formats/single_file.h"

namespace vur {

std::string SingleFileName(const std::string& archiveName) {
    const auto dot = archiveName.rfind('.');
    std::string n = dot == std::string::npos ? archiveName : archiveName.substr(0, dot);
    return n.empty() ? "UNKNOWN.001" : n;
}

int64_t ReadSingleFileSize(ByteStream& s, int width) {
    uint8_t b[8] = {};
    if (s.Read(b, static_cast<size_t>(width)) != static_cast<size_t>(width)) throw VurError("Size error");
    const int64_t size = width == 8 ? static_cast<int64_t>(LoadLE64(b)) : static_cast<int32_t>(LoadLE32(b));
    if (size < 0) throw VurError("Size error");
    return size;
}

namespace {

class FenoFileReader final : public ArchiveReader {
public:
    FenoFileReader(ByteStream& archive, const ReaderOptions& options) : archive_(archive), options_(options) {}

    bool NextEntry(ArchiveEntry& entry) override {
        if (done_) return false;
        done_ = true;
        entryOffset_ = archive_.Tell();
        archive_.Skip(1);  // the signature byte
        size_ = ReadSingleFileSize(archive_, 8);
        entry = ArchiveEntry();
        entry.Name = SingleFileName(options_.ArchiveName);
        entry.Size = size_;
        entry.PackedSize = archive_.Size();
        entry.Method = "FENO";
        pending_ = true;
        return true;
    }

    void ReadData(ByteStream* out) override {
        if (!pending_) throw VurError("Internal error");
        pending_ = false;
        if (!feno_) feno_ = NewFeno(archive_);
        if (!FenoDecode(*feno_, size_, nullptr, out)) throw EntryError("Data error");
    }

    void SkipData() override { pending_ = false; }

    // The one entry, read again by another reader of the same file.
    int64_t EntryOffset() const override { return entryOffset_; }
    void SeekEntry(int64_t offset) override {
        done_ = pending_ = false;
        archive_.Seek(offset);
    }

private:
    ByteStream& archive_;
    ReaderOptions options_;
    std::unique_ptr<TFeno, TFenoDeleter> feno_;
    int64_t size_ = 0;
    bool done_ = false;
    bool pending_ = false;
    int64_t entryOffset_ = -1;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenFenoFileReader(ByteStream& archive, const ReaderOptions& options) {
    return std::make_unique<FenoFileReader>(archive, options);
}

}  // namespace vur
