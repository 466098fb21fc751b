// SPDX-License-Identifier: MIT
// Writing ZIP, tar (plain, gzip, bzip2, xz, zstd) and 7z archives through libarchive, and reading them back to rewrite them.
#include "formats/archive_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/endian.h"
#include "base/error.h"
#include "base/stream.h"
#include "formats/registry.h"
#include "formats/utf8_locale.h"

namespace vur {

namespace {

// Pairs a lowercase file-name suffix with the format written for it.
struct TExtension {
    const char* Suffix;
    TWriteFormat Format;
};

// In the order they are offered. No suffix is the end of another, so the
// order does not decide a match (".tar.gz" is never taken for ".tar").
constexpr TExtension kExtensions[] = {
    {".vur", TWriteFormat::Vur2},       {".zip", TWriteFormat::Zip},        {".7z", TWriteFormat::SevenZip},
    {".tar", TWriteFormat::Tar},        {".tar.gz", TWriteFormat::TarGz},   {".tgz", TWriteFormat::TarGz},
    {".tar.bz2", TWriteFormat::TarBz2}, {".tar.xz", TWriteFormat::TarXz},   {".tar.zst", TWriteFormat::TarZst},
};

// The name must be strictly longer than the suffix, so a name that is only ".zip" matches nothing.
bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Stored entry names use '/' whichever separator the caller passed.
std::string ToSlashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// The largest copy buffer (1 MiB); AddFile uses less for smaller files.
constexpr size_t kCopyBuffer = 1 << 20;

}  // namespace

// Examples: "Backup.TAR.GZ" gives TarGz, "backup" gives Vur2, and "backup.rar" gives no format.
// The search for '.' starts at the second character, so a leading dot alone does not count as an
// extension.
std::optional<TWriteFormat> WriteFormatForName(const std::string& name) {
    const std::string base = LowerFileName(name);
    for (const auto& e : kExtensions)
        if (EndsWith(base, e.Suffix)) return e.Format;
    // A name without an extension gets the program's own format, as it always has.
    if (base.find('.', 1) == std::string::npos) return TWriteFormat::Vur2;
    return std::nullopt;
}

std::vector<std::string> WritableExtensions() {
    std::vector<std::string> out;
    for (const auto& e : kExtensions) out.push_back(e.Suffix);
    return out;
}

std::string WritableExtensionOf(const std::string& name) {
    const std::string base = LowerFileName(name);
    for (const auto& e : kExtensions)
        if (EndsWith(base, e.Suffix)) return e.Suffix;
    return {};
}

// The list joins the suffixes in table order, as in ".vur, .zip, ..., .tar.xz or .tar.zst": the
// first gets no separator, the last " or ", the rest ", ".
TWriteFormat WriteFormatOrError(const std::string& path) {
    if (const auto f = WriteFormatForName(path)) return *f;
    std::string list;
    const auto all = WritableExtensions();
    for (size_t i = 0; i < all.size(); ++i) list += (i == 0 ? "" : i + 1 == all.size() ? " or " : ", ") + all[i];
    throw VurError("Cannot write " + path + ": VUR writes archives named " + list);
}

// Maps a written format to the type that reading the archive back reports; compressed tars map to
// their compression's type. The return after the switch covers values outside the enum.
TArchiveType ReadTypeOf(TWriteFormat format) {
    switch (format) {
        case TWriteFormat::Vur2: return atVur2;
        case TWriteFormat::Zip: return atZip;
        case TWriteFormat::Tar: return atTar;
        case TWriteFormat::TarGz: return atGzip;
        case TWriteFormat::TarBz2: return atBzip2;
        case TWriteFormat::TarXz: return atXz;
        case TWriteFormat::TarZst: return atZstd;
        case TWriteFormat::SevenZip: return at7z;
    }
    return atVur2;
}

// An archive can be changed in place only when its name's write format reads back as the type it
// was opened as.
bool CanChangeArchive(const std::string& path, TArchiveType type) {
    const auto format = WriteFormatForName(path);
    return format && ReadTypeOf(*format) == type;
}

// ------------------------------------------------------------------ writer

TArchiveWriter::TArchiveWriter(TWriteFormat format, ByteStream& out) : format_(format), out_(out) {
    // The Utf8Locale object is held while libarchive handles entry names, here and in every method
    // below that calls it.
    Utf8Locale names;
    a_ = archive_write_new();
    if (!a_) throw VurError("Out of memory");
    int rc = ARCHIVE_OK;
    bool blocked = false;  // plain tar keeps its 10 KiB records
    switch (format) {
        case TWriteFormat::Zip:
            rc = archive_write_set_format_zip(a_);
            if (rc == ARCHIVE_OK) rc = archive_write_set_options(a_, "zip:compression=deflate,zip:hdrcharset=UTF-8");
            break;
        case TWriteFormat::SevenZip:
            rc = archive_write_set_format_7zip(a_);
            if (rc == ARCHIVE_OK) rc = archive_write_set_options(a_, "7zip:compression=lzma2,7zip:compression-level=6");
            break;
        case TWriteFormat::Tar:
        case TWriteFormat::TarGz:
        case TWriteFormat::TarBz2:
        case TWriteFormat::TarXz:
        case TWriteFormat::TarZst:
            // Restricted pax: plain ustar headers unless a name or size needs
            // more (non-ASCII or long names, files of 8 GiB and more).
            rc = archive_write_set_format_pax_restricted(a_);
            blocked = format == TWriteFormat::Tar;
            if (rc != ARCHIVE_OK) break;
            if (format == TWriteFormat::TarGz) rc = archive_write_add_filter_gzip(a_);
            if (format == TWriteFormat::TarBz2) rc = archive_write_add_filter_bzip2(a_);
            if (format == TWriteFormat::TarXz) rc = archive_write_add_filter_xz(a_);
            if (format == TWriteFormat::TarZst) rc = archive_write_add_filter_zstd(a_);
            break;
        case TWriteFormat::Vur2: rc = ARCHIVE_FATAL; break;
    }
    // All formats but plain tar end without padding their last block; plain tar keeps full 10 KiB
    // records.
    if (rc == ARCHIVE_OK && !blocked) rc = archive_write_set_bytes_in_last_block(a_, 1);
    // Only a write callback is given, with this object as its data, so libarchive writes through
    // out_ and never opens or closes the stream itself.
    if (rc == ARCHIVE_OK)
        rc = archive_write_open2(a_, this, nullptr, &TArchiveWriter::WriteCallback, nullptr, nullptr);
    // Vur2 gets ARCHIVE_FATAL with no error string, hence the "unsupported format" fallback.
    if (rc != ARCHIVE_OK) {
        const std::string why = archive_error_string(a_) ? archive_error_string(a_) : "unsupported format";
        archive_write_free(a_);
        a_ = nullptr;
        throw VurError("Cannot create " + out.Name() + ": " + why);
    }
}

// Setting error_ before archive_write_free makes every write the free attempts fail at once, so an
// unclosed writer adds no trailer to the stream.
TArchiveWriter::~TArchiveWriter() {
    if (!a_) return;
    Utf8Locale names;
    // Abandoned: nothing more may reach the stream.
    if (!closed_) error_ = std::make_exception_ptr(VurError("abandoned"));
    archive_write_free(a_);
}

// Once an error is recorded, every later write fails without touching the stream. written_ counts
// the bytes accepted, and tail_ copies them only while Close captures.
ssize_t TArchiveWriter::WriteCallback(archive*, void* self, const void* data, size_t n) {
    auto* w = static_cast<TArchiveWriter*>(self);
    if (w->error_) return -1;
    try {
        w->out_.Write(data, n);
        w->written_ += static_cast<int64_t>(n);
        if (w->capture_) {
            const auto* p = static_cast<const uint8_t*>(data);
            w->tail_.insert(w->tail_.end(), p, p + n);
        }
        return static_cast<ssize_t>(n);
    } catch (...) {
        // Carried past libarchive and raised again when its call returns.
        w->error_ = std::current_exception();
        return -1;
    }
}

// A stored stream error is raised first, so it wins over libarchive's own message; ARCHIVE_OK and
// ARCHIVE_WARN pass.
void TArchiveWriter::Check(int rc, const std::string& what) {
    if (error_) std::rethrow_exception(error_);
    if (rc >= ARCHIVE_WARN) return;
    const char* why = archive_error_string(a_);
    throw VurError(what + (why ? std::string(": ") + why : std::string()));
}

// archive_write_data may accept fewer bytes than offered, so the loop repeats. The Check with
// ARCHIVE_OK still raises a stream error caught during a write that appeared to succeed.
void TArchiveWriter::WriteData(const void* data, size_t n, const std::string& name) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const la_ssize_t wrote = archive_write_data(a_, p, n);
        if (wrote <= 0) Check(ARCHIVE_FATAL, "Cannot write " + name);
        Check(ARCHIVE_OK, name);
        p += wrote;
        n -= static_cast<size_t>(wrote);
    }
}

namespace {

// Frees the entry on every exit path; e is null when allocation failed, which callers test before
// use.
struct TEntry {
    archive_entry* e = archive_entry_new();
    ~TEntry() { archive_entry_free(e); }
};

// Splits nanoseconds into seconds and a fraction that is never negative. Example: -1500000000
// gives s -1 and frac -500000000, then s -2 and frac 500000000. Without MTimeNs, no time is set.
void Stamp(archive_entry* e, const TEntryStamp& stamp) {
    if (stamp.MTimeNs) {
        const int64_t ns = *stamp.MTimeNs;
        int64_t s = ns / 1000000000, frac = ns % 1000000000;
        if (frac < 0) {
            frac += 1000000000;
            --s;
        }
        archive_entry_set_mtime(e, static_cast<time_t>(s), static_cast<long>(frac));
    }
}

}  // namespace

void TArchiveWriter::AddFolder(const std::string& name, const TEntryStamp& stamp) {
    Utf8Locale names;
    TEntry entry;
    if (!entry.e) throw VurError("Out of memory");
    archive_entry_copy_pathname(entry.e, ToSlashes(name).c_str());
    archive_entry_set_filetype(entry.e, AE_IFDIR);
    archive_entry_set_perm(entry.e, 0755);
    Stamp(entry.e, stamp);
    Check(archive_write_header(a_, entry.e), "Cannot write " + name);
}

// The header declares size before the data, so exactly size bytes must follow. A source that ends
// early raises "Size mismatch". The buffer holds between 1 byte and 1 MiB.
void TArchiveWriter::AddFile(const std::string& name, int64_t size, const TEntryStamp& stamp, ByteStream& source) {
    Utf8Locale names;
    TEntry entry;
    if (!entry.e) throw VurError("Out of memory");
    archive_entry_copy_pathname(entry.e, ToSlashes(name).c_str());
    archive_entry_set_filetype(entry.e, AE_IFREG);
    archive_entry_set_perm(entry.e, stamp.Executable ? 0755 : 0644);
    archive_entry_set_size(entry.e, size);
    Stamp(entry.e, stamp);
    Check(archive_write_header(a_, entry.e), "Cannot write " + name);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(size, 1), kCopyBuffer)));
    int64_t left = size;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
        const size_t got = source.Read(buffer.data(), want);
        if (got == 0) throw VurError("Size mismatch");
        WriteData(buffer.data(), got, name);
        left -= static_cast<int64_t>(got);
    }
    // A file that grew while it was read: what was written no longer matches it.
    uint8_t extra;
    // One more byte after size bytes means the source is longer than the header says.
    if (source.Read(&extra, 1) != 0) throw VurError("Size mismatch");
    Check(archive_write_finish_entry(a_), "Cannot write " + name);
}

// The reader's current header is written unchanged. Only regular entries that are not hard links
// carry data, and their size must be recorded because the header is written before the data.
void TArchiveWriter::CopyEntry(TForeignReader& reader) {
    Utf8Locale names;
    archive_entry* e = reader.entry_;
    const bool hasData = archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr;
    if (hasData && !archive_entry_size_is_set(e))
        throw VurError("Cannot rewrite " + reader.Name() + ": the archive does not record its size");
    Check(archive_write_header(a_, e), "Cannot write " + reader.Name());
    if (hasData) {
        std::vector<uint8_t> buffer(kCopyBuffer);
        int64_t left = archive_entry_size(e);
        for (;;) {
            const la_ssize_t got = archive_read_data(reader.a_, buffer.data(), buffer.size());
            if (got < 0) {
                const char* why = archive_error_string(reader.a_);
                throw VurError("Cannot read " + reader.Name() + " in " + reader.path_ + (why ? std::string(": ") + why : ""));
            }
            if (got == 0) break;
            WriteData(buffer.data(), static_cast<size_t>(got), reader.Name());
            left -= got;
        }
        // left ends nonzero when the reader delivered more or fewer bytes than the header
        // recorded.
        if (left != 0) throw VurError("Size mismatch in " + reader.Name());
    }
    Check(archive_write_finish_entry(a_), "Cannot write " + reader.Name());
}

// Capture starts just before the close, so tail_ receives only what libarchive writes while
// closing (for ZIP, the central directory and end records), and tailStart_ is the archive offset
// of tail_[0]. closed_ is set only after a successful close.
void TArchiveWriter::Close() {
    Utf8Locale names;
    capture_ = format_ == TWriteFormat::Zip;
    tailStart_ = written_;
    const int rc = archive_write_close(a_);
    Check(rc, "Cannot write " + out_.Name());
    closed_ = true;
    capture_ = false;
    if (format_ == TWriteFormat::Zip) FillZipLocalHeaders();
    out_.Flush();
}


// libarchive streams ZIP entries: their local headers carry no CRC and no
// packed size, which follow the data in a descriptor. Readers that walk
// the local headers without the central directory (VUR's own among them)
// need both in the header, so they are copied there from the central
// directory once it is written. The descriptors stay, and the flag that
// announces them; the values agree.
void TArchiveWriter::FillZipLocalHeaders() {
    const std::vector<uint8_t>& t = tail_;
    // The end record is expected as the last 22 bytes, which holds when the archive has no
    // comment; with anything else nothing is patched.
    if (t.size() < 22) return;
    const size_t eocd = t.size() - 22;
    if (LoadLE32(&t[eocd]) != 0x06054B50) return;
    uint64_t cdSize = LoadLE32(&t[eocd + 12]);
    // Without Zip64, the central directory is taken to end where the end record begins.
    int64_t cdStart = static_cast<int64_t>(tailStart_ + static_cast<int64_t>(eocd)) - static_cast<int64_t>(cdSize);
    // A Zip64 locator sits 20 bytes before the end record and gives the Zip64 record's offset at
    // +8; that record holds the directory size at +40 and its start at +48.
    if (eocd >= 20 && LoadLE32(&t[eocd - 20]) == 0x07064B50) {
        // Zip64: the sizes and the offset are in the record the locator names.
        const int64_t record = static_cast<int64_t>(LoadLE64(&t[eocd - 20 + 8]));
        if (record < tailStart_ || record - tailStart_ + 56 > static_cast<int64_t>(t.size())) return;
        const uint8_t* z = &t[static_cast<size_t>(record - tailStart_)];
        cdSize = LoadLE64(z + 40);
        cdStart = static_cast<int64_t>(LoadLE64(z + 48));
    }
    // Nothing is patched unless the whole central directory lies inside the captured bytes.
    if (cdStart < tailStart_ || cdStart - tailStart_ + static_cast<int64_t>(cdSize) > static_cast<int64_t>(t.size()))
        return;
    const int64_t end = out_.Tell();
    size_t at = static_cast<size_t>(cdStart - tailStart_);
    const size_t cdEnd = at + static_cast<size_t>(cdSize);
    // Each central header has a 46-byte fixed part with the flags at +8, the CRC at +16, the sizes
    // at +20 and +24, the name, extra and comment lengths at +28, +30 and +32, and the local
    // header offset at +42.
    while (at + 46 <= cdEnd && LoadLE32(&t[at]) == 0x02014B50) {
        const uint8_t* c = &t[at];
        const uint16_t flags = LoadLE16(c + 8);
        const uint32_t crc = LoadLE32(c + 16);
        const uint32_t packed = LoadLE32(c + 20);
        const uint32_t size = LoadLE32(c + 24);
        const size_t nameLen = LoadLE16(c + 28), extraLen = LoadLE16(c + 30), commentLen = LoadLE16(c + 32);
        uint64_t offset = LoadLE32(c + 42);
        if (offset == 0xFFFFFFFF && at + 46 + nameLen + extraLen <= cdEnd) {
            // The Zip64 extra holds, in order, whichever of the sizes and
            // the offset did not fit.
            const uint8_t* x = c + 46 + nameLen;
            for (size_t i = 0; i + 4 <= extraLen;) {
                const uint16_t id = LoadLE16(x + i), len = LoadLE16(x + i + 2);
                if (id == 0x0001) {
                    // The Zip64 fields run uncompressed size, packed size, offset; the offset
                    // starts 8 bytes further on for each size present.
                    size_t k = i + 4 + (size == 0xFFFFFFFF ? 8 : 0) + (packed == 0xFFFFFFFF ? 8 : 0);
                    if (k + 8 <= i + 4 + len && k + 8 <= extraLen) offset = LoadLE64(x + k);
                }
                i += 4 + len;
            }
        }
        // Entries of 4 GiB and more keep their sizes in the descriptor.
        if ((flags & (1u << 3)) != 0 && packed != 0xFFFFFFFF && size != 0xFFFFFFFF &&
            offset + 26 <= static_cast<uint64_t>(written_)) {
            uint8_t fields[12];
            for (int i = 0; i < 4; ++i) {
                fields[i] = static_cast<uint8_t>(crc >> (8 * i));
                fields[4 + i] = static_cast<uint8_t>(packed >> (8 * i));
                fields[8 + i] = static_cast<uint8_t>(size >> (8 * i));
            }
            // A local header's CRC and two sizes start 14 bytes in, after the signature, version,
            // flags, method, time and date fields.
            out_.Seek(static_cast<int64_t>(offset) + 14);
            out_.Write(fields, sizeof fields);
        }
        at += 46 + nameLen + extraLen + commentLen;
    }
    // The stream goes back to the archive's end, so Flush and later writes find it there.
    out_.Seek(end);
}

// ------------------------------------------------------------------ reader

TForeignReader::TForeignReader(const std::string& path) : path_(path) {
    Utf8Locale names;
    a_ = archive_read_new();
    if (!a_) throw VurError("Out of memory");
    archive_read_support_format_all(a_);
    archive_read_support_filter_all(a_);
    // Every format and filter libarchive supports is accepted, read in 64 KiB blocks.
    if (archive_read_open_filename(a_, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        struct stat st;
        // A file that exists but cannot be opened as an archive is reported as unknown format;
        // otherwise the path is named.
        const bool exists = ::stat(path.c_str(), &st) == 0;
        archive_read_free(a_);
        a_ = nullptr;
        throw VurError(exists ? "The archive is in unknown format" : "Cannot open " + path);
    }
}

TForeignReader::~TForeignReader() {
    if (a_) {
        Utf8Locale names;
        archive_read_free(a_);
    }
}

bool TForeignReader::Next() {
    Utf8Locale names;
    const int rc = archive_read_next_header(a_, &entry_);
    if (rc == ARCHIVE_EOF) return false;
    if (rc < ARCHIVE_WARN) {
        const char* why = archive_error_string(a_);
        // A failure before any entry is read means the data was not recognized; a later one is a
        // read error in the archive.
        throw VurError(entry_ || archive_file_count(a_) > 0
                           ? "Cannot read " + path_ + (why ? std::string(": ") + why : std::string())
                           : std::string("The archive is in unknown format"));
    }
    const char* utf8 = archive_entry_pathname_utf8(entry_);
    const char* raw = archive_entry_pathname(entry_);
    name_ = utf8 ? utf8 : raw ? raw : "";
    // Names are returned with '\' separators and no trailing separator, so "dir/" becomes "dir".
    std::replace(name_.begin(), name_.end(), '/', '\\');
    while (!name_.empty() && name_.back() == '\\') name_.pop_back();
    return true;
}

bool TForeignReader::IsFile() const {
    // Hard-link entries carry no data of their own, so they are not counted as files.
    return archive_entry_filetype(entry_) == AE_IFREG && archive_entry_hardlink(entry_) == nullptr;
}

bool TForeignReader::IsFolder() const { return archive_entry_filetype(entry_) == AE_IFDIR; }

int64_t TForeignReader::Size() const { return archive_entry_size(entry_); }

std::optional<TWriteFormat> TForeignReader::Family() const {
    // Only the base format is compared, so a gzip or xz tar reports Tar, the same as a plain one.
    switch (archive_format(a_) & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_ZIP: return TWriteFormat::Zip;
        case ARCHIVE_FORMAT_TAR: return TWriteFormat::Tar;
        case ARCHIVE_FORMAT_7ZIP: return TWriteFormat::SevenZip;
        default: return std::nullopt;
    }
}

// Filter index -1 is the last filter, the one reading the file itself, so this counts raw bytes
// consumed, compressed or not.
int64_t TForeignReader::Position() const { return archive_filter_bytes(a_, -1); }

}  // namespace vur
