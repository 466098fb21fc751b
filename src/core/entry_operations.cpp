// SPDX-License-Identifier: MIT
// The entry operations: extract, test and open, one entry after another over the archive's reader.
#include <fcntl.h>

#include <filesystem>
#include <system_error>

#include "base/fsutil.h"
#include "core/entry_walk.h"
#include "core/pool.h"

namespace vur {

namespace {

bool AnySelected(const std::vector<bool>& s) {
    for (bool b : s)
        if (b) return true;
    return false;
}

}  // namespace

void RunEntryOperation(const OperationContext& op) { EntryWalk(op).Run(); }

void EntryWalk::Run() {
    const TOperationRequest& req = op_.Request;
    auto archive = FileStream::Open(req.ArchivePath, OpenMode::Read);
    if (!archive) throw VurError("Cannot open " + req.ArchivePath);
    OpenedArchive opened = OpenArchive(req.ArchivePath, *archive, ReaderCallbacks(), false);
    format_ = opened.Format;
    reader_ = opened.Reader.get();
    const bool test = req.Operation == opTest;
    if (test && !format_->Checksums)
        throw VurError(std::string(format_->Name) + " archives cannot be tested: they hold no checksums");

    total_ = archive->Size();
    archive->Observer = [&](size_t) {
        op_.Client.Progress(std::min(archive->Tell(), total_), total_);
        op_.CheckCancel();
    };

    std::unique_ptr<DestinationDir> dest;
    if (!test) {
        std::error_code ec;
        std::filesystem::create_directories(req.Destination, ec);
        dest = std::make_unique<DestinationDir>(req.Destination);
    }

    const bool anySelected = AnySelected(req.Selected);
    const size_t last = anySelected ? ItemsToProcess(req.Selected, req.Selected.size()) : SIZE_MAX;
    if (format_->IndependentEntries && (req.Operation == opExtract || test)) {
        // The entries are not counted beforehand: the pool starts a worker
        // only when one is wanted.
        const unsigned workers = WorkerCount(req.Jobs, SIZE_MAX, kWorkerMemory, AvailableMemory());
        if (workers > 1) {
            InParallel(*archive, dest.get(), anySelected, last, workers);
            ReportUnsafeNames();
            return;
        }
    }
    ArchiveEntry e;
    for (size_t row = 0; row < last; ++row) {
        op_.CheckCancel();
        if (!reader_->NextEntry(e)) break;
        const bool skip = anySelected && !req.Selected[row];
        if (skip) {
            SkipEntry(e);
            continue;
        }
        if (test) {
            op_.Client.Status("Testing " + e.Name);
            reader_->ReadData(nullptr);
        } else {
            ExtractOne(e, *dest);
        }
    }
    ReportUnsafeNames();
}

void EntryWalk::ReportUnsafeNames() {
    if (!op_.Result.UnsafeNames.empty()) {
        std::string text;
        for (const auto& n : op_.Result.UnsafeNames) {
            if (!text.empty()) text += '\n';
            text.append("Unsafe name skipped: ").append(n);
        }
        op_.Warn(text);
    }
}

// Passes over an entry. In a solid archive the decoder must see every
// entry, so a passed-over entry is decoded without output: that takes
// time, and the status says so.
void EntryWalk::SkipEntry(const ArchiveEntry& e) {
    if (format_->Solid) op_.Client.Status("Skipping " + Shown(e));
    reader_->SkipData();
}

void EntryWalk::ExtractOne(const ArchiveEntry& e, DestinationDir& dest) {
    // Only the first entry processed is the one to open; if it is left
    // out, nothing is opened.
    const bool first = !extractedAny_;
    extractedAny_ = true;
    Prepared p;
    if (!Prepare(e, dest, p, false)) return;
    reader_->ReadData(&p.Out->Stream());
    if (!p.Out->Commit()) throw VurError("Cannot create " + p.Full);
    ++op_.Result.FilesWritten;
    if (op_.Request.Operation == opOpenEntry && first) op_.Result.OpenTarget = p.Full;
}

// The path components an entry is written to, if its name is safe.
std::optional<std::vector<std::string>> EntryWalk::Components(const ArchiveEntry& e) const {
    return SafeComponents(Shown(e));
}

// The entry's name as this operation writes it: its file-name part when
// extracting flat.
std::string EntryWalk::Shown(const ArchiveEntry& e) const {
    if (op_.Request.Operation == opExtract && op_.Request.Flat) {
        const auto bs = e.Name.rfind('\\');
        if (bs != std::string::npos) return e.Name.substr(bs + 1);
    }
    return e.Name;
}

// Checks the entry's name, asks before replacing, opens its folder and
// output. False when the entry is passed over (already skipped).
// ownDir: the output outlives the next folder walk (it is decoded or put
// into place later), so it keeps a handle of its own on its folder.
bool EntryWalk::Prepare(const ArchiveEntry& h, DestinationDir& dest, Prepared& p, bool ownDir, bool showStatus) {
    auto parts = Components(h);
    bool viaLink = false;
    const bool exists = parts && dest.Exists(*parts, &viaLink);
    if (!parts || viaLink) {
        op_.Result.UnsafeNames.push_back(h.Name);
        SkipEntry(h);
        return false;
    }
    p.Full = JoinPath(dest.Path(), *parts);
    if (exists && op_.Request.Operation != opOpenEntry) {
        if (!op_.Client.AskOverwrite(p.Full + " already exists. Overwrite?")) {
            SkipEntry(h);
            return false;
        }
    }
    if (showStatus) op_.Client.Status("Extracting " + Shown(h));
    int dirFd = -1;
    const auto walk = dest.OpenParent(*parts, true, &dirFd);
    if (walk == DestinationDir::Walk::Link) {
        op_.Result.UnsafeNames.push_back(h.Name);
        SkipEntry(h);
        return false;
    }
    if (walk != DestinationDir::Walk::Ok) throw VurError("Cannot create " + p.Full);
    // The folder handle of the destination lasts only until its next walk.
    if (ownDir) {
        p.Dir.Reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        if (!p.Dir.Valid()) throw VurError("Cannot create " + p.Full);
        dirFd = p.Dir.Get();
    }
    p.Out = std::make_unique<PendingOutput>(op_.Client, dirFd, DirName(p.Full), parts->back());
    if (!p.Out->Ok()) throw VurError("Cannot create " + p.Full);
    return true;
}

}  // namespace vur
