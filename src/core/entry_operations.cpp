// SPDX-License-Identifier: MIT
// The entry operations: extract, test and open, one entry after another over the archive's reader.
#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/fsutil.h"
#include "core/entry_walk.h"
#include "core/pool.h"
#include "core/space_check.h"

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
    if (!archive) {
        const int err = errno;
        throw VurError(WithReason("Cannot open " + req.ArchivePath, err));
    }
    OpenedArchive opened = OpenArchive(req.ArchivePath, *archive, PasswordCallbacks(), false);
    format_ = opened.Format;
    reader_ = opened.Reader.get();
    archiveStart_ = opened.Start;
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
        // Where passing over an entry decodes it, a first pass over the
        // archive would decode it twice: each entry is checked before it
        // is written instead.
        if (format_->Solid) checkEachEntry_ = true;
        else CheckFreeSpace(req.Destination, NeededSpace(req.ArchivePath, req.Selected));
        std::error_code ec;
        std::filesystem::create_directories(req.Destination, ec);
        if (ec && !std::filesystem::is_directory(req.Destination))
            throw VurError(WithReason("Cannot create " + req.Destination, ec.value()));
        dest = std::make_unique<DestinationDir>(req.Destination);
    }

    const bool anySelected = AnySelected(req.Selected);
    const size_t last = anySelected ? ItemsToProcess(req.Selected, req.Selected.size()) : SIZE_MAX;
    if (dest) output_ = std::make_unique<EntryOutput>(*dest, [this](const std::string& w) { op_.Warn(w); });
    if (format_->IndependentEntries && (req.Operation == opExtract || test)) {
        // The entries are not counted beforehand: the pool starts a worker
        // only when one is wanted.
        const unsigned workers = WorkerCount(req.Jobs, SIZE_MAX, kWorkerMemory, AvailableMemory());
        if (workers > 1) {
            InParallel(*archive, dest.get(), anySelected, last, workers);
            if (output_) output_->Finish();
            ReportUnsafeNames();
            if (!firstFailure_.empty()) throw VurError(firstFailure_);
            return;
        }
    }
    ArchiveEntry e;
    for (size_t row = 0; row < last;) {
        op_.CheckCancel();
        if (!reader_->NextEntry(e)) break;
        if (e.Kind != EntryKind::File) {
            // Not a row of the list: made when the whole archive is
            // extracted with its folders, passed over otherwise.
            if (output_ && !anySelected && req.Operation == opExtract && !req.Flat) ExtractOther(e, *dest);
            else reader_->SkipData();
            continue;
        }
        const bool skip = anySelected && !req.Selected[row];
        ++row;
        if (skip) {
            SkipEntry(e);
            continue;
        }
        try {
            if (test) {
                op_.Client.Status("Testing " + e.Name);
                reader_->ReadData(nullptr);
            } else {
                ExtractOne(e, *dest);
            }
        } catch (const EntryError& err) {
            // Stopping here leaves the entry's name in the status while the
            // error is shown.
            if (!req.KeepGoing) throw;
            EntryFailed(e.Name, err.what());
        }
    }
    if (output_) output_->Finish();
    ReportUnsafeNames();
    if (!firstFailure_.empty()) throw VurError(firstFailure_);
}

// Passwords for encrypted entries: the one given with the request first,
// then the host's answer (asked again after a wrong one).
ReaderCallbacks EntryWalk::PasswordCallbacks() {
    ReaderCallbacks callbacks;
    callbacks.Password = [this](const std::string& entryName, bool retry) -> std::optional<std::string> {
        const TOperationRequest& req = op_.Request;
        if (!retry && req.Password && !givenPasswordTried_) {
            givenPasswordTried_ = true;
            return req.Password;
        }
        if (beforePasswordQuestion_) beforePasswordQuestion_();
        return op_.Client.AskPassword(entryName, retry);
    };
    return callbacks;
}

// Going on after a failed entry: the failure is reported now, naming the
// entry (texts that do not, such as "Inflate error" or "Encryption is not
// supported", get its name on the line before), and the first one fails the
// operation at the end.
void EntryWalk::EntryFailed(const std::string& name, const std::string& message) {
    const std::string text = message.find(name) != std::string::npos ? message : name + "\n" + message;
    ++op_.Result.FailedEntries;
    op_.Warn(text);
    if (firstFailure_.empty()) firstFailure_ = text;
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
    Place(p, e);
    if (op_.Request.Operation == opOpenEntry && first) op_.Result.OpenTarget = p.Full;
}

// A folder, link or special entry, made (or left out with a warning) under
// the same rules of names and replacing as a file.
void EntryWalk::ExtractOther(const ArchiveEntry& e, DestinationDir& dest) {
    reader_->SkipData();
    auto parts = Components(e);
    bool viaLink = false;
    const bool exists = parts && dest.Exists(*parts, &viaLink);
    if (!parts || viaLink) {
        op_.Result.UnsafeNames.push_back(e.Name);
        return;
    }
    switch (e.Kind) {
        case EntryKind::Folder: output_->MakeFolder(*parts, e); return;
        case EntryKind::Special: output_->SkipSpecial(e); return;
        case EntryKind::Symlink:
        case EntryKind::Hardlink: break;
        case EntryKind::File: return;
    }
    if (exists && !op_.Client.AskOverwrite(JoinPath(dest.Path(), *parts) + " already exists. Overwrite?")) return;
    op_.Client.Status("Extracting " + Shown(e));
    if (e.Kind == EntryKind::Symlink) output_->MakeSymlink(*parts, e);
    else output_->MakeHardlink(*parts, e);
}

// The path components an entry is written to, if its name is safe.
std::optional<std::vector<std::string>> EntryWalk::Components(const ArchiveEntry& e) const {
    return SafeComponents(Shown(e));
}

// The entry's name as this operation writes it: its file-name part when
// extracting flat.
std::string EntryWalk::Shown(const ArchiveEntry& e) const {
    if (op_.Request.Operation == opExtract && op_.Request.Flat) {
        // Names may hold either separator (VUR2 archives written elsewhere use '/').
        const auto bs = e.Name.find_last_of("\\/");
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
    // A path the system cannot name (too long in all or in one folder) is
    // left out like a hostile one rather than ending the extraction.
    const bool fits = parts && dest.Fits(*parts);
    const bool exists = fits && dest.Exists(*parts, &viaLink);
    if (!fits || viaLink) {
        op_.Result.UnsafeNames.push_back(h.Name);
        SkipEntry(h);
        return false;
    }
    p.Full = JoinPath(dest.Path(), *parts);
    // Only a file the user agreed to replace is replaced, even one that
    // appears after this look.
    auto replace = PendingOutput::Replace::No;
    if (op_.Request.Operation == opOpenEntry) {
        replace = PendingOutput::Replace::Any;
    } else if (exists) {
        if (!op_.Client.AskOverwrite(p.Full + " already exists. Overwrite?")) {
            SkipEntry(h);
            return false;
        }
        replace = PendingOutput::Replace::Any;
    }
    if (showStatus) op_.Client.Status("Extracting " + Shown(h));
    if (checkEachEntry_) CheckFreeSpace(op_.Request.Destination, std::max<int64_t>(h.Size, 0));
    int dirFd = -1;
    const auto walk = dest.OpenParent(*parts, true, &dirFd);
    if (walk == DestinationDir::Walk::Link) {
        op_.Result.UnsafeNames.push_back(h.Name);
        SkipEntry(h);
        return false;
    }
    if (walk != DestinationDir::Walk::Ok) {
        const int err = errno;
        throw VurError(WithReason("Cannot create " + p.Full, err));
    }
    // The folder handle of the destination lasts only until its next walk.
    if (ownDir) {
        p.Dir.Reset(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        if (!p.Dir.Valid()) {
            const int err = errno;
            throw VurError(WithReason("Cannot create " + p.Full, err));
        }
        dirFd = p.Dir.Get();
    }
    p.Out = std::make_unique<PendingOutput>(op_.Client, dirFd, p.Full, parts->back(), replace);
    if (!p.Out->Ok()) throw VurError(p.Out->Failure());
    return true;
}

}  // namespace vur
