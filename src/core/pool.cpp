// SPDX-License-Identifier: MIT
// The operation's worker pool: threads fed from one queue, results handed back in submission order.
#include "core/pool.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vur {

// Reads /proc/meminfo one line at a time: a key, a number, then the rest of the line (the "kB"
// unit). The value is multiplied by 1024 to give bytes. When the file cannot be opened, or has no
// MemAvailable line, the loop ends and -1 is returned.
int64_t AvailableMemory() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    int64_t value = 0;
    std::string unit;
    while (in >> key >> value) {
        std::getline(in, unit);
        if (key == "MemAvailable:") return value * 1024;
    }
    return -1;
}

// Worked example: requested 0 on 8 processors with 3 entries gives 3; with perWorker 1 GiB and 2
// GiB available that drops to 2. Zero entries, a zero processor count or a fit below one still
// gives 1.
unsigned WorkerCount(unsigned requested, size_t entries, int64_t perWorker, int64_t available) {
    unsigned n = requested;
    if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
    if (entries < n) n = static_cast<unsigned>(std::max<size_t>(entries, 1));
    if (available >= 0 && perWorker > 0) {
        const int64_t fit = std::max<int64_t>(available / perWorker, 1);
        if (fit < n) n = static_cast<unsigned>(fit);
    }
    return n;
}

// The worker and job counts are raised to at least 1, but the budget is not. Threads are only
// reserved here; Submit starts them as work arrives.
OrderedPool::OrderedPool(unsigned workers, int64_t byteBudget, size_t maxJobs, std::function<void()> wake)
    : maxWorkers_(std::max(workers, 1u)),
      budget_(byteBudget),
      maxJobs_(std::max<size_t>(maxJobs, 1)),
      wake_(std::move(wake)) {
    threads_.reserve(maxWorkers_);
}

OrderedPool::~OrderedPool() { Stop(); }

// A second call returns at once only after the threads have been joined. Clearing waiting_ under
// the lock makes every woken worker find nothing and return, while running jobs end by watching
// Stopping. order_ is cleared only after the join, so no Done can run afterwards.
void OrderedPool::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_ && threads_.empty()) return;
        closing_ = true;
        stopping_.store(true, std::memory_order_relaxed);
        waiting_.clear();
    }
    workAvailable_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    order_.clear();
    heldBytes_ = 0;
}

// idle_ counts this worker while it waits, so Submit can tell whether another thread is needed.
// The work runs without the lock, and its exception is kept for the job's Done on the submitting
// thread.
void OrderedPool::Loop(unsigned index) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        workAvailable_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
        --idle_;
        if (waiting_.empty()) return;
        std::shared_ptr<Job> job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            job->work(index);
        } catch (...) {
            error = std::current_exception();
        }
        job->work = nullptr;  // its captures go with the worker's part
        lock.lock();
        job->error = error;
        job->finished = true;
        jobEnded_.notify_all();
    }
}

// Worked number: with before = 1,048,000 and n = 1,000, the total crosses 1,048,576, so woken_ is
// set and the submitting thread is notified. Further steps inside the same MiB only add to the
// counter.
void OrderedPool::Advance(int64_t n) {
    constexpr int kWakeShift = 20;  // wake the submitting thread about once per MiB
    const int64_t before = advanced_.fetch_add(n, std::memory_order_relaxed);
    if ((before >> kWakeShift) != ((before + n) >> kWakeShift)) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            woken_ = true;
        }
        jobEnded_.notify_all();
    }
}

// Requires order_ to be non-empty. Wake runs with the lock released, and if it throws, the throw
// leaves with the lock unheld. After Wake the loop checks the job again before waiting, because it
// may have ended in the meantime.
void OrderedPool::WaitOldest(std::unique_lock<std::mutex>& lock) {
    while (!order_.front()->finished) {
        if (woken_) {
            woken_ = false;
            if (wake_) {
                lock.unlock();
                wake_();
                lock.lock();
            }
            continue;
        }
        jobEnded_.wait(lock);
    }
}

// heldBytes_ drops before Done runs, so the budget is freed even if Done throws. When Done throws,
// the lock is left released and failed_ stops every later hand-back.
void OrderedPool::HandBackOldest(std::unique_lock<std::mutex>& lock) {
    std::shared_ptr<Job> job = std::move(order_.front());
    order_.pop_front();
    heldBytes_ -= job->bytes;
    lock.unlock();
    try {
        job->done(job->error);
    } catch (...) {
        // The run ends here: nothing after this job is handed back.
        failed_ = true;
        throw;
    }
    lock.lock();
}

void OrderedPool::HandBackFinished() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!failed_ && !order_.empty() && order_.front()->finished) HandBackOldest(lock);
}

void OrderedPool::Drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!failed_ && !order_.empty()) {
        WaitOldest(lock);
        HandBackOldest(lock);
    }
}

// Worked example: with budget 100, 80 bytes held and a 50-byte job, Submit hands back the oldest
// jobs until at most 50 bytes are held. The !order_.empty() test lets a job larger than the whole
// budget go in once nothing is held.
void OrderedPool::Submit(Work work, int64_t bytes, Done done) {
    if (failed_) throw std::logic_error("OrderedPool used after a failed hand-back");
    std::unique_lock<std::mutex> lock(mutex_);
    while (!order_.empty() && order_.front()->finished) HandBackOldest(lock);
    while (!order_.empty() && (heldBytes_ + bytes > budget_ || order_.size() >= maxJobs_)) {
        WaitOldest(lock);
        HandBackOldest(lock);
    }
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->done = std::move(done);
    job->bytes = bytes;
    order_.push_back(job);
    waiting_.push_back(std::move(job));
    heldBytes_ += bytes;
    // A thread is started only when waiting jobs outnumber the idle workers. threads_ changes only
    // here and in Stop, both outside the lock.
    const bool another = idle_ < waiting_.size() && threads_.size() < maxWorkers_;
    lock.unlock();
    if (another) {
        try {
            // The index is the count before adding, so workers are numbered 0 to Workers()-1.
            const unsigned index = static_cast<unsigned>(threads_.size());
            threads_.emplace_back([this, index] { Loop(index); });
        } catch (const std::system_error&) {
            // Fewer threads than asked is still a pool, as long as there is one.
            if (threads_.empty()) throw;
        }
    }
    // A thread that was just started sees the job through its wait predicate, even if this
    // notification came before it waited.
    workAvailable_.notify_one();
}

}  // namespace vur
