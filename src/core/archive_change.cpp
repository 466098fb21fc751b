// SPDX-License-Identifier: MIT
// Writing the shared archive formats and changed archives: kept entries copied, replaced and deleted ones left out, new files appended.
#include "core/archive_change.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "base/error.h"
#include "base/stream.h"
#include "base/fsutil.h"
#include "base/unique_fd.h"
#include "core/container.h"
#include "core/operation.h"
#include "core/pending_output.h"
#include "core/pipeline.h"
#include "formats/file_header.h"
#include "formats/registry.h"
#include "formats/vur2.h"

namespace vur {

namespace {

// The stat is taken from the opened descriptor, so size, mode and time describe the file being
// read rather than whatever the path names later.
struct TOpenSource {
    std::unique_ptr<FileStream> Stream;
    struct stat Info;
};

// Opens a file to add; a file that cannot be opened (or is no longer a
// regular file) is warned about and left out.
std::optional<TOpenSource> OpenSource(const TAddedFile& file, const std::function<void(const std::string&)>& warn) {
    const std::string& path = file.Path;
    std::string reason;
    // The walk's opener is used when given, and only it fills reason; the fallback opens with
    // O_NONBLOCK so a FIFO cannot block the open, and the flag is cleared once the file proves
    // regular.
    const int fd = file.Open ? file.Open(&reason) : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    TOpenSource s;
    if (fd < 0 || ::fstat(fd, &s.Info) != 0 || !S_ISREG(s.Info.st_mode)) {
        // No stream owns the descriptor yet, so it is closed here on rejection.
        if (fd >= 0) ::close(fd);
        warn("Cannot open " + path + reason);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    s.Stream = std::make_unique<FileStream>(fd, path, true, false);
    return s;
}

int64_t MTimeNs(const struct stat& st) {
    // Example: 2 seconds and 5 nanoseconds give 2000000005.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The compressed tar variants count as plain Tar, so an existing .tar.xz read as Tar content
// matches a TarGz target and the reverse.
bool SameFamily(TWriteFormat a, TWriteFormat b) {
    auto family = [](TWriteFormat f) {
        switch (f) {
            case TWriteFormat::TarGz:
            case TWriteFormat::TarBz2:
            case TWriteFormat::TarXz:
            case TWriteFormat::TarZst: return TWriteFormat::Tar;
            default: return f;
        }
    };
    return family(a) == family(b);
}

class Changer {
public:
    // newNames_ is a multimap because several new files may share a name. total_ adds each new
    // file's size as stat reports it now (zero when stat fails) plus the existing archive's size
    // when it is being changed.
    Changer(const TArchiveChange& c, ByteStream& out, Host& host, const std::function<void(const std::string&)>& warn)
        : c_(c), out_(out), host_(host), warn_(warn) {
        for (size_t i = 0; i < c_.Files.size(); ++i) {
            newNames_.emplace(c_.Files[i].Name, i);
            struct stat st;
            if (::stat(c_.Files[i].Path.c_str(), &st) == 0) total_ += st.st_size;
        }
        // One flag per new file; Replaced sets it when the user keeps the old entry.
        declined_.assign(c_.Files.size(), false);
        if (c_.FromExisting) {
            struct stat st;
            if (::stat(c_.ArchivePath.c_str(), &st) == 0) total_ += st.st_size;
        }
    }

    void Run() {
        if (c_.Format == TWriteFormat::Vur2)
            Vur2();
        else
            Foreign();
    }

private:
    void CheckCancel() {
        if (host_.CancelRequested()) throw CancelledError();
    }

    // Progress is clamped so a file that grew since the constructor's stat never reports more than
    // total_.
    void Progress(int64_t done) { host_.Progress(std::min(done, total_), total_); }

    // Whether a kept entry of this name gives way to a new file; asks once
    // per name. A No leaves the old entry and drops the new file.
    bool Replaced(const std::string& name) {
        // With no new file of this name the old entry is simply kept. The answer is cached per
        // name, so duplicate entries ask only once, and a No marks every new file of that name as
        // declined.
        const auto range = newNames_.equal_range(name);
        if (range.first == range.second) return false;
        const auto asked = answers_.find(name);
        bool yes;
        if (asked != answers_.end()) {
            yes = asked->second;
        } else {
            yes = host_.AskOverwrite(name + " already exists. Overwrite?");
            answers_[name] = yes;
        }
        if (!yes)
            for (auto it = range.first; it != range.second; ++it) declined_[it->second] = true;
        return yes;
    }

    // Rows beyond the Delete vector's length are kept.
    bool DeletedRow(size_t row) const { return row < c_.Delete.size() && c_.Delete[row]; }

    // ------------------------------------------------------------- VUR2

    void Vur2() {
        // Kept entries are copied first and new files appended after them; with no files, no codec
        // is made at all.
        if (c_.FromExisting) CopyVur2Entries();
        if (c_.Files.empty()) return;
        TVur2 v(out_);
        TFileHeader h;
        h.Archive = &out_;
        h.Type = atVur2;
        ForEachNewFile([&](const TAddedFile& f, TOpenSource& src) {
            h.Name = f.Name;
            h.Size = src.Info.st_size;
            // Settings are read again for each file, so a change made while running applies to the
            // next entry.
            WriteEntry(v, h, host_.CurrentSettings(c_.Settings), *src.Stream);
        });
    }

    // Every entry kept is copied byte for byte: header, packed data, method
    // and CRC as they are.
    void CopyVur2Entries() {
        auto in = FileStream::Open(c_.ArchivePath, OpenMode::Read);
        if (!in) throw VurError("Cannot open " + c_.ArchivePath);
        const DetectedArchive found = DetectArchive(c_.ArchivePath, *in);
        if (found.Format->Type != atVur2)
            throw VurError("Cannot change " + c_.ArchivePath + ": it is not a VUR2 archive but " +
                           found.Format->Name);
        in->Seek(found.Start);
        TFileHeader h;
        h.Archive = in.get();
        h.Type = atVur2;
        const int64_t size = in->Size();
        std::vector<uint8_t> buffer(1 << 20);
        // row counts every header read, and it indexes Delete.
        for (size_t row = 0;; ++row) {
            CheckCancel();
            const int64_t start = in->Tell();
            if (!ReadVur2Header(h)) break;
            // A negative packed size or data reaching past the end of the file stops the change
            // instead of copying garbage.
            const int64_t end = in->Tell() + h.PackedSize;
            if (h.PackedSize < 0 || end > size) throw VurError("Archive ends inside " + h.Name);
            if (!DeletedRow(row) && !Replaced(h.Name)) {
                // Seeking back to the header's start copies header and data raw, so nothing is
                // recompressed.
                in->Seek(start);
                for (int64_t left = end - start; left > 0;) {
                    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
                    if (in->Read(buffer.data(), n) != n) throw VurError("Archive ends inside " + h.Name);
                    out_.Write(buffer.data(), n);
                    left -= static_cast<int64_t>(n);
                    Progress(in->Tell());
                    CheckCancel();
                }
            }
            // Skipped entries are jumped over here; after a copy the stream is already at end, so
            // the seek changes nothing.
            in->Seek(end);
        }
        // New files' progress starts after the whole old archive, matching the share total_ gave
        // it.
        done_ = size;
    }

    // ---------------------------------------------------- other formats

    void Foreign() {
        TArchiveWriter w(c_.Format, out_);
        std::set<std::string> folders;  // folder entries already written
        if (c_.FromExisting) {
            TForeignReader r(c_.ArchivePath);
            size_t row = 0;
            for (bool first = true; r.Next(); first = false) {
                CheckCancel();
                // The family is checked on the first entry only; an empty archive never reaches
                // the check.
                if (first && (!r.Family() || !SameFamily(*r.Family(), c_.Format)))
                    throw VurError("Cannot change " + c_.ArchivePath + ": its content does not match its name");
                bool keep = true;
                // Only file entries advance row, so Delete indexes count files alone, like the
                // rows ListArchive hands out; folders and links are always kept.
                if (r.IsFile()) keep = !DeletedRow(row++) && !Replaced(r.Name());
                if (!keep) continue;
                // Kept folders are recorded so AddFoldersOf does not write them a second time.
                if (r.IsFolder()) folders.insert(r.Name());
                w.CopyEntry(r);
                Progress(r.Position());
            }
            struct stat st;
            if (::stat(c_.ArchivePath.c_str(), &st) == 0) done_ = st.st_size;
        }
        ForEachNewFile([&](const TAddedFile& f, TOpenSource& src) {
            AddFoldersOf(w, f, folders);
            // The executable flag is set when any of the three execute bits is on.
            w.AddFile(f.Name, src.Info.st_size, {MTimeNs(src.Info), (src.Info.st_mode & 0111) != 0}, *src.Stream);
        });
        // The writer must be closed for the archive to be complete before the commit.
        w.Close();
    }

    // Writes the folder entries above a new file that the archive lacks,
    // outermost first, each with its folder's time on disk.
    void AddFoldersOf(TArchiveWriter& w, const TAddedFile& f, std::set<std::string>& folders) {
        std::vector<std::pair<std::string, std::string>> missing;  // entry name, disk path
        std::string name = f.Name, path = f.Path;
        // Entry name and disk path are cut back one level together. Example: "a\b\c.txt" at
        // "/x/a/b/c.txt" with no folders yields ("a\b", "/x/a/b") then ("a", "/x/a"); the walk
        // stops at the top or at the first folder already present.
        for (;;) {
            const auto bs = name.rfind('\\');
            const auto slash = path.rfind('/');
            if (bs == std::string::npos || slash == std::string::npos) break;
            name.resize(bs);
            path.resize(slash);
            if (folders.count(name)) break;
            missing.emplace_back(name, path);
        }
        // Reversed so "a" is written before "a\b".
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            struct stat st;
            TEntryStamp stamp;
            // When the folder cannot be stat'ed, the default stamp is used.
            if (::stat(it->second.c_str(), &st) == 0) stamp.MTimeNs = MTimeNs(st);
            w.AddFolder(it->first, stamp);
            folders.insert(it->first);
        }
    }

    // ------------------------------------------------------------ common

    template <class Write>
    void ForEachNewFile(Write write) {
        for (size_t i = 0; i < c_.Files.size(); ++i) {
            if (declined_[i]) continue;
            CheckCancel();
            const TAddedFile& f = c_.Files[i];
            host_.Status("Adding " + f.Name);
            auto src = OpenSource(f, warn_);
            if (!src) continue;
            FileStream& s = *src->Stream;
            // before fixes where this file's share starts; the observer adds the bytes read,
            // capped at the stat size, because the codec may read past it or read again.
            const int64_t before = done_, size = src->Info.st_size;
            s.Observer = [&](size_t) {
                Progress(before + std::min<int64_t>(s.Tell(), size));
                CheckCancel();
            };
            write(f, *src);
            // done_ advances by the stat size even when fewer bytes were read, keeping the next
            // file's start consistent with total_.
            done_ += size;
            Progress(done_);
        }
    }

    const TArchiveChange& c_;
    ByteStream& out_;
    Host& host_;
    const std::function<void(const std::string&)>& warn_;
    std::multimap<std::string, size_t> newNames_;
    std::map<std::string, bool> answers_;
    std::vector<bool> declined_;
    int64_t total_ = 0, done_ = 0;
};

}  // namespace

void WriteArchiveChange(const TArchiveChange& change, ByteStream& out, Host& host,
                        const std::function<void(const std::string&)>& warn) {
    Changer(change, out, host, warn).Run();
}

void CommitArchiveChange(const OperationContext& op, TArchiveChange change, PendingOutput& out) {
    struct stat st;
    if (change.FromExisting && ::stat(change.ArchivePath.c_str(), &st) == 0)
        ::fchmod(out.Stream().Fd(), st.st_mode & 07777);  // the original's permissions
    change.Settings = op.Request.Settings;
    WriteArchiveChange(change, out.Stream(), op.Client, [&op](const std::string& text) { op.Warn(text); });
    // Success is reported only once the archive and its name are on the disk.
    if (!out.Commit(true)) throw VurError(out.Failure());
}

void RunDelete(const OperationContext& op) {
    const TOperationRequest& req = op.Request;
    // With nothing selected there is nothing to remove, so no new archive is written.
    if (std::find(req.Selected.begin(), req.Selected.end(), true) == req.Selected.end())
        throw VurError("No entry selected");
    TArchiveChange change;
    change.ArchivePath = AbsolutePath(req.ArchivePath);
    change.Format = WriteFormatOrError(change.ArchivePath);
    change.FromExisting = true;
    change.Delete = req.Selected;
    // Read access is checked before the pending output is created beside the archive.
    if (::access(change.ArchivePath.c_str(), R_OK) != 0) throw VurError("Cannot open " + change.ArchivePath);
    const std::string dir = DirName(change.ArchivePath);
    const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.Valid()) throw VurError("Cannot create " + change.ArchivePath);
    PendingOutput out(op.Client, dirFd.Get(), change.ArchivePath, BaseName(change.ArchivePath),
                      PendingOutput::Replace::Same);
    if (!out.Ok()) throw VurError(out.Failure());
    CommitArchiveChange(op, std::move(change), out);
}

}  // namespace vur
