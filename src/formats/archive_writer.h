// SPDX-License-Identifier: MIT
// Writing the archives people share (ZIP, tar with its compressions, 7z) through libarchive, and reading them back to rewrite them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/archive_type.h"

struct archive;
struct archive_entry;

namespace vur {

class ByteStream;

// What an archive name asks to be written as, by its extension.
enum class TWriteFormat { Vur2, Zip, Tar, TarGz, TarBz2, TarXz, TarZst, SevenZip };

// The format for an archive's file name (its extension, in any letter
// case), or nothing when VUR cannot write that kind of archive.
std::optional<TWriteFormat> WriteFormatForName(const std::string& name);

// The extensions VUR writes, with their dots, the format's own first
// (".vur", ".zip", ".7z", ".tar", ".tar.gz", ".tgz", ...), for save dialogs.
std::vector<std::string> WritableExtensions();

// The writable extension a name ends in (in lower case, with its dot), or
// an empty string when it ends in none.
std::string WritableExtensionOf(const std::string& name);

// The format for an archive's name; raises "Cannot write <name>: ..." with
// the list of writable extensions when there is none.
TWriteFormat WriteFormatOrError(const std::string& path);

// The type an archive written in a format is read back as (a compressed
// tar reads as its compressor's type).
TArchiveType ReadTypeOf(TWriteFormat format);

// Whether entries can be added to and deleted from the archive at path,
// whose content was recognised as type: its name asks for a format VUR
// writes, and its content is of that format.
bool CanChangeArchive(const std::string& path, TArchiveType type);

// Modification time and the one permission bit recorded for an entry.
struct TEntryStamp {
    std::optional<int64_t> MTimeNs;  // nanoseconds since the epoch
    bool Executable = false;
};

class TForeignReader;

// One archive written entry by entry through libarchive into a stream.
// Names are UTF-8 with '\' between folders. Only the modification time and
// the executable bit are recorded: no owners, no other permission bits.
// Failures of the stream (a full disk, a cancel raised by its observer)
// come out of these calls as they were raised.
class TArchiveWriter {
public:
    TArchiveWriter(TWriteFormat format, ByteStream& out);
    ~TArchiveWriter();
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    void AddFolder(const std::string& name, const TEntryStamp& stamp);
    // Writes size bytes of source (from its position); raises "Size
    // mismatch" when it holds fewer (the file shrank while it was added).
    void AddFile(const std::string& name, int64_t size, const TEntryStamp& stamp, ByteStream& source);
    // Writes the reader's current entry as it was read: its header fields
    // and its data, decoded and encoded again.
    void CopyEntry(TForeignReader& reader);
    // Finishes the archive (central directory, trailers, the end of the
    // compressed stream). Without it the output is incomplete.
    void Close();

private:
    static ssize_t WriteCallback(archive*, void* self, const void* data, size_t n);
    void Check(int rc, const std::string& what);
    void WriteData(const void* data, size_t n, const std::string& name);
    void FillZipLocalHeaders();

    archive* a_ = nullptr;
    TWriteFormat format_;
    ByteStream& out_;
    std::exception_ptr error_;
    bool closed_ = false;
    int64_t written_ = 0;        // bytes handed to out_
    bool capture_ = false;       // keeping what Close writes (the ZIP central directory)
    int64_t tailStart_ = 0;      // position of tail_[0]
    std::vector<uint8_t> tail_;
};

// An existing archive read in order through libarchive, for rewriting it.
class TForeignReader {
public:
    // Raises "Cannot open " + path, or "The archive is in unknown format".
    explicit TForeignReader(const std::string& path);
    ~TForeignReader();
    TForeignReader(const TForeignReader&) = delete;
    TForeignReader& operator=(const TForeignReader&) = delete;

    // Moves to the next entry; false at the end. Raises the library's
    // message with the archive's name when the archive is damaged.
    bool Next();
    // The current entry's name (UTF-8, '\' between folders, no trailing '\').
    const std::string& Name() const { return name_; }
    // A list row: a regular file that is not a link to another entry.
    bool IsFile() const;
    bool IsFolder() const;
    int64_t Size() const;
    // The format family of the archive, known after the first Next():
    // Zip, Tar or SevenZip (compressions aside), or nothing.
    std::optional<TWriteFormat> Family() const;
    // Position in the archive file, for progress.
    int64_t Position() const;

private:
    friend class TArchiveWriter;
    archive* a_ = nullptr;
    archive_entry* entry_ = nullptr;
    std::string path_, name_;
};

}  // namespace vur
