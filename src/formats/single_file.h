// SPDX-License-Identifier: MIT
// What the single-file formats (FENO, DRAV) share: the entry's name, its size field and the reader of the one entry.
#pragma once

#include <cstdint>
#include <string>

#include "formats/reader.h"

namespace vur {

class ByteStream;

// Entry name of a single-file archive: its file name without the last
// extension ("UNKNOWN.001" when nothing is left).
std::string SingleFileName(const std::string& archiveName);

// Reads the little-endian size field of width 8 (FENO, unsigned) or 4 (DRAV,
// signed) at the stream's position. Raises "Size error" when the field is cut
// short or the size is negative.
int64_t ReadSingleFileSize(ByteStream& s, int width);

// A single-file archive: one entry, its header at the stream's position
// when opened. Subclasses read their header (after the one entry's start)
// and decode; the entry's bookkeeping, and its take-over by another
// reader of the same file, are shared here.
class SingleFileReader : public ArchiveReader {
public:
    bool NextEntry(ArchiveEntry& entry) override;
    void ReadData(ByteStream* out) override;
    void SkipData() override { pending_ = false; }

    // The one entry, read again by another reader of the same file.
    int64_t EntryOffset() const override { return entryOffset_; }
    void SeekEntry(int64_t offset) override;

protected:
    SingleFileReader(ByteStream& archive, const ReaderOptions& options, const char* method)
        : archive_(archive), options_(options), method_(method) {}
    // Reads the header after the entry's start and returns the entry's size.
    virtual int64_t ReadHeader(const std::string& name) = 0;
    virtual void Decode(ByteStream* out) = 0;

    ByteStream& archive_;
    const ReaderOptions options_;

private:
    const char* method_;
    bool done_ = false;
    bool pending_ = false;
    int64_t entryOffset_ = -1;
};

}  // namespace vur
