// SPDX-License-Identifier: MIT
// The archives read through libarchive: signatures, and a reader that pulls the archive through a ByteStream.
#include "formats/libarchive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <string_view>
#include <vector>

#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "formats/registry.h"
#include "formats/sevenzip_header.h"
#include "formats/utf8_locale.h"

namespace vur {

namespace {

bool StartsWith(const uint8_t* head, size_t n, size_t at, std::string_view magic) {
    return n >= at + magic.size() && std::memcmp(head + at, magic.data(), magic.size()) == 0;
}

// An .lzma file has no magic number: its properties byte, a dictionary size
// of 2^n or 2^n + 2^(n-1) and an uncompressed size that is unknown (all ones)
// or below 2^48 are what xz itself would write.
bool LooksLikeLzma(const uint8_t* head, size_t n) {
    if (n < 13 || head[0] >= 9 * 5 * 5) return false;
    const uint32_t dict = LoadLE32(head + 1);
    if (dict < 4096) return false;
    const uint32_t top = 1u << (31 - __builtin_clz(dict));
    if (dict != top && dict != top + (top >> 1)) return false;
    bool allOnes = true;
    for (int i = 5; i < 13; ++i) allOnes = allOnes && head[i] == 0xFF;
    return allOnes || (head[11] == 0 && head[12] == 0);
}

// A v7 tar has no magic: a header whose checksum field matches its bytes.
bool TarChecksumMatches(const uint8_t* head, size_t n) {
    if (n < 512 || head[0] == 0) return false;
    uint32_t field = 0;
    int digits = 0;
    for (int i = 148; i < 156; ++i) {
        const uint8_t c = head[i];
        if (c >= '0' && c <= '7') {
            field = field * 8 + (c - '0');
            ++digits;
        } else if (c == ' ' || c == 0) {
            if (digits > 0) break;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    uint32_t unsignedSum = 0;
    int32_t signedSum = 0;
    for (int i = 0; i < 512; ++i) {
        const uint8_t c = (i >= 148 && i < 156) ? ' ' : head[i];
        unsignedSum += c;
        signedSum += static_cast<int8_t>(c);
    }
    return field == unsignedSum || static_cast<int32_t>(field) == signedSum;
}

bool LooksLikeLha(const uint8_t* head, size_t n) {
    if (n < 22 || head[2] != '-' || head[3] != 'l' || head[6] != '-') return false;
    const uint8_t kind = head[4], id = head[5];
    const bool lh = kind == 'h' && ((id >= '0' && id <= '7') || id == 'd');
    const bool lz = kind == 'z' && (id == 's' || id == '4' || id == '5');
    return (lh || lz) && head[20] <= 3;  // header level
}

// Filters for the compressed streams libarchive reads in-process (never one
// that runs an outside program).
void SupportFilters(archive* a) {
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_lzma(a);
    archive_read_support_filter_lzip(a);
    archive_read_support_filter_zstd(a);
    archive_read_support_filter_lz4(a);
    archive_read_support_filter_compress(a);
}

// ZIP stays with VUR's own reader; mtree and the like are not archives a
// user opens.
void SupportFormats(archive* a) {
    archive_read_support_format_tar(a);
    archive_read_support_format_gnutar(a);
    archive_read_support_format_7zip(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
    archive_read_support_format_cpio(a);
    archive_read_support_format_iso9660(a);
    archive_read_support_format_cab(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_xar(a);
    archive_read_support_format_ar(a);
}

bool IsCompressor(LibarchiveFormat f) {
    switch (f) {
        case LibarchiveFormat::Gzip:
        case LibarchiveFormat::Bzip2:
        case LibarchiveFormat::Xz:
        case LibarchiveFormat::Lzma:
        case LibarchiveFormat::Lzip:
        case LibarchiveFormat::Zstd:
        case LibarchiveFormat::Lz4:
        case LibarchiveFormat::Compress: return true;
        default: return false;
    }
}

// The list's "Method" column: the compressor around a tar or cpio, the
// method a CAB or LHA archive names, else the container's name.
std::string MethodName(archive* a) {
    const std::string filter = archive_filter_count(a) > 1 ? archive_filter_name(a, 0) : "none";
    static const std::pair<const char*, const char*> kFilters[] = {
        {"gzip", "GZip"}, {"bzip2", "BZip2"}, {"xz", "XZ"},     {"lzma", "LZMA"},
        {"lzip", "LZip"}, {"zstd", "Zstd"},   {"lz4", "LZ4"},   {"compress (.Z)", "LZW"},
    };
    for (const auto& [from, to] : kFilters)
        if (filter == from) return to;
    const char* formatName = archive_format_name(a);
    const std::string fmt = formatName ? formatName : "";
    const int code = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    switch (code) {
        case ARCHIVE_FORMAT_7ZIP: return "7z";
        case ARCHIVE_FORMAT_RAR: return "RAR";
        case ARCHIVE_FORMAT_RAR_V5: return "RAR5";
        case ARCHIVE_FORMAT_CAB:
        case ARCHIVE_FORMAT_LHA: {
            // "CAB 1.3 (MSZIP)", "lha -lh5-": the method is the last word.
            std::string m = fmt.substr(fmt.find_last_of(' ') + 1);
            if (!m.empty() && m.front() == '(' && m.back() == ')') m = m.substr(1, m.size() - 2);
            return m;
        }
        case ARCHIVE_FORMAT_XAR: return "XAR";
        default: return "Store";
    }
}

// '/' becomes '\'; leading "./" and trailing '/' go.
std::string EntryName(std::string path) {
    while (path.size() >= 2 && path[0] == '.' && path[1] == '/') {
        size_t i = 1;
        while (i < path.size() && path[i] == '/') ++i;
        path.erase(0, i);
    }
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path == ".") path.clear();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Reads n bytes that end `back` bytes before the end of s, leaving the
// stream's position as it was; false when they cannot be read.
bool ReadFromEnd(ByteStream& s, int64_t back, uint8_t* buf, size_t n) {
    const int64_t at = s.Tell();
    s.Seek(s.Size() - back - static_cast<int64_t>(n));
    const bool ok = s.Read(buf, n) == n;
    s.Seek(at);
    return ok;
}

// The gzip trailer's size of the last member (modulo 4 GiB), as gzip -l shows it.
int64_t GzipSize(ByteStream& s) {
    uint8_t tail[4];
    if (s.Size() < 18 || !ReadFromEnd(s, 0, tail, 4)) return 0;
    return LoadLE32(tail);
}

// The size an xz file of one stream records in its index (0 when it is not
// one stream, or the index cannot be read).
int64_t XzSize(ByteStream& s) {
    const int64_t size = s.Size();
    uint8_t footer[12];
    if (size < 32 || !ReadFromEnd(s, 0, footer, 12) || footer[10] != 'Y' || footer[11] != 'Z') return 0;
    const int64_t indexSize = (static_cast<int64_t>(LoadLE32(footer + 4)) + 1) * 4;
    if (indexSize > size - 24 || indexSize > (16 << 20)) return 0;
    std::vector<uint8_t> index(static_cast<size_t>(indexSize));
    if (!ReadFromEnd(s, 12, index.data(), index.size())) return 0;
    lzma_index* i = nullptr;
    uint64_t memlimit = 64 << 20;
    size_t pos = 0;
    if (lzma_index_buffer_decode(&i, &memlimit, nullptr, index.data(), &pos, index.size()) != LZMA_OK) return 0;
    // One stream: its header, blocks, index and footer are the whole file.
    int64_t result = 0;
    if (lzma_index_file_size(i) == static_cast<uint64_t>(size))
        result = static_cast<int64_t>(lzma_index_uncompressed_size(i));
    lzma_index_end(i, nullptr);
    return result;
}

// The size an lzip file of one member records in its trailer.
int64_t LzipSize(ByteStream& s) {
    const int64_t size = s.Size();
    uint8_t trailer[16];
    if (size < 26 || !ReadFromEnd(s, 0, trailer, 16)) return 0;
    uint64_t data = 0, member = 0;
    for (int i = 7; i >= 0; --i) {
        data = data << 8 | trailer[i];
        member = member << 8 | trailer[8 + i];
    }
    return member == static_cast<uint64_t>(size) && data < (uint64_t{1} << 62) ? static_cast<int64_t>(data) : 0;
}

class LibarchiveReader : public ArchiveReader {
public:
    LibarchiveReader(ByteStream& s, const std::string& archiveName, LibarchiveFormat format, ReaderCallbacks cb)
        : s_(s), archiveName_(archiveName), format_(format), cb_(std::move(cb)), buffer_(kChunk) {
        Utf8Locale utf8;
        if (format == LibarchiveFormat::SevenZip) sevenZip_ = ReadSevenZipFileInfo(s_);
        a_ = archive_read_new();
        if (!a_) throw VurError("Out of memory");
        SupportFilters(a_);
        SupportFormats(a_);
        if (IsCompressor(format)) archive_read_support_format_raw(a_);
        archive_read_set_passphrase_callback(a_, this, &PassphraseCb);
        archive_read_set_callback_data(a_, this);
        archive_read_set_read_callback(a_, &ReadCb);
        archive_read_set_seek_callback(a_, &SeekCb);
        archive_read_set_skip_callback(a_, &SkipCb);
        // The destructor does not run when the constructor fails: the
        // library's state goes before any error leaves.
        int opened = ARCHIVE_FATAL;
        try {
            s_.Seek(0);
            opened = archive_read_open1(a_);
        } catch (...) {
            streamError_ = std::current_exception();
        }
        if (opened != ARCHIVE_OK) {
            const std::string reason = Reason();
            archive_read_free(a_);
            a_ = nullptr;
            Rethrow();
            throw VurError("Cannot read " + archiveName_ + ": " + reason);
        }
    }

    ~LibarchiveReader() override {
        Utf8Locale utf8;
        if (a_) archive_read_free(a_);
    }

    bool NextEntry(ArchiveEntry& out) override {
        Utf8Locale utf8;
        for (;;) {
            archive_entry* e = nullptr;
            const int r = archive_read_next_header(a_, &e);
            if (r == ARCHIVE_EOF) return false;
            if (r == ARCHIVE_FATAL || r == ARCHIVE_RETRY) {
                Rethrow();
                throw VurError("Archive header broken (" + archiveName_ + ": " + Reason() + ")");
            }
            // ARCHIVE_WARN (a name not convertible, an unknown extension
            // field) and ARCHIVE_FAILED (this entry's header is unusable but
            // the archive goes on) still describe an entry.
            if (Fill(e, out)) {
                entry_ = out;
                pending_ = true;
                return true;
            }
        }
    }

    void ReadData(ByteStream* out) override {
        Utf8Locale utf8;
        if (!pending_) return;
        pending_ = false;
        if (entry_.Kind != EntryKind::File) return;
        if (entry_.Encrypted) throw EntryError("Cannot decrypt " + entry_.Name);
        const int64_t start = out ? out->Tell() : 0;
        int64_t written = 0;  // logical end of the data so far, holes included
        const bool bounded = sizeKnown_;
        for (;;) {
            const void* block = nullptr;
            size_t n = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(a_, &block, &n, &offset);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) DataFailed();
            if (n == 0) continue;
            if (offset < written || (bounded && (offset > entry_.Size || static_cast<int64_t>(n) > entry_.Size - offset)))
                throw EntryError("Data error in " + entry_.Name);
            if (out) {
                // A gap is a hole of the sparse file: seeking over it leaves
                // it unallocated in the output.
                if (offset > written) out->Seek(start + offset);
                out->Write(block, n);
            }
            written = offset + static_cast<int64_t>(n);
        }
        if (bounded && written < entry_.Size && out) {
            // A sparse file ending in a hole.
            out->Truncate(start + entry_.Size);
        }
    }

    void SkipData() override {
        Utf8Locale utf8;
        if (!pending_) return;
        pending_ = false;
        if (archive_read_data_skip(a_) != ARCHIVE_OK) DataFailed();
    }

private:
    static constexpr size_t kChunk = 256 * 1024;

    [[noreturn]] void DataFailed() {
        Rethrow();
        const std::string reason = Reason();
        if (entry_.Encrypted || reason.find("ncrypt") != std::string::npos)
            throw EntryError("Cannot decrypt " + entry_.Name);
        if (reason.find("CRC") != std::string::npos || reason.find("hecksum") != std::string::npos)
            throw EntryError("CRC failed in " + entry_.Name);
        throw EntryError("Data error in " + entry_.Name);
    }

    // A failure of the stream (a read error, a cancel) wins over the
    // library's account of it.
    void Rethrow() {
        if (streamError_) {
            const std::exception_ptr e = streamError_;
            streamError_ = nullptr;
            std::rethrow_exception(e);
        }
    }

    std::string Reason() const {
        const char* text = a_ ? archive_error_string(a_) : nullptr;
        return text ? text : "unknown error";
    }

    // False for entries that are nothing to extract (the root folder of an image).
    bool Fill(archive_entry* e, ArchiveEntry& out) {
        out = ArchiveEntry{};
        const bool raw = (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
        const mode_t type = archive_entry_filetype(e);
        const char* hard = archive_entry_hardlink(e);
        if (!hard) hard = archive_entry_hardlink_utf8(e);
        if (raw) {
            out.Name = SingleFileEntryName(archiveName_);
        } else {
            // In the UTF-8 locale the library's own form is UTF-8 already
            // (or the stored bytes, when they are not text in any set).
            const char* path = archive_entry_pathname(e);
            if (!path) path = archive_entry_pathname_utf8(e);
            out.Name = EntryName(path ? path : "");
            if (out.Name.empty() && (type == AE_IFDIR || !path)) return false;
        }
        sizeKnown_ = archive_entry_size_is_set(e) != 0;
        out.Size = sizeKnown_ ? archive_entry_size(e) : 0;
        if (out.Size < 0) out.Size = 0;
        // A single compressed file's size, where its format records it.
        if (raw && format_ == LibarchiveFormat::Gzip) out.Size = GzipSize(s_);
        if (raw && format_ == LibarchiveFormat::Xz) out.Size = XzSize(s_);
        if (raw && format_ == LibarchiveFormat::Lzip) out.Size = LzipSize(s_);
        if (raw) out.PackedSize = s_.Size();
        out.Method = MethodName(a_);
        if (out.Method == "Store") out.PackedSize = out.Size;
        out.Encrypted = archive_entry_is_data_encrypted(e) != 0;
        if (hard && *hard) {
            // An entry with data of its own (cpio, some pax writers) is a
            // file that shares its data with the named one.
            out.Kind = out.Size > 0 ? EntryKind::File : EntryKind::Hardlink;
            out.LinkTarget = EntryName(hard);
        } else if (type == AE_IFREG || type == 0) {
            out.Kind = EntryKind::File;
        } else if (type == AE_IFDIR) {
            out.Kind = EntryKind::Folder;
        } else if (type == AE_IFLNK) {
            out.Kind = EntryKind::Symlink;
            const char* target = archive_entry_symlink(e);
            if (!target) target = archive_entry_symlink_utf8(e);
            out.LinkTarget = target ? target : "";
        } else {
            out.Kind = EntryKind::Special;
        }
        if (format_ == LibarchiveFormat::SevenZip && out.Kind == EntryKind::File && out.Size == 0)
            out.Method = "Store";  // an empty file has no stream to name a method
        if (out.Kind == EntryKind::File && !sevenZip_.empty()) {
            const char* path = archive_entry_pathname(e);
            const auto it = path ? sevenZip_.find(path) : sevenZip_.end();
            if (it != sevenZip_.end()) {
                out.Method = it->second.Method;
                out.HasCrc = it->second.Crc.has_value();
                out.Crc = it->second.Crc.value_or(0);
                out.PackedSize = it->second.Packed.value_or(0);
                sevenZip_.erase(it);
            }
        }
        if (out.Kind != EntryKind::File) {
            out.Size = 0;
            out.PackedSize = 0;
        }
        if (!raw) out.Mode = archive_entry_perm(e) & 07777;
        // A time beyond what nanoseconds since the epoch can hold (about 292
        // years either way) is as good as none.
        constexpr int64_t kMaxSeconds = INT64_MAX / 1000000000 - 1;
        if (archive_entry_mtime_is_set(e)) {
            const int64_t sec = archive_entry_mtime(e);
            if (sec >= -kMaxSeconds && sec <= kMaxSeconds) out.MTime = sec * 1000000000 + archive_entry_mtime_nsec(e);
        }
        return true;
    }

    static la_ssize_t ReadCb(archive* a, void* self, const void** buffer) {
        auto* r = static_cast<LibarchiveReader*>(self);
        try {
            const size_t got = r->s_.Read(r->buffer_.data(), r->buffer_.size());
            *buffer = r->buffer_.data();
            return static_cast<la_ssize_t>(got);
        } catch (...) {
            r->streamError_ = std::current_exception();
            archive_set_error(a, EIO, "read error");
            return -1;
        }
    }

    static la_int64_t SeekCb(archive* a, void* self, la_int64_t offset, int whence) {
        auto* r = static_cast<LibarchiveReader*>(self);
        try {
            int64_t base = 0;
            if (whence == SEEK_CUR) base = r->s_.Tell();
            else if (whence == SEEK_END) base = r->s_.Size();
            const int64_t to = base + offset;
            if (to < 0) return ARCHIVE_FATAL;
            r->s_.Seek(to);
            return to;
        } catch (...) {
            r->streamError_ = std::current_exception();
            archive_set_error(a, EIO, "seek error");
            return ARCHIVE_FATAL;
        }
    }

    static la_int64_t SkipCb(archive* a, void* self, la_int64_t request) {
        auto* r = static_cast<LibarchiveReader*>(self);
        try {
            const int64_t at = r->s_.Tell();
            const int64_t n = std::min<int64_t>(request, std::max<int64_t>(0, r->s_.Size() - at));
            if (n <= 0) return 0;
            r->s_.Seek(at + n);
            return n;
        } catch (...) {
            r->streamError_ = std::current_exception();
            archive_set_error(a, EIO, "seek error");
            return ARCHIVE_FATAL;
        }
    }

    // Asked by libarchive for the formats it can decrypt; it asks again
    // after a wrong one until none is given.
    static const char* PassphraseCb(archive*, void* self) {
        auto* r = static_cast<LibarchiveReader*>(self);
        if (!r->cb_.Password) return nullptr;
        try {
            auto given = r->cb_.Password(r->entry_.Name, r->passwordAsked_);
            r->passwordAsked_ = true;
            if (!given) return nullptr;
            r->password_ = *given;
            return r->password_.c_str();
        } catch (...) {
            r->streamError_ = std::current_exception();
            return nullptr;
        }
    }

    ByteStream& s_;
    std::string archiveName_;
    LibarchiveFormat format_;
    ReaderCallbacks cb_;
    std::vector<uint8_t> buffer_;
    archive* a_ = nullptr;
    std::exception_ptr streamError_;
    ArchiveEntry entry_;
    bool pending_ = false;
    bool sizeKnown_ = false;
    bool passwordAsked_ = false;
    std::string password_;
    std::multimap<std::string, SevenZipFileInfo> sevenZip_;  // what libarchive does not tell of 7z entries
};

}  // namespace

LibarchiveFormat LibarchiveSignature(const uint8_t* head, size_t n) {
    using F = LibarchiveFormat;
    struct Magic {
        std::string_view bytes;
        F format;
    };
    static const Magic kAtStart[] = {
        {std::string_view("\x1F\x8B\x08", 3), F::Gzip},
        {std::string_view("\xFD" "7zXZ\0", 6), F::Xz},
        {std::string_view("\x28\xB5\x2F\xFD", 4), F::Zstd},
        {std::string_view("\x04\x22\x4D\x18", 4), F::Lz4},
        {std::string_view("\x02\x21\x4C\x18", 4), F::Lz4},
        {std::string_view("LZIP", 4), F::Lzip},
        {std::string_view("\x1F\x9D", 2), F::Compress},
        {std::string_view("7z\xBC\xAF\x27\x1C", 6), F::SevenZip},
        {std::string_view("Rar!\x1A\x07\x00", 7), F::Rar},
        {std::string_view("Rar!\x1A\x07\x01\x00", 8), F::Rar},
        {std::string_view("070701", 6), F::Cpio},
        {std::string_view("070702", 6), F::Cpio},
        {std::string_view("070707", 6), F::Cpio},
        {std::string_view("\xC7\x71", 2), F::Cpio},
        {std::string_view("\x71\xC7", 2), F::Cpio},
        {std::string_view("MSCF\0\0\0\0", 8), F::Cab},
        {std::string_view("xar!", 4), F::Xar},
        {std::string_view("!<arch>\n", 8), F::Ar},
    };
    for (const auto& m : kAtStart)
        if (StartsWith(head, n, 0, m.bytes)) return m.format;
    if (StartsWith(head, n, 0, "BZh") && n > 3 && head[3] >= '1' && head[3] <= '9') return F::Bzip2;
    if (StartsWith(head, n, 257, "ustar")) return F::Tar;
    if (StartsWith(head, n, 32769, "CD001")) return F::Iso9660;
    // A zstd stream may begin with a skippable frame (pzstd writes one).
    if (n >= 4 && (head[0] & 0xF0) == 0x50 && head[1] == 0x2A && head[2] == 0x4D && head[3] == 0x18) return F::Zstd;
    if (LooksLikeLha(head, n)) return F::Lha;
    if (TarChecksumMatches(head, n)) return F::Tar;
    // An empty tar is its two zero blocks.
    if (n >= 1024 && std::all_of(head, head + 1024, [](uint8_t b) { return b == 0; })) return F::Tar;
    if (LooksLikeLzma(head, n)) return F::Lzma;
    return F::None;
}

LibarchiveFormat SniffLibarchive(ByteStream& s) {
    std::vector<uint8_t> head(kLibarchiveHeadBytes);
    s.Seek(0);
    const size_t n = s.Read(head.data(), head.size());
    s.Seek(0);
    return LibarchiveSignature(head.data(), n);
}

const char* LibarchiveFormatName(LibarchiveFormat format) {
    switch (format) {
        case LibarchiveFormat::None: return "";
        case LibarchiveFormat::Gzip: return "gzip";
        case LibarchiveFormat::Bzip2: return "bzip2";
        case LibarchiveFormat::Xz: return "xz";
        case LibarchiveFormat::Lzma: return "lzma";
        case LibarchiveFormat::Lzip: return "lzip";
        case LibarchiveFormat::Zstd: return "zstd";
        case LibarchiveFormat::Lz4: return "lz4";
        case LibarchiveFormat::Compress: return "compress";
        case LibarchiveFormat::Tar: return "tar";
        case LibarchiveFormat::SevenZip: return "7z";
        case LibarchiveFormat::Rar: return "RAR";
        case LibarchiveFormat::Cpio: return "cpio";
        case LibarchiveFormat::Iso9660: return "ISO 9660";
        case LibarchiveFormat::Cab: return "CAB";
        case LibarchiveFormat::Lha: return "LHA";
        case LibarchiveFormat::Xar: return "XAR";
        case LibarchiveFormat::Ar: return "ar";
    }
    return "";
}

std::unique_ptr<ArchiveReader> OpenLibarchiveReader(ByteStream& s, const std::string& archiveName,
                                                    LibarchiveFormat format, ReaderCallbacks callbacks) {
    return std::make_unique<LibarchiveReader>(s, archiveName, format, std::move(callbacks));
}

const std::vector<std::string>& LibarchiveMimeTypes() {
    static const std::vector<std::string> kTypes = {
        "application/x-tar",           "application/x-compressed-tar",      "application/x-bzip-compressed-tar",
        "application/x-xz-compressed-tar", "application/x-lzma-compressed-tar", "application/x-lzip-compressed-tar",
        "application/x-zstd-compressed-tar", "application/x-lz4-compressed-tar", "application/x-tarz",
        "application/gzip",            "application/x-bzip",                "application/x-bzip2",
        "application/x-xz",            "application/x-lzma",                "application/x-lzip",
        "application/zstd",            "application/x-lz4",                 "application/x-compress",
        "application/x-7z-compressed", "application/vnd.rar",               "application/x-rar",
        "application/x-cpio",          "application/x-cd-image",            "application/vnd.ms-cab-compressed",
        "application/x-lha",           "application/x-lzh-compressed",      "application/x-xar",
        "application/x-archive",       "application/vnd.debian.binary-package",
    };
    return kTypes;
}

std::string SingleFileEntryName(const std::string& archiveName) {
    std::string name = archiveName.substr(archiveName.find_last_of("/\\") + 1);
    static const std::pair<const char*, const char*> kExtensions[] = {
        {".tgz", ".tar"},  {".tbz2", ".tar"}, {".tbz", ".tar"}, {".txz", ".tar"}, {".tlz", ".tar"},
        {".tzst", ".tar"}, {".taz", ".tar"},  {".gz", ""},      {".bz2", ""},     {".xz", ""},
        {".lzma", ""},     {".lz", ""},       {".zst", ""},     {".lz4", ""},     {".z", ""},
    };
    const std::string lower = LowerFileName(name);
    for (const auto& [ext, replacement] : kExtensions) {
        const size_t len = std::strlen(ext);
        if (lower.size() > len && lower.compare(lower.size() - len, len, ext) == 0) {
            name = name.substr(0, name.size() - len) + replacement;
            return name;
        }
    }
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    else if (dot == 0) name.clear();
    return name.empty() ? "UNKNOWN.001" : name;
}

}  // namespace vur
