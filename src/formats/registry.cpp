// SPDX-License-Identifier: MIT
// The format table and DetectArchive, a walk over it in the order of its checks.
#include "formats/registry.h"

#include <cstring>
#include <utility>

#include "base/error.h"
#include "base/fsutil.h"
#include "base/stream.h"
#include "formats/drav.h"
#include "formats/feno_file.h"
#include "formats/kirbel.h"
#include "formats/libarchive_reader.h"
#include "formats/pak.h"
#include "formats/vur2.h"
#include "formats/vurold.h"
#include "formats/zip_directory.h"
#include "formats/zip_reader.h"

namespace vur {
namespace {

using namespace std::string_view_literals;

// A row for a format read through libarchive: recognised when
// LibarchiveSignature names it, opened by the libarchive reader.
template <LibarchiveFormat F>
bool IsLibarchive(const uint8_t* head, size_t n) {
    return LibarchiveSignature(head, n) == F;
}

template <LibarchiveFormat F>
std::unique_ptr<ArchiveReader> OpenLibarchive(ByteStream& archive, const ReaderOptions& options) {
    return OpenLibarchiveReader(archive, options.ArchiveName, F, options.Callbacks);
}

template <LibarchiveFormat F>
FormatInfo LibarchiveRow(TArchiveType type, const char* name, std::string_view signature, int64_t offset,
                         std::vector<std::string> extensions, const char* mime, bool checksums, bool solid) {
    FormatInfo f{type, name, Recognition::Probe, signature, offset, false, std::move(extensions), mime, checksums,
                 solid, false, OpenLibarchive<F>};
    f.Probe = IsLibarchive<F>;
    return f;
}

// The order of the rows is the order of the checks: the name first, then the
// first byte, then the four-byte signatures at the start of the file, then
// formats that announce themselves at a fixed offset further in, and last the
// scan for an archive behind a program stub.
const std::vector<FormatInfo>& Table() {
    static const std::vector<FormatInfo> table = {
        {atDrav, "DRAV", Recognition::Extension, ""sv, 0, false, {".drav"}, "application/x-drav", false, false, true,
         OpenDravReader},
        {atFeno, "FENO", Recognition::StartOfFile, "\xBA"sv, 0, false, {".feno"}, "application/x-feno", false, false,
         true, OpenFenoFileReader},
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
        // Read through libarchive, each recognised by bytes at a fixed place
        // (LibarchiveSignature); Signature and Offset name the main one. A
        // tar's headers carry checksums, so a tar can be tested, plain or
        // compressed (every compressor but lzma and compress also checks its
        // own data); cpio, ISO 9660 and ar images check nothing.
        LibarchiveRow<LibarchiveFormat::Tar>(atTar, "tar", "ustar"sv, 257, {".tar"}, "application/x-tar", true,
                      false),
        LibarchiveRow<LibarchiveFormat::Gzip>(atGzip, "gzip", "\x1F\x8B"sv, 0, {".gz", ".tgz", ".tar.gz"},
                      "application/gzip", true, true),
        LibarchiveRow<LibarchiveFormat::Bzip2>(atBzip2, "bzip2", "BZh"sv, 0, {".bz2", ".tbz2", ".tar.bz2"},
                      "application/x-bzip", true, true),
        LibarchiveRow<LibarchiveFormat::Xz>(atXz, "xz", "\xFD" "7zXZ"sv, 0, {".xz", ".txz", ".tar.xz"},
                      "application/x-xz", true, true),
        LibarchiveRow<LibarchiveFormat::Lzma>(atLzma, "lzma", "\x5D\x00\x00"sv, 0, {".lzma", ".tlz", ".tar.lzma"},
                      "application/x-lzma", true, true),
        LibarchiveRow<LibarchiveFormat::Lzip>(atLzip, "lzip", "LZIP"sv, 0, {".lz", ".tar.lz"}, "application/x-lzip",
                      true, true),
        LibarchiveRow<LibarchiveFormat::Zstd>(atZstd, "zstd", "\x28\xB5\x2F\xFD"sv, 0, {".zst", ".tzst", ".tar.zst"},
                      "application/zstd", true, true),
        LibarchiveRow<LibarchiveFormat::Lz4>(atLz4, "lz4", "\x04\x22\x4D\x18"sv, 0, {".lz4", ".tar.lz4"},
                      "application/x-lz4", true, true),
        LibarchiveRow<LibarchiveFormat::Compress>(atCompress, "compress", "\x1F\x9D"sv, 0, {".Z", ".taz", ".tar.Z"},
                      "application/x-compress", true, true),
        LibarchiveRow<LibarchiveFormat::SevenZip>(at7z, "7z", "7z\xBC\xAF\x27\x1C"sv, 0, {".7z"},
                      "application/x-7z-compressed", true, true),
        LibarchiveRow<LibarchiveFormat::Rar>(atRar, "RAR", "Rar!\x1A\x07"sv, 0, {".rar"}, "application/vnd.rar", true,
                      true),
        LibarchiveRow<LibarchiveFormat::Cpio>(atCpio, "cpio", "0707"sv, 0, {".cpio"}, "application/x-cpio", false,
                      false),
        LibarchiveRow<LibarchiveFormat::Iso9660>(atIso, "ISO 9660", "CD001"sv, 32769, {".iso"},
                      "application/x-cd-image", false, false),
        LibarchiveRow<LibarchiveFormat::Cab>(atCab, "CAB", "MSCF"sv, 0, {".cab"}, "application/vnd.ms-cab-compressed",
                      true, false),
        LibarchiveRow<LibarchiveFormat::Lha>(atLha, "LHA", "-lh"sv, 2, {".lzh", ".lha"}, "application/x-lha", true,
                      false),
        LibarchiveRow<LibarchiveFormat::Xar>(atXar, "XAR", "xar!"sv, 0, {".xar", ".pkg"}, "application/x-xar", true,
                      false),
        LibarchiveRow<LibarchiveFormat::Ar>(atAr, "ar", "!<arch>\n"sv, 0, {".deb", ".a", ".ar"},
                      "application/vnd.debian.binary-package", false, false),
    };
    return table;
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

std::string LowerFileName(const std::string& path) {
    const auto slash = path.rfind('/');
    std::string s = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

DetectedArchive DetectArchive(const std::string& path, ByteStream& archive) {
    const FormatInfo& vur2 = FormatOf(atVur2);
    if (!archive.CanRead()) return {&vur2, 0};
    const std::string name = LowerFileName(path);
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
    {
        std::vector<uint8_t> head(kProbeBytes);
        archive.Seek(0);
        const size_t n = archive.Read(head.data(), head.size());
        for (const FormatInfo& f : Table())
            if (f.How == Recognition::Probe && f.Probe(head.data(), n)) return {&f, 0};
    }

    // A ZIP archive without entries is only its end record; the last part of
    // a split ZIP archive starts inside some entry's data. Both are ZIP: the
    // reader opens the first empty and names the second.
    if (IsZipEndOnly(archive)) return {&FormatOf(atZip), 0};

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
    options.ArchiveName = BaseName(path);
    options.Callbacks = callbacks;
    options.ListOnly = listOnly;
    if (archive.CanRead()) archive.Seek(found.Start);
    return {found.Format, found.Format->Open(archive, options), found.Start};
}

}  // namespace vur
