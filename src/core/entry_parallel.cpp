// SPDX-License-Identifier: MIT
// Extraction and testing by the operation's worker pool, for formats whose entries stand alone.
#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "base/fsutil.h"
#include "core/entry_walk.h"
#include "core/pool.h"

namespace vur {

namespace {

// A worker's share of memory for an entry's decoder: what a worker may
// take (kWorkerMemory) less its reader's own buffers.
constexpr int64_t kAloneAbove = kWorkerMemory - (int64_t{16} << 20);

}  // namespace

// Extraction and testing with several workers, for formats whose entries
// stand alone: each worker has its own reader of the archive and decodes
// the entries it is handed. This thread reads the headers, asks the
// questions and opens the outputs in archive order, and takes the
// entries back in archive order: their names are shown, their outputs
// put into place and the first failure reported as when the entries are
// taken one by one (with KeepGoing, each failure is reported in archive
// order and the walk goes on). Before anything the user sees other than the name
// (a question, an unsafe name), every earlier entry is finished first,
// so nothing is asked after an entry that fails.
// Puts a decoded output into place with the entry's attributes.
void EntryWalk::Place(Prepared& job, const ArchiveEntry& e) {
    job.Out->Stream().Flush();
    EntryOutput::ApplyAttributes(job.Out->Stream().Fd(), e);
    if (!job.Out->Commit()) throw VurError(job.Out->Failure());
    ++op_.Result.FilesWritten;
    if (output_) output_->FilePlaced(*Components(e), e);
}

void EntryWalk::InParallel(FileStream& archive, DestinationDir* dest, bool anySelected, size_t last, unsigned workers) {
    const bool test = dest == nullptr;
    struct Slot {
        std::unique_ptr<FileStream> Stream;  // before Reader, which reads from it
        std::unique_ptr<ArchiveReader> Reader;
    };
    std::vector<Slot> slots(workers);
    int64_t readHere = 0;  // bytes this thread's reader read
    OrderedPool* running = nullptr;
    auto progress = [&] {
        op_.Client.Progress(std::min(readHere + (running ? running->Advanced() : 0), total_), total_);
    };
    OrderedPool pool(workers, kHeldBytes, kHeldJobsPerWorker * workers, [&] {
        progress();
        op_.CheckCancel();
    });
    running = &pool;
    const auto observer = archive.Observer;
    archive.Observer = [&](size_t n) {
        readHere += static_cast<int64_t>(n);
        progress();
        op_.CheckCancel();
    };
    struct Restore {
        FileStream& A;
        const std::function<void(size_t)>& O;
        ~Restore() { A.Observer = O; }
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
    for (size_t row = 0; row < last;) {
        // The name Prepare would have shown before it failed.
        std::string owed;
        try {
            op_.CheckCancel();
            pool.HandBackFinished();
            if (!reader.NextEntry(h)) break;
            if (h.Kind != EntryKind::File) {
                // Not a row of the list: made (after the entries before it)
                // when the whole archive is extracted with its folders.
                if (output_ && !anySelected && !op_.Request.Flat) {
                    // A new folder that no held output names or lies in is
                    // made at once: nothing it does can show before the
                    // entries ahead of it (archives list a folder before
                    // what it holds, so waiting here would leave one worker).
                    const auto parts = Components(h);
                    bool viaLink = false;
                    if (h.Kind != EntryKind::Folder || !parts || clashes(JoinPath(dest->Path(), *parts)) ||
                        dest->Exists(*parts, &viaLink) || viaLink)
                        pool.Drain();
                    ExtractOther(h, *dest);
                } else {
                    reader.SkipData();
                }
                continue;
            }
            const bool skip = anySelected && !op_.Request.Selected[row];
            ++row;
            if (skip) {
                reader.SkipData();
                continue;
            }
            auto job = std::make_shared<Prepared>();
            std::string status = "Testing " + h.Name;
            if (!test) {
                status = "Extracting " + Shown(h);
                const auto parts = Components(h);
                bool viaLink = false;
                if (!parts || clashes(JoinPath(dest->Path(), *parts)) || dest->Exists(*parts, &viaLink) || viaLink)
                    pool.Drain();
                const size_t unsafeBefore = op_.Result.UnsafeNames.size();
                owed = status;
                const bool prepared = Prepare(h, *dest, *job, true, false);
                owed.clear();
                if (!prepared) {
                    // A name found unsafe on the walk counts once the entries
                    // before it have been taken back.
                    if (op_.Result.UnsafeNames.size() > unsafeBefore && !pool.Empty()) {
                        std::string name = std::move(op_.Result.UnsafeNames.back());
                        op_.Result.UnsafeNames.pop_back();
                        pool.Submit([](unsigned) {}, 0, [this, name](std::exception_ptr) {
                            op_.Result.UnsafeNames.push_back(name);
                        });
                    }
                    continue;
                }
            }
            // An encrypted entry's password is settled here, in archive
            // order: a question waits for the entries before it and follows
            // the entry's name, as on one thread; the worker is handed the
            // answer and asks nobody.
            std::optional<std::string> password;
            bool shown = false;
            if (h.Encrypted) {
                owed = status;
                beforePasswordQuestion_ = [&] {
                    if (shown) return;  // asked again
                    owed.clear();
                    pool.Drain();
                    op_.Client.Status(status);
                    shown = true;
                };
                struct Forget {
                    std::function<void()>& Hook;
                    ~Forget() { Hook = nullptr; }
                } forget{beforePasswordQuestion_};
                password = reader.EntryPassword();
                owed.clear();
            }
            // A named temporary output (no unnamed files here) is the only
            // one in the works, and an entry whose decoder needs more memory
            // than a worker's share runs with no other: both are decoded
            // here, after the others.
            if (reader.EntryMemory() > kAloneAbove || (!test && !job->Out->Unnamed())) {
                pool.Drain();
                if (!shown) op_.Client.Status(status);
                reader.ReadData(job->Out ? &job->Out->Stream() : nullptr);
                if (job->Out) Place(*job, h);
                continue;
            }
            const int64_t entryPos = reader.EntryOffset();
            reader.SkipData();
            auto work = [this, &pool, &slots, &archive, job, entryPos, password](unsigned w) {
                Slot& slot = slots[w];
                if (!slot.Reader) {
                    const int fd = ::fcntl(archive.Fd(), F_DUPFD_CLOEXEC, 0);
                    if (fd < 0) throw VurError("Cannot open " + op_.Request.ArchivePath);
                    slot.Stream = std::make_unique<FileStream>(fd, archive.Name(), true, false);
                    slot.Stream->Observer = [&pool](size_t n) {
                        if (pool.Stopping()) throw CancelledError();
                        pool.Advance(static_cast<int64_t>(n));
                    };
                    ReaderOptions options;
                    options.ArchiveName = BaseName(op_.Request.ArchivePath);
                    slot.Stream->Seek(archiveStart_);
                    slot.Reader = format_->Open(*slot.Stream, options);
                }
                if (password) slot.Reader->UsePassword(*password);
                slot.Reader->SeekEntry(entryPos);
                ArchiveEntry again;
                if (!slot.Reader->NextEntry(again)) throw VurError("Internal error");
                slot.Reader->ReadData(job->Out ? &job->Out->Stream() : nullptr);
            };
            if (job->Out) held.push_back(job->Full);
            const int64_t charge = std::min<int64_t>(h.Size, kHeldBytes / 2);
            pool.Submit(std::move(work), charge, [&, job, status, shown, entry = h](std::exception_ptr error) {
                if (job->Out) held.pop_front();
                if (!shown) op_.Client.Status(status);
                progress();  // the entry's bytes, reported before its output is put into place
                op_.CheckCancel();
                if (error) {
                    if (!op_.Request.KeepGoing) std::rethrow_exception(error);
                    try {
                        std::rethrow_exception(error);
                    } catch (const EntryError& err) {
                        // Its entry failed alone: the ones after it still count.
                        EntryFailed(entry.Name, err.what());
                        return;
                    }
                }
                if (job->Out) Place(*job, entry);
            });
        } catch (const CancelledError&) {
            throw;
        } catch (const EntryError& err) {
            // An earlier entry's failure comes first.
            const std::exception_ptr later = std::current_exception();
            pool.Drain();
            if (!owed.empty()) op_.Client.Status(owed);
            if (!op_.Request.KeepGoing) std::rethrow_exception(later);
            EntryFailed(h.Name, err.what());
        } catch (...) {
            // An earlier entry's failure comes first.
            const std::exception_ptr later = std::current_exception();
            pool.Drain();
            if (!owed.empty()) op_.Client.Status(owed);
            std::rethrow_exception(later);
        }
    }
    pool.Drain();
}

}  // namespace vur
