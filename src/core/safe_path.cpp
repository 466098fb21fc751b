// SPDX-License-Identifier: MIT
// Component checks for entry names and link-safe folder walking with openat.
#include "core/safe_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/error.h"

namespace vur {

// Example: "a\./b//c.txt" gives ["a","b","c.txt"]. "a/../b" is refused even though it stays
// inside, and "./" is refused because no component is left. A NUL byte is refused because system
// calls would cut the name there.
std::optional<std::vector<std::string>> SafeComponents(const std::string& entryName) {
    if (entryName.empty()) return std::nullopt;
    if (entryName[0] == '\\' || entryName[0] == '/') return std::nullopt;
    // A drive letter ("C:x", "C:\x") makes the name absolute on the systems that wrote it.
    if (entryName.size() >= 2 && entryName[1] == ':' &&
        ((entryName[0] >= 'A' && entryName[0] <= 'Z') || (entryName[0] >= 'a' && entryName[0] <= 'z')))
        return std::nullopt;
    std::vector<std::string> parts;
    std::string cur;
    // This ends a component; it runs at each separator and once after the last character.
    auto flush = [&]() -> bool {
        if (cur == "..") return false;
        if (!cur.empty() && cur != ".") parts.push_back(cur);
        cur.clear();
        return true;
    };
    for (char c : entryName) {
        if (c == '\\' || c == '/') {
            if (!flush()) return std::nullopt;
        } else if (c == '\0') {
            return std::nullopt;
        } else {
            cur += c;
        }
    }
    if (!flush() || parts.empty()) return std::nullopt;
    // A name ending in a separator names a folder, not a file.
    const char last = entryName.back();
    // Without this check, "a/b/" would pass as the file "b" in folder "a".
    if (last == '\\' || last == '/') return std::nullopt;
    return parts;
}

// Trailing slashes are trimmed for display, so "dest//" becomes "dest" while "/" stays "/".
DestinationDir::DestinationDir(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path_(path) {
    if (!fd_.Valid()) throw VurError("Cannot open " + path);
    while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
}

DestinationDir::~DestinationDir() = default;

// A name with a single component uses the destination's own descriptor. Otherwise the parent
// opened last is reused when its components match. A failed walk leaves the cache as it was, and a
// successful walk that misses the cache closes the folder handed out before.
DestinationDir::Walk DestinationDir::OpenParent(const std::vector<std::string>& components, bool create,
                                                int* fd) const {
    const size_t depth = components.empty() ? 0 : components.size() - 1;
    if (depth == 0) {
        *fd = fd_.Get();
        return Walk::Ok;
    }
    if (cachedFd_.Valid() && cachedParent_.size() == depth &&
        std::equal(cachedParent_.begin(), cachedParent_.end(), components.begin())) {
        *fd = cachedFd_.Get();
        return Walk::Ok;
    }
    // The walk works on a duplicate so it can close each step without closing fd_.
    UniqueFd cur(::dup(fd_.Get()));
    if (!cur.Valid()) return Walk::Failed;
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        const char* name = components[i].c_str();
        UniqueFd next(::openat(cur.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // EEXIST is accepted because the folder may appear between openat and mkdirat. The reopen
        // keeps O_NOFOLLOW, so a link made in that gap is still refused.
        if (!next.Valid() && errno == ENOENT && create) {
            if (::mkdirat(cur.Get(), name, 0777) != 0 && errno != EEXIST) return Walk::Failed;
            next.Reset(::openat(cur.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (!next.Valid()) {
            // errno is saved before fstatat can change it. A symbolic link at a folder component
            // is reported as Link, apart from Missing and Failed.
            const int err = errno;
            struct stat st;
            const bool link = fstatat(cur.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            if (link) return Walk::Link;
            return err == ENOENT ? Walk::Missing : Walk::Failed;
        }
        cur = std::move(next);
    }
    cachedFd_ = std::move(cur);
    cachedParent_.assign(components.begin(), components.begin() + static_cast<long>(depth));
    *fd = cachedFd_.Get();
    return Walk::Ok;
}

// When a parent is missing, or the walk fails, the result is false. A link on the way also gives
// false, but sets *viaLink. A symbolic link at the final name counts as present because it is not
// followed.
bool DestinationDir::Exists(const std::vector<std::string>& components, bool* viaLink) const {
    *viaLink = false;
    int dir = -1;
    const Walk w = OpenParent(components, false, &dir);
    if (w == Walk::Link) *viaLink = true;
    if (w != Walk::Ok) return false;
    // A folder at the name is not a file to replace: putting the output in
    // its place fails later with the usual message.
    struct stat st;
    return fstatat(dir, components.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

// Example: ("dest", ["a","b.txt"]) gives "dest/a/b.txt", and ("/", ["a"]) gives "/a" rather than
// "//a".
std::string JoinPath(const std::string& dir, const std::vector<std::string>& components) {
    std::string out = dir == "/" ? "" : dir;
    for (const auto& c : components) out += "/" + c;
    return out;
}

}  // namespace vur
