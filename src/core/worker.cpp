// SPDX-License-Identifier: MIT
// The operation worker: walks source files or archive entries for one add, extract, test or open operation.
#include "core/worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include "base/codepage.h"
#include "base/error.h"
#include "base/fsutil.h"
#include "base/stream.h"
#include "core/container.h"
#include "core/entry_output.h"
#include "core/pipeline.h"
#include "core/safe_path.h"
#include "formats/reader.h"
#include "formats/registry.h"

namespace vur {

size_t ItemsToProcess(const std::vector<bool>& selected, size_t rowCount) {
    for (size_t i = std::min(selected.size(), rowCount); i > 0; --i)
        if (selected[i - 1]) return i;
    return rowCount;
}

namespace {

bool AnySelected(const std::vector<bool>& s) {
    for (bool b : s)
        if (b) return true;
    return false;
}

mode_t CurrentUmask() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

std::string RandomSuffix() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) s += kChars[rng() % (sizeof kChars - 1)];
    return s;
}

// A file written without a name, or under a temporary one, in its final
// folder: linked or renamed into place by Commit, removed otherwise. Where
// the file system has O_TMPFILE the unnamed file cannot outlive the process
// even when it is killed.
class PendingOutput {
public:
    PendingOutput(Host& host, int dirFd, std::string dirPath, std::string finalName)
        : host_(host), dirFd_(dirFd), dirPath_(std::move(dirPath)), finalName_(std::move(finalName)) {
        fd_ = ::openat(dirFd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            stream_ = std::make_unique<FileStream>(fd_, dirPath_ + "/" + finalName_, false, true);
            return;
        }
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            tempName_ = ".vur-" + RandomSuffix() + ".tmp";
            fd_ = ::openat(dirFd_, tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) return;
        host_.PendingFile(dirPath_ + "/" + tempName_);
        stream_ = std::make_unique<FileStream>(fd_, dirPath_ + "/" + finalName_, false, true);
    }
    ~PendingOutput() {
        if (!committed_ && fd_ >= 0 && !tempName_.empty()) {
            stream_.reset();
            ::unlinkat(dirFd_, tempName_.c_str(), 0);
            host_.PendingFile("");
        }
    }
    bool Ok() const { return stream_ != nullptr; }
    // True when the file has no name yet (nothing to clean up if killed).
    bool Unnamed() const { return tempName_.empty(); }
    FileStream& Stream() { return *stream_; }
    // Closes the file and moves it to its final name; false when that fails.
    bool Commit() {
        if (tempName_.empty()) {
            stream_->Flush();
            if (Link(finalName_)) {
                committed_ = true;
                stream_->Close();
                return true;
            }
            // The name is taken (the user agreed to replace it): give the
            // file a temporary name, then rename it over the old one.
            if (errno != EEXIST) return false;
            for (int attempt = 0; attempt < 100 && tempName_.empty(); ++attempt) {
                const std::string name = ".vur-" + RandomSuffix() + ".tmp";
                if (Link(name)) tempName_ = name;
                else if (errno != EEXIST) return false;
            }
            if (tempName_.empty()) return false;
        }
        stream_->Close();
        if (::renameat(dirFd_, tempName_.c_str(), dirFd_, finalName_.c_str()) != 0) return false;
        committed_ = true;
        host_.PendingFile("");
        return true;
    }

private:
    // Gives the unnamed file a name in the folder.
    bool Link(const std::string& name) {
        if (::linkat(fd_, "", dirFd_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno == EEXIST) return false;
        const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
        return ::linkat(AT_FDCWD, proc.c_str(), dirFd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    Host& host_;
    int dirFd_;
    std::string dirPath_, finalName_, tempName_;
    int fd_ = -1;
    std::unique_ptr<FileStream> stream_;
    bool committed_ = false;
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

class Worker {
public:
    Worker(const TOperationRequest& req, Host& host, TOperationResult& result)
        : req_(req), host_(host), result_(result) {}

    void Run() {
        switch (req_.Operation) {
            case opAddFiles:
            case opAddFolder: Add(); break;
            case opExtract:
            case opOpenEntry:
            case opTest: Entries(); break;
            default: throw VurError("Internal error");
        }
    }

private:
    void CheckCancel() {
        if (host_.CancelRequested()) throw CancelledError();
    }

    void Warn(const std::string& text) {
        ++result_.Warnings;
        host_.Warning(text);
    }

    // ------------------------------------------------------------ adding

    struct Source {
        std::string path;  // full path on disk
        std::string name;  // entry name with '\'
    };

    // Whether a relative path can be an entry's name: it has a form in the
    // archive's code page, holds no '\' (which the archive reads as a
    // folder) and does not read as absolute there (a drive letter).
    static bool StorableName(const std::string& rel) {
        if (rel.find('\\') != std::string::npos || !SafeComponents(rel)) return false;
        const auto ansi = AnsiCodePage().FromUtf8(rel);
        return ansi && ansi->size() <= kMaxNameBytes;
    }

    void Collect(const std::string& path, const std::string& rel, bool top, std::vector<Source>& out) {
        struct stat st;
        if ((top ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
            Warn("Cannot open " + path);
            return;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a file adds the file; a link to a folder is not followed.
            if (::stat(path.c_str(), &st) != 0) {
                Warn("Cannot open " + path);
                return;
            }
            if (S_ISDIR(st.st_mode)) return;
        }
        if (S_ISDIR(st.st_mode)) {
            DIR* d = ::opendir(path.c_str());
            if (!d) {
                Warn("Cannot open " + path);
                return;
            }
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") names.push_back(n);
            }
            ::closedir(d);
            // The root folder has no name of its own: its files are named from it.
            for (const auto& n : names) Collect(path + "/" + n, rel.empty() ? n : rel + "/" + n, false, out);
            return;
        }
        if (!S_ISREG(st.st_mode) || !StorableName(rel)) {
            Warn("Cannot open " + path);
            return;
        }
        if (IsArchiveItself(st)) return;
        std::string name = rel;
        for (char& c : name)
            if (c == '/') c = '\\';
        out.push_back({path, name});
        total_ += st.st_size;
    }

    bool IsArchiveItself(const struct stat& st) const {
        for (const auto& id : archiveIds_)
            if (id.first == st.st_dev && id.second == st.st_ino) return true;
        return false;
    }

    void Add() {
        const std::string archivePath = AbsolutePath(req_.ArchivePath);
        const std::string dir = DirName(archivePath);
        const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) throw VurError("Cannot create " + archivePath);
        FdCloser closeDir{dirFd};
        PendingOutput out(host_, dirFd, dir, BaseName(archivePath));
        if (!out.Ok()) throw VurError("Cannot create " + archivePath);
        ::fchmod(out.Stream().Fd(), 0666 & ~CurrentUmask());
        struct stat st;
        if (::fstat(out.Stream().Fd(), &st) == 0) archiveIds_.push_back({st.st_dev, st.st_ino});
        if (::stat(archivePath.c_str(), &st) == 0) archiveIds_.push_back({st.st_dev, st.st_ino});

        std::vector<Source> sources;
        for (const auto& p : req_.Sources) {
            const std::string abs = AbsolutePath(p);
            Collect(abs, BaseName(abs), true, sources);
        }

        TVur2 v(out.Stream());
        TFileHeader h;
        h.Archive = &out.Stream();
        h.Type = atVur2;
        int64_t done = 0;
        for (const auto& src : sources) {
            CheckCancel();
            host_.Status("Adding " + src.name);
            const int fd = ::open(src.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat fst;
            if (fd < 0 || ::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
                if (fd >= 0) ::close(fd);
                Warn("Cannot open " + src.path);
                continue;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            FileStream source(fd, src.path, true, false);
            h.Name = src.name;
            h.Size = fst.st_size;
            const int64_t before = done;
            source.Observer = [&](size_t) {
                host_.Progress(before + std::min<int64_t>(source.Tell(), h.Size), total_);
                CheckCancel();
            };
            WriteEntry(v, h, host_.CurrentSettings(req_.Settings), source);
            done += h.Size;
            host_.Progress(done, total_);
        }
        if (!out.Commit()) throw VurError("Cannot create " + archivePath);
    }

    // ------------------------------------------------------ entry walks

    void Entries() {
        auto archive = FileStream::Open(req_.ArchivePath, OpenMode::Read);
        if (!archive) throw VurError("Cannot open " + req_.ArchivePath);
        ReaderCallbacks callbacks;
        callbacks.Password = [this](const std::string& entry, bool retry) -> std::optional<std::string> {
            if (!retry && req_.Password) return req_.Password;
            return host_.AskPassword(entry, retry);
        };
        OpenedArchive opened = OpenArchive(req_.ArchivePath, *archive, callbacks, false);
        format_ = opened.Format;
        reader_ = opened.Reader.get();
        const bool test = req_.Operation == opTest;
        if (test && !format_->Checksums)
            throw VurError(std::string(format_->Name) + " archives cannot be tested: they hold no checksums");

        total_ = archive->Size();
        archive->Observer = [&](size_t) {
            host_.Progress(std::min(archive->Tell(), total_), total_);
            CheckCancel();
        };

        std::unique_ptr<DestinationDir> dest;
        if (!test) {
            std::error_code ec;
            std::filesystem::create_directories(req_.Destination, ec);
            dest = std::make_unique<DestinationDir>(req_.Destination);
        }

        const bool anySelected = AnySelected(req_.Selected);
        const size_t last = anySelected ? ItemsToProcess(req_.Selected, req_.Selected.size()) : SIZE_MAX;
        if (format_->IndependentEntries && (req_.Operation == opExtract || test) &&
            std::thread::hardware_concurrency() >= 2) {
            InPairs(*archive, dest.get(), anySelected, last);
            ReportUnsafeNames();
            return;
        }
        if (dest) output_ = std::make_unique<EntryOutput>(*dest, [this](const std::string& w) { Warn(w); });
        ArchiveEntry e;
        for (size_t row = 0; row < last;) {
            CheckCancel();
            if (!reader_->NextEntry(e)) break;
            if (e.Kind != EntryKind::File) {
                // Not a row of the list: made when the whole archive is
                // extracted with its folders, passed over otherwise.
                if (output_ && !anySelected && req_.Operation == opExtract && !req_.Flat) ExtractOther(e, *dest);
                else reader_->SkipData();
                continue;
            }
            const bool skip = anySelected && !req_.Selected[row];
            ++row;
            if (skip) {
                SkipEntry(e);
                continue;
            }
            if (test) {
                host_.Status("Testing " + e.Name);
                reader_->ReadData(nullptr);
            } else {
                ExtractOne(e, *dest);
            }
        }
        if (output_) output_->Finish();
        ReportUnsafeNames();
    }

    void ReportUnsafeNames() {
        if (!result_.UnsafeNames.empty()) {
            std::string text;
            for (const auto& n : result_.UnsafeNames) {
                if (!text.empty()) text += '\n';
                text.append("Unsafe name skipped: ").append(n);
            }
            Warn(text);
        }
    }

    // Passes over an entry. In a solid archive the decoder must see every
    // entry, so a passed-over entry is decoded without output: that takes
    // time, and the status says so.
    void SkipEntry(const ArchiveEntry& e) {
        if (format_->Solid) host_.Status("Skipping " + Shown(e));
        reader_->SkipData();
    }

    // An entry made ready for decoding: its full path and pending output
    // (none when testing), with its own handle on the output's folder.
    struct TDirFd {
        int fd = -1;
        TDirFd() = default;
        TDirFd(TDirFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
        TDirFd& operator=(TDirFd&& o) noexcept {
            if (this != &o) {
                if (fd >= 0) ::close(fd);
                fd = std::exchange(o.fd, -1);
            }
            return *this;
        }
        ~TDirFd() {
            if (fd >= 0) ::close(fd);
        }
    };
    struct TPrepared {
        std::string Full;
        TDirFd Dir;  // before Out, which uses it until it goes
        std::unique_ptr<PendingOutput> Out;
    };

    void ExtractOne(const ArchiveEntry& e, DestinationDir& dest) {
        // Only the first entry processed is the one to open; if it is left
        // out, nothing is opened.
        const bool first = !extractedAny_;
        extractedAny_ = true;
        TPrepared p;
        if (!Prepare(e, dest, p, false)) return;
        reader_->ReadData(&p.Out->Stream());
        p.Out->Stream().Flush();
        EntryOutput::ApplyAttributes(p.Out->Stream().Fd(), e);
        if (!p.Out->Commit()) throw VurError("Cannot create " + p.Full);
        if (output_) output_->FilePlaced(*Components(e), e);
        if (req_.Operation == opOpenEntry && first) result_.OpenTarget = p.Full;
    }

    // A folder, link or special entry, made (or left out with a warning)
    // under the same rules of names and replacing as a file.
    void ExtractOther(const ArchiveEntry& e, DestinationDir& dest) {
        reader_->SkipData();
        auto parts = Components(e);
        bool viaLink = false;
        const bool exists = parts && dest.Exists(*parts, &viaLink);
        if (!parts || viaLink) {
            result_.UnsafeNames.push_back(e.Name);
            return;
        }
        switch (e.Kind) {
            case EntryKind::Folder: output_->MakeFolder(*parts, e); return;
            case EntryKind::Special: output_->SkipSpecial(e); return;
            case EntryKind::Symlink:
            case EntryKind::Hardlink: break;
            case EntryKind::File: return;
        }
        if (exists && !host_.AskOverwrite(JoinPath(dest.Path(), *parts) + " already exists. Overwrite?")) return;
        host_.Status("Extracting " + Shown(e));
        if (e.Kind == EntryKind::Symlink) output_->MakeSymlink(*parts, e);
        else output_->MakeHardlink(*parts, e);
    }

    // The path components an entry is written to, if its name is safe.
    std::optional<std::vector<std::string>> Components(const ArchiveEntry& e) const { return SafeComponents(Shown(e)); }

    // The entry's name as this operation writes it: its file-name part when
    // extracting flat.
    std::string Shown(const ArchiveEntry& e) const {
        if (req_.Operation == opExtract && req_.Flat) {
            const auto bs = e.Name.rfind('\\');
            if (bs != std::string::npos) return e.Name.substr(bs + 1);
        }
        return e.Name;
    }

    // Checks the entry's name, asks before replacing, opens its folder and
    // output. False when the entry is passed over (already skipped).
    // ownDir: the output outlives the next folder walk (it is decoded or put
    // into place later), so it keeps a handle of its own on its folder.
    bool Prepare(const ArchiveEntry& h, DestinationDir& dest, TPrepared& p, bool ownDir) {
        auto parts = Components(h);
        bool viaLink = false;
        const bool exists = parts && dest.Exists(*parts, &viaLink);
        if (!parts || viaLink) {
            result_.UnsafeNames.push_back(h.Name);
            SkipEntry(h);
            return false;
        }
        p.Full = JoinPath(dest.Path(), *parts);
        if (exists && req_.Operation != opOpenEntry) {
            if (!host_.AskOverwrite(p.Full + " already exists. Overwrite?")) {
                SkipEntry(h);
                return false;
            }
        }
        host_.Status("Extracting " + Shown(h));
        int dirFd = -1;
        const auto walk = dest.OpenParent(*parts, true, &dirFd);
        if (walk == DestinationDir::Walk::Link) {
            result_.UnsafeNames.push_back(h.Name);
            SkipEntry(h);
            return false;
        }
        if (walk != DestinationDir::Walk::Ok) throw VurError("Cannot create " + p.Full);
        // The folder handle of the destination lasts only until its next walk.
        if (ownDir) {
            p.Dir.fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
            if (p.Dir.fd < 0) throw VurError("Cannot create " + p.Full);
            dirFd = p.Dir.fd;
        }
        p.Out = std::make_unique<PendingOutput>(host_, dirFd, DirName(p.Full), parts->back());
        if (!p.Out->Ok()) throw VurError("Cannot create " + p.Full);
        return true;
    }

    // Extraction and testing two entries at a time, for formats whose entries
    // stand alone (VUR2): a helper thread decodes one entry (its own stream
    // and reader of the archive, its own codec state)
    // while this thread reads the next headers and decodes those entries;
    // whenever the helper is free it takes the next entry. Names,
    // questions and messages come in archive order from this thread, outputs
    // are put into place in archive order, and the first failure in archive
    // order is the one reported, as when the entries are taken one by one.
    void InPairs(FileStream& archive, DestinationDir* dest, bool anySelected, size_t last) {
        const bool test = dest == nullptr;
        ArchiveReader& reader = *reader_;
        struct THelper {
            std::unique_ptr<FileStream> Reader;  // declared before Codec, which reads from it
            std::unique_ptr<ArchiveReader> Codec;
            std::thread Thread;
            std::exception_ptr Error;
            std::atomic<bool> Stop{false};
            std::atomic<bool> Done{false};
            std::atomic<int64_t> Pos{0};  // its reader's position, for progress
            bool Active = false;
            TPrepared Job;
            ~THelper() {
                Stop.store(true, std::memory_order_relaxed);
                if (Thread.joinable()) Thread.join();
            }
        } helper;

        // Progress is the position of the earlier of the two readers.
        auto progress = [&] {
            int64_t at = archive.Tell();
            if (helper.Active) at = std::min(at, helper.Pos.load(std::memory_order_relaxed));
            host_.Progress(std::min(at, total_), total_);
        };
        const auto observer = archive.Observer;
        archive.Observer = [&](size_t) {
            progress();
            CheckCancel();
        };
        struct TRestore {
            FileStream& A;
            const std::function<void(size_t)>& O;
            ~TRestore() { A.Observer = O; }
        } restore{archive, observer};

        // Entries this thread decoded while the helper's earlier one was
        // still going: they wait for it to be put into place first.
        std::deque<TPrepared> waiting;
        constexpr size_t kMaxWaiting = 32;  // open outputs held at once

        // Waits for the helper's entry and puts it into place, then the
        // waiting ones; its failure comes first, since its entry comes first,
        // and none of those after a failure is put into place.
        auto finish = [&] {
            if (helper.Active) {
                while (!helper.Done.load(std::memory_order_acquire)) {
                    CheckCancel();
                    progress();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                helper.Thread.join();
                helper.Active = false;
                TPrepared job = std::move(helper.Job);
                if (helper.Error) {
                    waiting.clear();
                    std::rethrow_exception(helper.Error);
                }
                if (job.Out && !job.Out->Commit()) {
                    waiting.clear();
                    throw VurError("Cannot create " + job.Full);
                }
            }
            while (!waiting.empty()) {
                TPrepared job = std::move(waiting.front());
                waiting.pop_front();
                if (job.Out && !job.Out->Commit()) {
                    waiting.clear();
                    throw VurError("Cannot create " + job.Full);
                }
            }
        };
        auto launch = [&](TPrepared& job, int64_t entryPos) -> bool {
            if (!helper.Codec) {
                const int fd = ::fcntl(archive.Fd(), F_DUPFD_CLOEXEC, 0);
                if (fd < 0) throw VurError("Cannot open " + req_.ArchivePath);
                helper.Reader = std::make_unique<FileStream>(fd, archive.Name(), true, false);
                helper.Reader->Observer = [&helper](size_t) {
                    helper.Pos.store(helper.Reader->Tell(), std::memory_order_relaxed);
                    if (helper.Stop.load(std::memory_order_relaxed)) throw CancelledError();
                };
                ReaderOptions options;
                options.ArchiveName = BaseName(req_.ArchivePath);
                helper.Codec = format_->Open(*helper.Reader, options);
            }
            helper.Job = std::move(job);
            helper.Error = nullptr;
            helper.Done.store(false, std::memory_order_relaxed);
            helper.Pos.store(entryPos, std::memory_order_relaxed);
            try {
                helper.Thread = std::thread([&helper, entryPos] {
                    try {
                        // The helper's reader reads the entry's header again
                        // and decodes it.
                        helper.Codec->SeekEntry(entryPos);
                        ArchiveEntry again;
                        if (!helper.Codec->NextEntry(again)) throw VurError("Internal error");
                        helper.Codec->ReadData(helper.Job.Out ? &helper.Job.Out->Stream() : nullptr);
                    } catch (...) {
                        helper.Error = std::current_exception();
                    }
                    helper.Done.store(true, std::memory_order_release);
                });
            } catch (const std::system_error&) {
                job = std::move(helper.Job);  // no thread: this one decodes it
                return false;
            }
            helper.Active = true;
            return true;
        };

        ArchiveEntry h;
        for (size_t row = 0; row < last; ++row) {
            try {
                CheckCancel();
                if (!reader.NextEntry(h)) break;
                if (anySelected && !req_.Selected[row]) {
                    reader.SkipData();
                    continue;
                }
                TPrepared job;
                if (test) {
                    host_.Status("Testing " + h.Name);
                } else {
                    // Earlier outputs first when this entry would land on one
                    // of them or below it: the question and the walk must
                    // see them.
                    if (helper.Active || !waiting.empty()) {
                        const auto parts = Components(h);
                        if (parts) {
                            const std::string full = JoinPath(dest->Path(), *parts);
                            auto below = [](const std::string& a, const std::string& b) {
                                return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
                            };
                            auto clash = [&](const TPrepared& p) {
                                return full == p.Full || below(full, p.Full) || below(p.Full, full);
                            };
                            bool any = helper.Active && clash(helper.Job);
                            for (const TPrepared& p : waiting) any = any || clash(p);
                            if (any) finish();
                        }
                    }
                    if (!Prepare(h, *dest, job, true)) continue;
                }
                const int64_t entryPos = reader.EntryOffset();
                if (helper.Active && helper.Done.load(std::memory_order_acquire)) finish();
                const bool unnamed = test || job.Out->Unnamed();
                if (!helper.Active && unnamed && launch(job, entryPos)) {
                    reader.SkipData();
                    continue;
                }
                // This thread takes the entry. A named temporary output (no
                // unnamed files here) is the only one in the works.
                if (!unnamed) finish();
                reader.ReadData(job.Out ? &job.Out->Stream() : nullptr);
                if (helper.Active) {
                    waiting.push_back(std::move(job));
                    if (waiting.size() >= kMaxWaiting) finish();
                } else if (job.Out && !job.Out->Commit()) {
                    throw VurError("Cannot create " + job.Full);
                }
            } catch (const CancelledError&) {
                throw;
            } catch (...) {
                const std::exception_ptr later = std::current_exception();
                finish();
                std::rethrow_exception(later);
            }
        }
        finish();
    }

    const TOperationRequest& req_;
    Host& host_;
    TOperationResult& result_;
    std::vector<std::pair<dev_t, ino_t>> archiveIds_;
    const FormatInfo* format_ = nullptr;  // entry operations: the archive's format
    ArchiveReader* reader_ = nullptr;     // and its reader, owned by Entries
    std::unique_ptr<EntryOutput> output_;  // extraction: folders, links, attributes
    int64_t total_ = 0;
    bool extractedAny_ = false;
};

}  // namespace

TOperationResult RunOperation(const TOperationRequest& request, Host& host) {
    TOperationResult result;
    try {
        Worker(request, host, result).Run();
        result.Ok = true;
        // A failure leaves its entry's status standing while it is reported.
        host.Status("");
    } catch (const CancelledError& e) {
        result.Cancelled = true;
        result.Error = e.what();
    } catch (const VurError& e) {
        result.Error = e.what();
    } catch (const std::bad_alloc&) {
        result.Error = "Out of memory";
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    return result;
}

}  // namespace vur
