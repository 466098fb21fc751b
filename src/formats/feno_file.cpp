// SPDX-License-Identifier: MIT
// The reader of single FENO files, and what it shares with single DRAV files (name, size, the one entry).
#include "formats/feno_file.h"

#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "codecs/feno.h"
#include "formats/single_file.h"

namespace vur {

// Reads archives that hold a single compressed file. NextEntry names the entry after the archive's
// own file name minus its last extension, so "data.feno" gives "data" and ".feno" gives
// "UNKNOWN.001". The subclass's ReadHeader supplies the size, and its Decode expands the data.
// ReadData must follow NextEntry and decodes at most once, while SeekEntry lets the entry be
// listed again.
std::string SingleFileName(const std::string& archiveName) {
    const auto dot = archiveName.rfind('.');
    std::string n = dot == std::string::npos ? archiveName : archiveName.substr(0, dot);
    return n.empty() ? "UNKNOWN.001" : n;
}

int64_t ReadSingleFileSize(ByteStream& s, int width) {
    uint8_t b[8] = {};
    // A 4-byte field is sign-extended, so a value of 0x80000000 or more reads as negative and
    // fails with "Size error", as does a short read.
    if (s.Read(b, static_cast<size_t>(width)) != static_cast<size_t>(width)) throw VurError("Size error");
    const int64_t size = width == 8 ? static_cast<int64_t>(LoadLE64(b)) : static_cast<int32_t>(LoadLE32(b));
    if (size < 0) throw VurError("Size error");
    return size;
}

bool SingleFileReader::NextEntry(ArchiveEntry& entry) {
    if (done_) return false;
    done_ = true;
    entryOffset_ = archive_.Tell();
    const std::string name = SingleFileName(options_.ArchiveName);
    const int64_t size = ReadHeader(name);
    entry = ArchiveEntry();
    entry.Name = name;
    entry.Size = size;
    // The packed size is the whole archive, since one stream fills the file.
    entry.PackedSize = archive_.Size();
    entry.Method = method_;
    pending_ = true;
    return true;
}

void SingleFileReader::ReadData(ByteStream* out) {
    // Without a preceding NextEntry, or on a second call, there is nothing pending to decode.
    if (!pending_) throw VurError("Internal error");
    pending_ = false;
    Decode(out);
}

void SingleFileReader::SeekEntry(int64_t offset) {
    done_ = pending_ = false;
    archive_.Seek(offset);
}

namespace {

class FenoFileReader final : public SingleFileReader {
public:
    FenoFileReader(ByteStream& archive, const ReaderOptions& options) : SingleFileReader(archive, options, "FENO") {}

private:
    int64_t ReadHeader(const std::string&) override {
        archive_.Skip(1);  // the signature byte
        size_ = ReadSingleFileSize(archive_, 8);
        return size_;
    }

    void Decode(ByteStream* out) override {
        // The FENO state is made on the first decode and kept for later ones.
        if (!feno_) feno_ = NewFeno(archive_);
        if (!FenoDecode(*feno_, size_, nullptr, out)) throw EntryError("Data error");
    }

    std::unique_ptr<TFeno, TFenoDeleter> feno_;
    int64_t size_ = 0;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenFenoFileReader(ByteStream& archive, const ReaderOptions& options) {
    return std::make_unique<FenoFileReader>(archive, options);
}

}  // namespace vur
