// SPDX-License-Identifier: MIT
// Safe extraction paths: entry names checked component by component, files made relative to an open folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace vur {

// Splits an entry name (UTF-8, '\' or '/' between folders) into the
// components of a relative path. Empty when the name could reach outside the
// destination: absolute, a drive letter, a ".." component, or nothing left.
// "." and empty components are dropped.
std::optional<std::vector<std::string>> SafeComponents(const std::string& entryName);

// An open destination folder. Every folder below it is opened with
// O_NOFOLLOW, so a symbolic link planted in the destination is never
// followed; files are written under a temporary name and renamed into place,
// which replaces a link at the final name instead of writing through it.
class DestinationDir {
public:
    // Raises VurError("Cannot open " + path) when path is not a folder.
    explicit DestinationDir(const std::string& path);
    ~DestinationDir();
    DestinationDir(const DestinationDir&) = delete;
    DestinationDir& operator=(const DestinationDir&) = delete;

    const std::string& Path() const { return path_; }

    enum class Walk { Ok, Missing, Link, Failed };
    // Opens the folders of components[0..n-1] (all but the file name);
    // creates missing ones when create is set. On Ok, *fd is an open folder
    // owned by this object, valid until the next call (consecutive entries
    // of one folder reuse it).
    Walk OpenParent(const std::vector<std::string>& components, bool create, int* fd) const;

    // True when something (file, folder, link) is at the entry's path.
    bool Exists(const std::vector<std::string>& components, bool* viaLink) const;

private:
    UniqueFd fd_;
    std::string path_;
    mutable std::vector<std::string> cachedParent_;
    mutable UniqueFd cachedFd_;
};

// The display form of a path below the destination ("dest/a/b.txt").
std::string JoinPath(const std::string& dir, const std::vector<std::string>& components);

}  // namespace vur
