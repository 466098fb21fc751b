// SPDX-License-Identifier: MIT
// Extraction and testing two entries at a time for formats whose entries stand alone (VUR2).
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/fsutil.h"
#include "core/entry_walk.h"

namespace vur {

namespace {

// The second thread: decodes one entry at a time with its own stream and
// reader of the archive (its own codec state) and says when it is done.
struct PairHelper {
    std::unique_ptr<FileStream> Reader;  // declared before Codec, which reads from it
    std::unique_ptr<ArchiveReader> Codec;
    std::thread Thread;
    std::exception_ptr Error;
    std::atomic<bool> Stop{false};
    std::atomic<int64_t> Pos{0};  // its reader's position, for progress
    bool Active = false;

    std::mutex Mutex;
    std::condition_variable Finished;
    bool Done = false;  // under Mutex

    bool IsDone() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Done;
    }
    void MarkDone() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Done = true;
        }
        Finished.notify_one();
    }
    // Waits until the entry is done, waking at least every tick for tick().
    void Wait(const std::function<void()>& tick) {
        std::unique_lock<std::mutex> lock(Mutex);
        while (!Done) {
            lock.unlock();
            tick();
            lock.lock();
            Finished.wait_for(lock, std::chrono::milliseconds(50), [this] { return Done; });
        }
    }

    ~PairHelper() {
        Stop.store(true, std::memory_order_relaxed);
        if (Thread.joinable()) Thread.join();
    }
};

}  // namespace

// A helper thread decodes one entry (its own stream and reader of the
// archive, its own codec state) while this thread reads the next headers and
// decodes those entries; whenever the helper is free it takes the next
// entry. Names, questions and messages come in archive order from this
// thread, outputs are put into place in archive order, and the first failure
// in archive order is the one reported, as when the entries are taken one by
// one.
void EntryWalk::InPairs(FileStream& archive, DestinationDir* dest, bool anySelected, size_t last) {
    const bool test = dest == nullptr;
    ArchiveReader& reader = *reader_;
    const TOperationRequest& req = op_.Request;
    // The helper's entry; declared first so that it goes only after the
    // helper's thread has been joined.
    Prepared helperJob;
    PairHelper helper;

    // Progress is the position of the earlier of the two readers.
    auto progress = [&] {
        int64_t at = archive.Tell();
        if (helper.Active) at = std::min(at, helper.Pos.load(std::memory_order_relaxed));
        op_.Client.Progress(std::min(at, total_), total_);
    };
    const auto observer = archive.Observer;
    archive.Observer = [&](size_t) {
        progress();
        op_.CheckCancel();
    };
    struct Restore {
        FileStream& A;
        const std::function<void(size_t)>& O;
        ~Restore() { A.Observer = O; }
    } restore{archive, observer};

    // Entries this thread decoded while the helper's earlier one was
    // still going: they wait for it to be put into place first.
    std::deque<Prepared> waiting;
    constexpr size_t kMaxWaiting = 32;  // open outputs held at once

    // Waits for the helper's entry and puts it into place, then the
    // waiting ones; its failure comes first, since its entry comes first,
    // and none of those after a failure is put into place.
    auto finish = [&] {
        if (helper.Active) {
            helper.Wait([&] {
                op_.CheckCancel();
                progress();
            });
            helper.Thread.join();
            helper.Active = false;
            Prepared job = std::move(helperJob);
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
            Prepared job = std::move(waiting.front());
            waiting.pop_front();
            if (job.Out && !job.Out->Commit()) {
                waiting.clear();
                throw VurError("Cannot create " + job.Full);
            }
        }
    };
    auto launch = [&](Prepared& job, int64_t entryPos) -> bool {
        if (!helper.Codec) {
            const int fd = ::fcntl(archive.Fd(), F_DUPFD_CLOEXEC, 0);
            if (fd < 0) throw VurError("Cannot open " + req.ArchivePath);
            helper.Reader = std::make_unique<FileStream>(fd, archive.Name(), true, false);
            helper.Reader->Observer = [&helper](size_t) {
                helper.Pos.store(helper.Reader->Tell(), std::memory_order_relaxed);
                if (helper.Stop.load(std::memory_order_relaxed)) throw CancelledError();
            };
            ReaderOptions options;
            options.ArchiveName = BaseName(req.ArchivePath);
            helper.Codec = format_->Open(*helper.Reader, options);
        }
        helperJob = std::move(job);
        helper.Error = nullptr;
        helper.Done = false;
        helper.Pos.store(entryPos, std::memory_order_relaxed);
        FileStream* out = helperJob.Out ? &helperJob.Out->Stream() : nullptr;
        try {
            helper.Thread = std::thread([&helper, entryPos, out] {
                try {
                    // The helper's reader reads the entry's header again
                    // and decodes it.
                    helper.Codec->SeekEntry(entryPos);
                    ArchiveEntry again;
                    if (!helper.Codec->NextEntry(again)) throw VurError("Internal error");
                    helper.Codec->ReadData(out);
                } catch (...) {
                    helper.Error = std::current_exception();
                }
                helper.MarkDone();
            });
        } catch (const std::system_error&) {
            job = std::move(helperJob);  // no thread: this one decodes it
            return false;
        }
        helper.Active = true;
        return true;
    };

    ArchiveEntry h;
    for (size_t row = 0; row < last; ++row) {
        try {
            op_.CheckCancel();
            if (!reader.NextEntry(h)) break;
            if (anySelected && !req.Selected[row]) {
                reader.SkipData();
                continue;
            }
            Prepared job;
            if (test) {
                op_.Client.Status("Testing " + h.Name);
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
                        auto clash = [&](const Prepared& p) {
                            return full == p.Full || below(full, p.Full) || below(p.Full, full);
                        };
                        bool any = helper.Active && clash(helperJob);
                        for (const Prepared& p : waiting) any = any || clash(p);
                        if (any) finish();
                    }
                }
                if (!Prepare(h, *dest, job, true)) continue;
            }
            const int64_t entryPos = reader.EntryOffset();
            if (helper.Active && helper.IsDone()) finish();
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

}  // namespace vur
