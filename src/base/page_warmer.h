// SPDX-License-Identifier: MIT
// TPageWarmer: faults fresh pages in on a second thread, ahead of the thread that fills them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vur {

// A codec that fills a large block of fresh memory pays the kernel for
// clearing every new page on its own thread. The warmer asks for those pages
// on another thread, a little ahead of where the codec is, so the clearing
// runs alongside the coding. It never reads or writes the memory itself
// (the pages are populated by the kernel, their contents untouched), so it
// cannot disturb the codec; on systems without that facility it does nothing.
//
// A block has up to four fronts, each a region filled from one end: the
// codec publishes how far it has got on each (cheap relaxed stores), the
// warmer keeps every front a fixed distance ahead. Pages once warmed stay
// warm across Start/Stop.
class TPageWarmer {
public:
    static constexpr int kMaxFronts = 4;

    TPageWarmer() = default;
    ~TPageWarmer() { Stop(); }
    TPageWarmer(const TPageWarmer&) = delete;
    TPageWarmer& operator=(const TPageWarmer&) = delete;

    // Declares front i: size bytes from base, filled upward or (down) from
    // base + size toward base. Resets what is known to be warm for it.
    void SetFront(int i, uint8_t* base, size_t size, bool down);

    // Runs the warmer thread until Stop, keeping each front ahead bytes past
    // its published use. Does nothing when already running.
    void Start(size_t ahead);
    // Ends the thread (after at most one chunk of work).
    void Stop();

    // The codec has used this many bytes of front i.
    void Publish(int i, size_t used) { used_[i].store(used, std::memory_order_relaxed); }

private:
    void Run();
    // Populates [from, to) bytes of front i; false when the system cannot.
    bool Warm(int i, size_t from, size_t to);

    struct TFront {
        uint8_t* Base = nullptr;
        size_t Size = 0;
        bool Down = false;
        size_t Warm = 0;  // bytes known to be faulted in
    };
    TFront fronts_[kMaxFronts];
    std::atomic<size_t> used_[kMaxFronts] = {};
    size_t ahead_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool unsupported_ = false;
};

}  // namespace vur
