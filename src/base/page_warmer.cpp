// SPDX-License-Identifier: MIT
// TPageWarmer: faults fresh pages in on a second thread, ahead of the thread that fills them.
#include "base/page_warmer.h"

#include <algorithm>
#include <chrono>
#include <cerrno>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vur {

namespace {

// Work per step: a large page, so one step is one fault on systems that
// give large pages, and Stop never waits long.
constexpr size_t kChunk = size_t{2} << 20;
constexpr size_t kPage = 4096;

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;
#endif

}  // namespace

void TPageWarmer::SetFront(int i, uint8_t* base, size_t size, bool down) {
    fronts_[i] = TFront{base, size, down, 0};
    used_[i].store(0, std::memory_order_relaxed);
}

void TPageWarmer::Start(size_t ahead) {
#if defined(__linux__)
    if (thread_.joinable() || unsupported_) return;
    ahead_ = ahead;
    stop_ = false;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        // No thread: the codec simply faults its own pages.
    }
#else
    (void)ahead;
#endif
}

void TPageWarmer::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

bool TPageWarmer::Warm(int i, size_t from, size_t to) {
#if defined(__linux__)
    const TFront& f = fronts_[i];
    uint8_t* p = f.Down ? f.Base + (f.Size - to) : f.Base + from;
    // Whole pages inside the front only.
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t b = (reinterpret_cast<uintptr_t>(p) + (to - from)) & ~(kPage - 1);
    if (b <= a) return true;
    if (madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE) != 0 && errno != EAGAIN && errno != EINTR)
        return false;
    return true;
#else
    (void)i, (void)from, (void)to;
    return false;
#endif
}

void TPageWarmer::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // The front furthest behind its target gets the next chunk.
        int best = -1;
        size_t bestLag = 0;
        for (int i = 0; i < kMaxFronts; ++i) {
            TFront& f = fronts_[i];
            if (f.Size == 0) continue;
            const size_t used = std::min(used_[i].load(std::memory_order_relaxed), f.Size);
            f.Warm = std::max(f.Warm, used);  // the codec faulted those itself
            const size_t target = std::min(f.Size, used + ahead_);
            if (target > f.Warm && target - f.Warm > bestLag) {
                bestLag = target - f.Warm;
                best = i;
            }
        }
        if (best < 0) {
            wake_.wait_for(lock, std::chrono::microseconds(500));
            continue;
        }
        TFront& f = fronts_[best];
        const size_t to = std::min(f.Size, f.Warm + kChunk);
        lock.unlock();
        const bool ok = Warm(best, f.Warm, to);
        lock.lock();
        if (!ok) {
            unsupported_ = true;
            return;
        }
        f.Warm = to;
    }
}

}  // namespace vur
