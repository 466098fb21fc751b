// SPDX-License-Identifier: MIT
// UniqueFd: the one owner of a POSIX file descriptor, move-only, closed when it goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace vur {

// Owns one descriptor (or none, -1). Moving hands the descriptor over; the
// destructor closes it and ignores close's result, so a writer that must know
// whether its last data reached the file calls Close().
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and takes fd.
    void Reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0 && old != fd) ::close(old);
    }
    // Closes now; close's result (0, or -1 with errno), 0 when nothing was held.
    int Close() noexcept {
        const int fd = Release();
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int fd_ = -1;
};

}  // namespace vur
