// SPDX-License-Identifier: MIT
// Adding: the walk over the sources, the names they can be stored under, and the new archive written beside its final name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <fstream>
#include <memory>
#include <utility>
#include <vector>

#include "base/codepage.h"
#include "base/error.h"
#include "base/fsutil.h"
#include "base/stream.h"
#include "base/unique_fd.h"
#include "core/archive_change.h"
#include "core/container.h"
#include "core/operation.h"
#include "core/pending_output.h"
#include "core/pipeline.h"
#include "core/pool.h"
#include "core/safe_path.h"
#include "core/scratch.h"
#include "core/source_tree.h"

namespace vur {

namespace {

mode_t CurrentUmask() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// Whether a relative path can be an entry's name: it has a form in the
// archive's code page (VUR2 only; the other formats store UTF-8), holds no
// '\' (which the archive reads as a folder) and does not read as absolute
// there (a drive letter).
bool StorableName(const std::string& rel, TWriteFormat format) {
    if (rel.find('\\') != std::string::npos || !SafeComponents(rel)) return false;
    if (format != TWriteFormat::Vur2) return true;
    const auto ansi = AnsiCodePage().FromUtf8(rel);
    return ansi && ansi->size() <= kMaxNameBytes;
}

struct Source {
    const TSourceFile* File;
    std::string Name;  // entry name with '\'
};

// The files collected, in the order they are added.
std::vector<Source> Sources(const SourceTree& tree) {
    std::vector<Source> sources;
    for (const auto& f : tree.Files()) {
        std::string name = f.Name;
        for (char& c : name)
            if (c == '/') c = '\\';
        sources.push_back({&f, std::move(name)});
    }
    return sources;
}

// Opens a source for reading through the walk that found it; warns and
// returns null when it cannot be opened or is no longer a plain file.
std::shared_ptr<FileStream> OpenSource(const OperationContext& op, SourceTree& tree, const Source& src) {
    std::string reason;
    UniqueFd fd(tree.Open(*src.File, &reason));
    struct stat fst;
    if (!fd.Valid() || ::fstat(fd.Get(), &fst) != 0 || !S_ISREG(fst.st_mode)) {
        op.Warn("Cannot open " + src.File->Path + reason);
        return nullptr;
    }
    ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    return std::make_shared<FileStream>(fd.Release(), src.File->Path, true, false);
}

// One worker: every entry is written straight into the archive.
void AddInTurn(const OperationContext& op, SourceTree& tree, const std::vector<Source>& sources, int64_t total,
               ByteStream& archive) {
    Host& host = op.Client;
    TVur2 v(archive);
    TFileHeader h;
    h.Archive = &archive;
    h.Type = atVur2;
    int64_t done = 0;
    for (const auto& src : sources) {
        op.CheckCancel();
        host.Status("Adding " + src.Name);
        const auto opened = OpenSource(op, tree, src);
        if (!opened) continue;
        FileStream& source = *opened;
        h.Name = src.Name;
        h.Size = source.Size();
        const int64_t before = done;
        source.Observer = [&](size_t) {
            host.Progress(before + std::min<int64_t>(source.Tell(), h.Size), total);
            op.CheckCancel();
        };
        WriteEntry(v, h, host.CurrentSettings(op.Request.Settings), source);
        done += h.Size;
        host.Progress(done, total);
    }
}

// An entry being made stays in memory up to this size, then goes to a file.
constexpr int64_t kScratchInMemory = int64_t{16} << 20;
constexpr size_t kCopyBuffer = size_t{1} << 20;

// Several workers: each makes whole entries in scratch space of its own (its
// own TVur2 over a ScratchStream beside the archive) and this thread writes
// them into the archive in the order of the sources. Entry headers hold no
// positions, so the archive is byte for byte the one a single thread
// writes. Opening the sources (and their warnings), the names shown and the
// settings stay on this thread, in order.
void AddInParallel(const OperationContext& op, SourceTree& tree, const std::vector<Source>& sources, int64_t total,
                   ByteStream& archive, unsigned workers, int dirFd, const std::string& dir) {
    Host& host = op.Client;
    struct Slot {
        std::unique_ptr<ScratchStream> Scratch;  // before Codec, which writes to it
        std::unique_ptr<TVur2> Codec;
    };
    std::vector<Slot> slots(workers);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[kCopyBuffer]);
    OrderedPool* running = nullptr;
    OrderedPool pool(workers, kHeldBytes, kHeldJobsPerWorker * workers, [&] {
        host.Progress(std::min(running->Advanced(), total), total);
        op.CheckCancel();
    });
    running = &pool;
    for (const auto& src : sources) {
        op.CheckCancel();
        host.Status("Adding " + src.Name);
        auto source = OpenSource(op, tree, src);
        if (!source) continue;
        const int64_t size = source->Size();
        const TCompressionSettings settings = host.CurrentSettings(op.Request.Settings);
        auto made = std::make_shared<TFragment>();
        auto work = [&pool, &slots, dirFd, &dir, source, settings, made, name = src.Name, size](unsigned w) {
            Slot& slot = slots[w];
            if (!slot.Codec) {
                slot.Scratch = std::make_unique<ScratchStream>(dirFd, dir, kScratchInMemory);
                slot.Codec = std::make_unique<TVur2>(*slot.Scratch);
                slot.Codec->SideBySide = false;  // every processor has an entry of its own
            }
            int64_t reported = 0;  // the trials read the file again: each byte counts once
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
                source->Observer = nullptr;
                slot.Scratch->Take();  // the next entry starts on an empty scratch
                throw;
            }
            source->Observer = nullptr;
            if (reported < size) pool.Advance(size - reported);
            *made = slot.Scratch->Take();
        };
        // What a finished entry may hold of memory or temporary space.
        const int64_t charge = std::min<int64_t>(size, kHeldBytes / 2) + static_cast<int64_t>(src.Name.size());
        pool.Submit(std::move(work), charge, [&, made, name = src.Name](std::exception_ptr error) {
            op.CheckCancel();
            if (error) {
                // The failed entry's name stands while the failure is reported.
                host.Status("Adding " + name);
                std::rethrow_exception(error);
            }
            made->CopyTo(archive, copy.get(), kCopyBuffer);
            *made = TFragment();
        });
    }
    pool.Drain();
}

}  // namespace

void RunAdd(const OperationContext& op) {
    const TOperationRequest& req = op.Request;
    Host& host = op.Client;
    const std::string archivePath = AbsolutePath(req.ArchivePath);
    const TWriteFormat format = WriteFormatOrError(archivePath);
    const std::string dir = DirName(archivePath);
    const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.Valid()) {
        const int err = errno;
        throw VurError(WithReason("Cannot create " + archivePath, err));
    }
    // The file at the archive's name when the operation starts is the one
    // the user chose to replace (the window's new file, vurc -f); one that
    // appears later is not replaced, and neither is anything but a file.
    PendingOutput out(host, dirFd.Get(), archivePath, BaseName(archivePath), PendingOutput::Replace::Same);
    if (!out.Ok()) throw VurError(out.Failure());
    ::fchmod(out.Stream().Fd(), 0666 & ~CurrentUmask());
    std::vector<std::pair<dev_t, ino_t>> archiveIds;
    struct stat st;
    if (::fstat(out.Stream().Fd(), &st) == 0) archiveIds.push_back({st.st_dev, st.st_ino});
    if (::stat(archivePath.c_str(), &st) == 0) archiveIds.push_back({st.st_dev, st.st_ino});
    auto isArchiveItself = [&archiveIds](const struct stat& s) {
        for (const auto& id : archiveIds)
            if (id.first == s.st_dev && id.second == s.st_ino) return true;
        return false;
    };

    SourceTree tree(req.FollowLinks, {[&op](const std::string& text) { op.Warn(text); },
                                      [format](const std::string& rel) { return StorableName(rel, format); },
                                      isArchiveItself});
    for (const auto& p : req.Sources) tree.Collect(AbsolutePath(p));
    int64_t total = 0;
    for (const auto& f : tree.Files()) total += f.Size;
    // Another format, or an archive that exists and is added to.
    const bool update = req.Update && ::access(archivePath.c_str(), F_OK) == 0;
    if (format != TWriteFormat::Vur2 || update) {
        TArchiveChange change;
        change.ArchivePath = archivePath;
        change.Format = format;
        change.FromExisting = update;
        for (const Source& src : Sources(tree))
            change.Files.push_back({src.File->Path, src.Name,
                                    [&tree, file = src.File](std::string* reason) { return tree.Open(*file, reason); }});
        CommitArchiveChange(op, std::move(change), out);
        return;
    }

    const std::vector<Source> sources = Sources(tree);
    const unsigned workers = WorkerCount(req.Jobs, sources.size(), kWorkerMemory, AvailableMemory());
    if (workers > 1) AddInParallel(op, tree, sources, total, out.Stream(), workers, dirFd.Get(), dir);
    else AddInTurn(op, tree, sources, total, out.Stream());
    // Success is reported only once the archive and its name are on the disk.
    if (!out.Commit(true)) throw VurError(out.Failure());
}

}  // namespace vur
