// SPDX-License-Identifier: MIT
// The table of archive formats: how each is recognised, what it offers, and how a reader is opened on it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/archive_type.h"
#include "formats/reader.h"

namespace vur {

class ByteStream;

using ReaderFactory = std::unique_ptr<ArchiveReader> (*)(ByteStream& archive, const ReaderOptions& options);

// How DetectArchive recognises a format.
enum class Recognition {
    Extension,      // by the last extension of the file's name (before any content check)
    StartOfFile,    // by Signature at Offset 0 (the first check of content)
    FixedOffset,    // by Signature at a fixed Offset past the start (self-announcing formats)
    Probe,          // by Probe over the first kProbeBytes of the file (after the fixed offsets)
};

// How much of a file's start a Probe sees (fewer bytes when the file is shorter).
constexpr size_t kProbeBytes = 32774;

struct FormatInfo {
    TArchiveType Type;
    const char* Name;                 // "VUR2", "ZIP", ...: messages and the type column
    Recognition How;
    std::string_view Signature;       // bytes at Offset (empty for Extension)
    int64_t Offset;
    bool BehindStub;                  // may sit behind a program stub (self-extracting files)
    std::vector<std::string> Extensions;  // lower case, with the dot; the first is the format's own
    const char* MimeType;
    bool Checksums;                   // entries carry checksums: the archive can be tested
    bool Solid;                       // passing over an entry decodes it
    bool IndependentEntries;          // entries may be decoded side by side (EntryOffset/SeekEntry)
    ReaderFactory Open;               // the stream stands at the archive's start
    bool (*Probe)(const uint8_t* head, size_t n) = nullptr;  // Recognition::Probe
};

// Every format, in the order DetectArchive checks them.
const std::vector<FormatInfo>& Formats();
// The row of a type.
const FormatInfo& FormatOf(TArchiveType type);

// Whether the entries of a type can be tested (they carry checksums).
bool CanTest(TArchiveType type);
// Human name of an archive type ("VUR2", "ZIP", ...), for messages.
std::string ArchiveTypeName(TArchiveType type);

// The file name of a path (after its last '/') in ASCII lower case, as
// extensions are matched.
std::string LowerFileName(const std::string& path);

struct DetectedArchive {
    const FormatInfo* Format = nullptr;
    int64_t Start = 0;  // where the archive begins (after a program stub)
};

// Decides the format from the path's name and the stream's first bytes. A
// stream that cannot be read (a new archive) or holds fewer than 4 bytes is
// VUR2. Raises "The archive is in unknown format" when nothing matches.
DetectedArchive DetectArchive(const std::string& path, ByteStream& archive);

// An open archive: its format and its reader.
struct OpenedArchive {
    const FormatInfo* Format = nullptr;
    std::unique_ptr<ArchiveReader> Reader;
    int64_t Start = 0;  // where the archive begins; another reader of it is opened there
};

// Detects the archive and opens its reader at its start.
OpenedArchive OpenArchive(const std::string& path, ByteStream& archive, const ReaderCallbacks& callbacks,
                          bool listOnly);

}  // namespace vur
