// SPDX-License-Identifier: MIT
// The files an add operation reads: a walk through folder handles that follows links only where allowed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vur {

// One file to add, found by SourceTree.
struct TSourceFile {
    std::string Path;    // full path as the user sees it, for messages
    std::string Name;    // entry name, '/' between folders
    size_t Root = 0;     // the folder handle it is opened through
    std::string Rel;     // path below that folder ('/' between components), no links in it
    std::string Target;  // a followed link's target outside every added folder, else empty
    dev_t Dev = 0;       // the file found by the walk
    ino_t Ino = 0;
    int64_t Size = 0;
};

// Walks the sources of an add operation depth first, through folder handles
// opened with O_NOFOLLOW. A source the user names is taken as it is, link or
// not. Below a source folder:
//  - a link to a folder is not followed;
//  - a link to a file inside the source folder adds that file under the
//    link's name, opened through the folder's handle by its real path;
//  - a link to a file outside the source folder is left out with the warning
//    "Cannot open " + path + ": link to a file outside the folder being
//    added", unless followLinks is set;
//  - anything but files, folders and links is left out with "Cannot open ".
// Files are opened later, relative to the handle of their source folder with
// O_NOFOLLOW at every step, so a link put in place after the walk is never
// followed.
class SourceTree {
public:
    struct TCallbacks {
        std::function<void(const std::string& text)> Warn;
        // Whether a file's name (relative, '/' between folders) can be stored.
        std::function<bool(const std::string& name)> Storable;
        // Files that must not be added (the archive being written).
        std::function<bool(const struct stat& st)> Excluded;
    };

    SourceTree(bool followLinks, TCallbacks callbacks);
    ~SourceTree();
    SourceTree(const SourceTree&) = delete;
    SourceTree& operator=(const SourceTree&) = delete;

    // Adds the files of one source (an absolute path).
    void Collect(const std::string& path);
    const std::vector<TSourceFile>& Files() const { return files_; }

    // Opens a collected file for reading (O_NONBLOCK, so that a pipe put in
    // its place cannot block): a descriptor, or -1 with *reason set to the
    // text to put after "Cannot open " + path.
    int Open(const TSourceFile& file, std::string* reason);

private:
    void Walk(int dirFd, size_t root, const std::string& path, const std::string& rel, const std::string& name);
    void Entry(int dirFd, size_t root, const std::string& path, const std::string& rel, const std::string& name);
    void AddFile(const struct stat& st, size_t root, const std::string& path, const std::string& rel,
                 const std::string& name, const std::string& target);
    size_t AddRoot(const std::string& folder);

    bool follow_;
    TCallbacks cb_;
    std::vector<TSourceFile> files_;
    struct TRoot {
        std::string Path;
        std::string Real;  // its real path, no links, for the inside test
        int Fd = -1;
    };
    std::vector<TRoot> roots_;
    // The folder of the last file opened, kept for the next (files come
    // folder by folder).
    size_t openRoot_ = SIZE_MAX;
    std::string openDir_;
    int openFd_ = -1;
};

}  // namespace vur
