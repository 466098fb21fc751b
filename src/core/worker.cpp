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
#include "core/pipeline.h"
#include "core/pool.h"
#include "core/scratch.h"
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

// Memory one worker may take at most: the 16 MiB block, the 64 MiB PPMd
// heap and a FENO state of about 65 MiB ("Best" holds all three), with room
// for a decoder's own buffers.
constexpr int64_t kWorkerMemory = int64_t{160} << 20;
// Finished work not yet written (entries in memory or temporary files,
// outputs not yet put into place) is held up to this many bytes; one entry
// counts at most half of it, so a large one never stops the small ones.
constexpr int64_t kHeldBytes = int64_t{256} << 20;
constexpr size_t kHeldJobsPerWorker = 8;
// An entry being made stays in memory up to this size, then goes to a file.
constexpr int64_t kScratchInMemory = int64_t{16} << 20;
constexpr size_t kCopyBuffer = size_t{1} << 20;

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

        const unsigned workers = WorkerCount(req_.Jobs, sources.size(), kWorkerMemory, AvailableMemory());
        if (workers > 1) AddInParallel(sources, out.Stream(), workers, dirFd, dir);
        else AddInTurn(sources, out.Stream());
        if (!out.Commit()) throw VurError("Cannot create " + archivePath);
    }

    // Opens a source for reading; warns and returns null when it cannot be
    // opened or is no longer a plain file.
    std::shared_ptr<FileStream> OpenSource(const Source& src) {
        const int fd = ::open(src.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat fst;
        if (fd < 0 || ::fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode)) {
            if (fd >= 0) ::close(fd);
            Warn("Cannot open " + src.path);
            return nullptr;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return std::make_shared<FileStream>(fd, src.path, true, false);
    }

    // One worker: every entry written straight into the archive.
    void AddInTurn(const std::vector<Source>& sources, ByteStream& archive) {
        TVur2 v(archive);
        TFileHeader h;
        h.Archive = &archive;
        h.Type = atVur2;
        int64_t done = 0;
        for (const auto& src : sources) {
            CheckCancel();
            host_.Status("Adding " + src.name);
            const auto opened = OpenSource(src);
            if (!opened) continue;
            FileStream& source = *opened;
            h.Name = src.name;
            h.Size = source.Size();
            const int64_t before = done;
            source.Observer = [&](size_t) {
                host_.Progress(before + std::min<int64_t>(source.Tell(), h.Size), total_);
                CheckCancel();
            };
            WriteEntry(v, h, host_.CurrentSettings(req_.Settings), source);
            done += h.Size;
            host_.Progress(done, total_);
        }
    }

    // Several workers: each makes whole entries in scratch space of its own
    // (its own TVur2 over a ScratchStream) and this thread writes them into
    // the archive in the order of the sources. Headers hold no positions, so
    // the archive is byte for byte the one a single thread writes. Opening
    // the sources, their warnings, the status and the settings stay here, in
    // order.
    void AddInParallel(const std::vector<Source>& sources, ByteStream& archive, unsigned workers, int dirFd,
                       const std::string& dir) {
        struct TSlot {
            std::unique_ptr<ScratchStream> Scratch;  // before Codec, which writes to it
            std::unique_ptr<TVur2> Codec;
        };
        std::vector<TSlot> slots(workers);
        std::unique_ptr<uint8_t[]> copy(new uint8_t[kCopyBuffer]);
        OrderedPool* running = nullptr;
        OrderedPool pool(workers, kHeldBytes, kHeldJobsPerWorker * workers, [&] {
            host_.Progress(std::min(running->Advanced(), total_), total_);
            CheckCancel();
        });
        running = &pool;
        for (const auto& src : sources) {
            CheckCancel();
            host_.Status("Adding " + src.name);
            auto source = OpenSource(src);
            if (!source) continue;
            const int64_t size = source->Size();
            const TCompressionSettings settings = host_.CurrentSettings(req_.Settings);
            auto made = std::make_shared<TFragment>();
            auto work = [&pool, &slots, dirFd, &dir, source, settings, made, name = src.name, size](unsigned w) {
                TSlot& slot = slots[w];
                if (!slot.Codec) {
                    slot.Scratch = std::make_unique<ScratchStream>(dirFd, dir, kScratchInMemory);
                    slot.Codec = std::make_unique<TVur2>(*slot.Scratch);
                    slot.Codec->SideBySide = false;
                }
                int64_t reported = 0;  // trials read the file again: count each byte once
                source->Observer = [&](size_t) {
                    if (pool.Stopping()) throw CancelledError();
                    const int64_t at = std::min(source->Tell(), size);
                    if (at > reported) pool.Advance(at - std::exchange(reported, at));
                };
                TFileHeader h;
                h.Type = atVur2;
                h.Name = name;
                h.Size = size;
                try {
                    WriteEntry(*slot.Codec, h, settings, *source);
                } catch (...) {
                    slot.Scratch->Take();  // the next entry starts on an empty scratch
                    throw;
                }
                if (reported < size) pool.Advance(size - reported);
                *made = slot.Scratch->Take();
            };
            // What a finished entry may hold of memory or temporary space.
            const int64_t charge = std::min<int64_t>(size, kHeldBytes / 2) + static_cast<int64_t>(src.name.size());
            pool.Submit(std::move(work), charge, [&, made, name = src.name](std::exception_ptr error) {
                CheckCancel();
                if (error) {
                    // The failed entry's name stands while the failure is reported.
                    host_.Status("Adding " + name);
                    std::rethrow_exception(error);
                }
                made->CopyTo(archive, copy.get(), kCopyBuffer);
                *made = TFragment();
            });
        }
        pool.Drain();
    }

    // ------------------------------------------------------ entry walks

    void Entries() {
        auto archive = FileStream::Open(req_.ArchivePath, OpenMode::Read);
        if (!archive) throw VurError("Cannot open " + req_.ArchivePath);
        OpenedArchive opened = OpenArchive(req_.ArchivePath, *archive, ReaderCallbacks(), false);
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
        if (format_->IndependentEntries && (req_.Operation == opExtract || test)) {
            // The entries are not counted beforehand: the pool starts a worker
            // only when one is wanted.
            const unsigned workers = WorkerCount(req_.Jobs, SIZE_MAX, kWorkerMemory, AvailableMemory());
            if (workers > 1) {
                InParallel(*archive, dest.get(), anySelected, last, workers);
                ReportUnsafeNames();
                return;
            }
        }
        ArchiveEntry e;
        for (size_t row = 0; row < last; ++row) {
            CheckCancel();
            if (!reader_->NextEntry(e)) break;
            const bool skip = anySelected && !req_.Selected[row];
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
        if (!p.Out->Commit()) throw VurError("Cannot create " + p.Full);
        ++result_.FilesWritten;
        if (req_.Operation == opOpenEntry && first) result_.OpenTarget = p.Full;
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
    // showStatus: show the name now (otherwise the caller shows it when the
    // entry is decoded).
    bool Prepare(const ArchiveEntry& h, DestinationDir& dest, TPrepared& p, bool ownDir, bool showStatus = true) {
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
        if (showStatus) host_.Status("Extracting " + Shown(h));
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

    // Extraction and testing with several workers, for formats whose entries
    // stand alone: each worker has its own reader of the archive and decodes
    // the entries it is handed. This thread reads the headers, asks the
    // questions and opens the outputs in archive order, and takes the
    // entries back in archive order: their names are shown, their outputs
    // put into place and the first failure reported as when the entries are
    // taken one by one. Before anything the user sees other than the name
    // (a question, an unsafe name), every earlier entry is finished first,
    // so nothing is asked after an entry that fails.
    void InParallel(FileStream& archive, DestinationDir* dest, bool anySelected, size_t last, unsigned workers) {
        const bool test = dest == nullptr;
        struct TSlot {
            std::unique_ptr<FileStream> Stream;  // before Reader, which reads from it
            std::unique_ptr<ArchiveReader> Reader;
        };
        std::vector<TSlot> slots(workers);
        int64_t readHere = 0;  // bytes this thread's reader read
        OrderedPool* running = nullptr;
        auto progress = [&] {
            host_.Progress(std::min(readHere + (running ? running->Advanced() : 0), total_), total_);
        };
        OrderedPool pool(workers, kHeldBytes, kHeldJobsPerWorker * workers, [&] {
            progress();
            CheckCancel();
        });
        running = &pool;
        const auto observer = archive.Observer;
        archive.Observer = [&](size_t n) {
            readHere += static_cast<int64_t>(n);
            progress();
            CheckCancel();
        };
        struct TRestore {
            FileStream& A;
            const std::function<void(size_t)>& O;
            ~TRestore() { A.Observer = O; }
        } restore{archive, observer};

        // Outputs handed to the pool and not yet put into place, in order.
        std::deque<std::string> held;
        auto clashes = [&](const std::string& full) {
            auto below = [](const std::string& a, const std::string& b) {
                return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
            };
            for (const std::string& p : held)
                if (full == p || below(full, p) || below(p, full)) return true;
            return false;
        };

        ArchiveReader& reader = *reader_;
        ArchiveEntry h;
        for (size_t row = 0; row < last; ++row) {
            // The name Prepare would have shown before it failed.
            std::string owed;
            try {
                CheckCancel();
                pool.HandBackFinished();
                if (!reader.NextEntry(h)) break;
                if (anySelected && !req_.Selected[row]) {
                    reader.SkipData();
                    continue;
                }
                auto job = std::make_shared<TPrepared>();
                std::string status = "Testing " + h.Name;
                if (!test) {
                    status = "Extracting " + Shown(h);
                    const auto parts = Components(h);
                    bool viaLink = false;
                    if (!parts || clashes(JoinPath(dest->Path(), *parts)) || dest->Exists(*parts, &viaLink) || viaLink)
                        pool.Drain();
                    const size_t unsafeBefore = result_.UnsafeNames.size();
                    owed = status;
                    const bool prepared = Prepare(h, *dest, *job, true, false);
                    owed.clear();
                    if (!prepared) {
                        // A name found unsafe on the walk counts once the entries
                        // before it have been taken back.
                        if (result_.UnsafeNames.size() > unsafeBefore && !pool.Empty()) {
                            std::string name = std::move(result_.UnsafeNames.back());
                            result_.UnsafeNames.pop_back();
                            pool.Submit([](unsigned) {}, 0, [this, name](std::exception_ptr) {
                                result_.UnsafeNames.push_back(name);
                            });
                        }
                        continue;
                    }
                }
                if (!test && !job->Out->Unnamed()) {
                    // A named temporary output (no unnamed files here) is the only
                    // one in the works: it is decoded here, after the others.
                    pool.Drain();
                    host_.Status(status);
                    reader.ReadData(&job->Out->Stream());
                    if (!job->Out->Commit()) throw VurError("Cannot create " + job->Full);
                    ++result_.FilesWritten;
                    continue;
                }
                const int64_t entryPos = reader.EntryOffset();
                reader.SkipData();
                auto work = [this, &pool, &slots, &archive, job, entryPos](unsigned w) {
                    TSlot& slot = slots[w];
                    if (!slot.Reader) {
                        const int fd = ::fcntl(archive.Fd(), F_DUPFD_CLOEXEC, 0);
                        if (fd < 0) throw VurError("Cannot open " + req_.ArchivePath);
                        slot.Stream = std::make_unique<FileStream>(fd, archive.Name(), true, false);
                        slot.Stream->Observer = [&pool](size_t n) {
                            if (pool.Stopping()) throw CancelledError();
                            pool.Advance(static_cast<int64_t>(n));
                        };
                        ReaderOptions options;
                        options.ArchiveName = BaseName(req_.ArchivePath);
                        slot.Reader = format_->Open(*slot.Stream, options);
                    }
                    slot.Reader->SeekEntry(entryPos);
                    ArchiveEntry again;
                    if (!slot.Reader->NextEntry(again)) throw VurError("Internal error");
                    slot.Reader->ReadData(job->Out ? &job->Out->Stream() : nullptr);
                };
                if (job->Out) held.push_back(job->Full);
                const int64_t charge = std::min<int64_t>(h.Size, kHeldBytes / 2);
                pool.Submit(std::move(work), charge, [&, job, status](std::exception_ptr error) {
                    if (job->Out) held.pop_front();
                    host_.Status(status);
                    CheckCancel();
                    if (error) std::rethrow_exception(error);
                    if (job->Out) {
                        if (!job->Out->Commit()) throw VurError("Cannot create " + job->Full);
                        ++result_.FilesWritten;
                    }
                });
            } catch (const CancelledError&) {
                throw;
            } catch (...) {
                // An earlier entry's failure comes first.
                const std::exception_ptr later = std::current_exception();
                pool.Drain();
                if (!owed.empty()) host_.Status(owed);
                std::rethrow_exception(later);
            }
        }
        pool.Drain();
    }

    const TOperationRequest& req_;
    Host& host_;
    TOperationResult& result_;
    std::vector<std::pair<dev_t, ino_t>> archiveIds_;
    const FormatInfo* format_ = nullptr;  // entry operations: the archive's format
    ArchiveReader* reader_ = nullptr;     // and its reader, owned by Entries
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
