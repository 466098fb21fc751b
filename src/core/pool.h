// SPDX-License-Identifier: MIT
// A pool of worker threads for one operation that hands finished work back in the order it was given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vur {

// Bytes of memory the system can still give without swapping (MemAvailable),
// or -1 when it cannot be told.
int64_t AvailableMemory();

// The number of workers for an operation: requested (0 = one per processor),
// no more than there are entries, and no more than available memory holds at
// perWorker bytes each (available < 0: no memory bound). Always at least one.
unsigned WorkerCount(unsigned requested, size_t entries, int64_t perWorker, int64_t available);

// Worker threads for one operation, fed and drained by one thread (the
// operation's), which alone talks to the host.
//
// Submit queues work that runs on some worker (the worker's index, 0 to
// Workers()-1, lets it use per-worker state). Every job's Done runs later on
// the submitting thread, strictly in submission order, once the job has
// ended; it receives the job's exception (null on success) and decides what
// it means. Done may throw: the exception leaves Submit or Drain, and the
// pool is then only fit to be destroyed.
//
// Work held (submitted, not yet handed back) is bounded by a byte budget and
// a count: Submit first hands back what is finished and then, while the
// budget would be exceeded, waits for the oldest job. The oldest job is never
// held back by the budget, so a job larger than the whole budget still runs,
// alone with what came before it.
//
// While the submitting thread waits, Wake (given at construction) runs on it
// whenever a worker reported progress with Advance (coalesced) and may throw
// (a cancel). Destruction (or Stop) drops the jobs not started, asks running
// ones to end (Stopping turns true; their stream observers throw
// CancelledError) and joins the threads; no Done runs after that.
class OrderedPool {
public:
    using Work = std::function<void(unsigned worker)>;
    using Done = std::function<void(std::exception_ptr error)>;

    OrderedPool(unsigned workers, int64_t byteBudget, size_t maxJobs, std::function<void()> wake);
    ~OrderedPool();
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // The most workers the pool runs; threads start as work arrives, one
    // more whenever none is idle, so there are never more than jobs given.
    unsigned Workers() const { return maxWorkers_; }
    unsigned Started() const { return static_cast<unsigned>(threads_.size()); }

    void Submit(Work work, int64_t bytes, Done done);
    // Hands back every finished job at the front, without waiting.
    void HandBackFinished();
    // Hands back every job, waiting for each in turn.
    void Drain();
    // Whether jobs are held (submitted, not handed back).
    bool Empty() const { return order_.empty(); }

    // For workers: progress of n bytes (wakes the submitting thread now and
    // then), and whether to give up the job at once.
    void Advance(int64_t n);
    bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }
    // Bytes reported with Advance so far.
    int64_t Advanced() const { return advanced_.load(std::memory_order_relaxed); }

    void Stop();

private:
    struct Job {
        Work work;
        Done done;
        int64_t bytes = 0;
        bool finished = false;
        std::exception_ptr error;
    };

    void Loop(unsigned index);
    // Waits until the oldest job has ended, running Wake on the way.
    void WaitOldest(std::unique_lock<std::mutex>& lock);
    // Pops the oldest (ended) job and runs its Done outside the lock.
    void HandBackOldest(std::unique_lock<std::mutex>& lock);

    const unsigned maxWorkers_;
    const int64_t budget_;
    const size_t maxJobs_;
    const std::function<void()> wake_;

    std::mutex mutex_;
    std::condition_variable workAvailable_;  // workers wait here
    std::condition_variable jobEnded_;       // the submitting thread waits here
    std::deque<std::shared_ptr<Job>> order_;    // held jobs, in submission order
    std::deque<std::shared_ptr<Job>> waiting_;  // jobs not started yet
    int64_t heldBytes_ = 0;
    size_t idle_ = 0;     // workers waiting for work
    bool woken_ = false;  // progress reported since the last Wake
    bool failed_ = false; // a Done threw (submitting thread only)
    bool closing_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int64_t> advanced_{0};
    std::vector<std::thread> threads_;
};

}  // namespace vur
