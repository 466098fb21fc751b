// SPDX-License-Identifier: MIT
// The format table and DetectArchive, a walk over it in the order of its checks.
#include "formats/registry.h"

#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/stream.h"
#include "formats/drav.h"
#include "formats/feno_file.h"
#include "formats/kirbel.h"
#include "formats/pak.h"
#include "formats/vur2.h"
#include "formats/vurold.h"
#include "formats/zip.h"

namespace vur {
namespace {

using namespace std::string_view_literals;

// The order of the rows is the order of the checks: the name first, then the
// first byte, then the four-byte signatures at the start of the file, then
// formats that announce themselves at a fixed offset further in, and last the
// scan for an archive behind a program stub.
const std::vector<FormatInfo>& Table() {
    static const std::vector<FormatInfo> table = {
        {atDrav, "DRAV", Recognition::Extension, ""sv, 0, false, {".drav"}, "application/x-drav", false, false, false,
         OpenDravReader},
        {atFeno, "FENO", Recognition::StartOfFile, "\xBA"sv, 0, false, {".feno"}, "application/x-feno", false, false,
         false, OpenFenoFileReader},
        {atZip, "ZIP", Recognition::StartOfFile, "PK\3\4"sv, 0, true, {".zip", ".jar", ".pk3", ".pk4"},
         "application/zip", true, false, true, OpenZipReader},
        {atVur2, "VUR2", Recognition::StartOfFile, "VUR2"sv, 0, true, {".vur"}, "application/x-vur", true, false, true,
         OpenVur2Reader},
        {atPak, "PAK", Recognition::StartOfFile, "PACK"sv, 0, false, {".pak"}, "application/x-pak", false, false,
         true, OpenPakReader},
        {atKirbel, "KIRBEL", Recognition::StartOfFile, "\1VUR"sv, 0, false, {}, nullptr, false, false, false,
         OpenKirbelReader},
        {atVurOld, "VUR", Recognition::StartOfFile, "\2VUR"sv, 0, false, {}, nullptr, false, true, false,
         OpenVurOldReader},
        // Formats read through libarchive that announce themselves at a
        // fixed offset (Recognition::FixedOffset) take their rows here.
    };
    return table;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the stream holds sig at pos.
bool HasAt(ByteStream& s, int64_t pos, std::string_view sig) {
    if (pos + static_cast<int64_t>(sig.size()) > s.Size()) return false;
    s.Seek(pos);
    char buf[64];
    if (sig.size() > sizeof buf || s.Read(buf, sig.size()) != sig.size()) return false;
    return std::memcmp(buf, sig.data(), sig.size()) == 0;
}

}  // namespace

const std::vector<FormatInfo>& Formats() { return Table(); }

const FormatInfo& FormatOf(TArchiveType type) {
    for (const FormatInfo& f : Table())
        if (f.Type == type) return f;
    throw VurError("Internal error");
}

bool CanTest(TArchiveType type) { return FormatOf(type).Checksums; }

std::string ArchiveTypeName(TArchiveType type) { return FormatOf(type).Name; }

DetectedArchive DetectArchive(const std::string& path, ByteStream& archive) {
    const FormatInfo& vur2 = FormatOf(atVur2);
    if (!archive.CanRead()) return {&vur2, 0};
    const auto slash = path.rfind('/');
    const std::string name = LowerAscii(slash == std::string::npos ? path : path.substr(slash + 1));
    for (const FormatInfo& f : Table())
        if (f.How == Recognition::Extension)
            for (const std::string& ext : f.Extensions)
                if (EndsWith(name, ext)) return {&f, 0};

    // Signatures at the start, shortest first: a file too short for the
    // four-byte ones is an empty VUR2 archive.
    const int64_t size = archive.Size();
    for (const FormatInfo& f : Table())
        if (f.How == Recognition::StartOfFile && f.Signature.size() < 4 && HasAt(archive, 0, f.Signature))
            return {&f, 0};
    if (size < 4) return {&vur2, 0};
    for (const FormatInfo& f : Table())
        if (f.How == Recognition::StartOfFile && f.Signature.size() >= 4 && HasAt(archive, 0, f.Signature))
            return {&f, 0};
    for (const FormatInfo& f : Table())
        if (f.How == Recognition::FixedOffset && HasAt(archive, f.Offset, f.Signature)) return {&f, 0};

    // A program stub (self-extracting file) may stand before the archive:
    // the first four-byte signature of a format that may sit there, byte by
    // byte from the start.
    std::vector<std::pair<uint32_t, const FormatInfo*>> stubbed;
    for (const FormatInfo& f : Table()) {
        if (!f.BehindStub || f.Signature.size() != 4) continue;
        uint32_t word = 0;
        for (const char c : f.Signature) word = (word << 8) | static_cast<uint8_t>(c);
        stubbed.emplace_back(word, &f);
    }
    archive.Seek(0);
    uint32_t last = 0;
    for (int64_t pos = 0;; ++pos) {
        const int c = archive.ReadByte();
        if (c < 0) throw VurError("The archive is in unknown format");
        last = (last << 8) | static_cast<uint32_t>(c);
        if (pos < 3) continue;
        for (const auto& [word, f] : stubbed)
            if (last == word) return {f, pos - 3};
    }
}

OpenedArchive OpenArchive(const std::string& path, ByteStream& archive, const ReaderCallbacks& callbacks,
                          bool listOnly) {
    const DetectedArchive found = DetectArchive(path, archive);
    ReaderOptions options;
    const auto slash = path.rfind('/');
    options.ArchiveName = slash == std::string::npos ? path : path.substr(slash + 1);
    options.Callbacks = callbacks;
    options.ListOnly = listOnly;
    if (archive.CanRead()) archive.Seek(found.Start);
    return {found.Format, found.Format->Open(archive, options)};
}

}  // namespace vur
