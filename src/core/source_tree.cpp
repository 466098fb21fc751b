// SPDX-License-Identifier: MIT
// The add operation's walk over folder handles, the link rules and the O_NOFOLLOW opening of the files found.
#include "core/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/error.h"
#include "base/fsutil.h"

namespace vur {

namespace {

// The real path (no links, no "." or ".."), or empty with errno set.
std::string RealPath(const std::string& path) {
    // realpath allocates the result itself when given no buffer, so the unique_ptr hands it back
    // to free; on failure realpath returns null with errno set, and the empty string carries that
    // errno to the caller.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

SourceTree::SourceTree(bool followLinks, TCallbacks callbacks) : follow_(followLinks), cb_(std::move(callbacks)) {}

// Releases the cached folder of the last Open and every root handle; descriptors opened by Walk
// are closed during the walk.
SourceTree::~SourceTree() {
    if (openFd_ >= 0) ::close(openFd_);
    for (const auto& r : roots_)
        if (r.Fd >= 0) ::close(r.Fd);
}

// Roots are shared by exact path string, so two sources in one folder get one handle and one
// index. The handle is opened without O_NOFOLLOW, and Real stays empty when it fails, which turns
// off the inside test in Entry.
size_t SourceTree::AddRoot(const std::string& folder) {
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].Path == folder) return i;
    // The folder the user named is taken as it is, through links.
    TRoot r;
    r.Path = folder;
    r.Fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (r.Fd >= 0) r.Real = RealPath(folder);
    roots_.push_back(std::move(r));
    return roots_.size() - 1;
}

// lstat tells whether the named path is itself a link, and stat reports what it points to; both
// must succeed, so a dangling link is warned about.
void SourceTree::Collect(const std::string& path) {
    struct stat st, lst;
    if (::lstat(path.c_str(), &lst) != 0 || ::stat(path.c_str(), &st) != 0) {
        const int err = errno;
        cb_.Warn(WithReason("Cannot open " + path, err));
        return;
    }
    const std::string name = BaseName(path);
    if (S_ISDIR(st.st_mode)) {
        const size_t root = AddRoot(path);
        if (roots_[root].Fd < 0) {
            const int err = errno;
            cb_.Warn(WithReason("Cannot open " + path, err));
            return;
        }
        // The root folder has no name of its own: its files are named from it.
        Walk(roots_[root].Fd, root, path, "", name == "/" ? "" : name);
        return;
    }
    // A single file is opened through its parent folder's handle by its bare name, unless it is a
    // link.
    const size_t root = AddRoot(DirName(path));
    // A link the user names is followed; its file is opened by its real path.
    const std::string target = S_ISLNK(lst.st_mode) ? RealPath(path) : std::string();
    AddFile(st, root, path, name, name, target);
}

void SourceTree::Walk(int dirFd, size_t root, const std::string& path, const std::string& rel,
                      const std::string& name) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so the listing uses
    // a duplicate and dirFd stays open for the fstatat and openat calls in Entry.
    const int listFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        const int err = errno;
        if (listFd >= 0) ::close(listFd);
        cb_.Warn(WithReason("Cannot open " + path, err));
        return;
    }
    // All names are read before any recursion, so the listing is closed before descending and only
    // one handle per level stays open.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : names)
        Entry(dirFd, root, path + "/" + n, rel.empty() ? n : rel + "/" + n, name.empty() ? n : name + "/" + n);
}

void SourceTree::Entry(int dirFd, size_t root, const std::string& path, const std::string& rel,
                       const std::string& name) {
    // The last component of rel is looked up relative to dirFd without following links, so a link
    // shows up as a link here.
    const std::string leaf = BaseName(rel);
    struct stat st;
    if (::fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        cb_.Warn(WithReason("Cannot open " + path, err));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW makes the open fail if the folder was replaced by a link after fstatat. The
        // handle is closed once its subtree is walked.
        const int fd = ::openat(dirFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            cb_.Warn(WithReason("Cannot open " + path, err));
            return;
        }
        Walk(fd, root, path, rel, name);
        ::close(fd);
        return;
    }
    if (!S_ISLNK(st.st_mode)) {
        AddFile(st, root, path, rel, name, "");
        return;
    }
    // The link is resolved by its full path, and the target is stat'ed so that its dev, ino and
    // size are recorded.
    const std::string real = RealPath(path);
    struct stat target;
    if (real.empty() || ::stat(real.c_str(), &target) != 0) {
        const int err = errno;
        cb_.Warn(WithReason("Cannot open " + path, err));
        return;
    }
    if (S_ISDIR(target.st_mode)) return;  // a link to a folder is not followed
    const std::string& inside = roots_[root].Real;
    // The trailing slash keeps "/a/bc" from counting as inside "/a/b". Example: Real "/src" and
    // real "/src/lib/x.c" give Rel "lib/x.c", opened through the root handle with no link on the
    // way.
    const std::string prefix = inside == "/" ? inside : inside + "/";
    if (!inside.empty() && real.compare(0, prefix.size(), prefix) == 0) {
        AddFile(target, root, path, real.substr(prefix.size()), name, "");
    } else if (follow_) {
        // A followed outside link keeps an empty Rel, so Open takes it by Target instead.
        AddFile(target, root, path, "", name, real);
    } else {
        cb_.Warn("Cannot open " + path + ": link to a file outside the folder being added");
    }
}

void SourceTree::AddFile(const struct stat& st, size_t root, const std::string& path, const std::string& rel,
                         const std::string& name, const std::string& target) {
    // Devices, pipes, sockets and names that cannot be stored are warned about; excluded files are
    // skipped without a warning.
    if (!S_ISREG(st.st_mode) || !cb_.Storable(name)) {
        cb_.Warn("Cannot open " + path);
        return;
    }
    if (cb_.Excluded(st)) return;
    TSourceFile f;
    f.Path = path;
    f.Name = name;
    f.Root = root;
    f.Rel = rel;
    f.Target = target;
    f.Dev = st.st_dev;
    f.Ino = st.st_ino;
    f.Size = st.st_size;
    files_.push_back(std::move(f));
}

int SourceTree::Open(const TSourceFile& file, std::string* reason) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    auto fail = [reason](int err) {
        *reason = WithReason("", err);
        return -1;
    };
    // Only the last component is protected by O_NOFOLLOW here; the dev and ino check refuses a
    // file other than the one stat'ed during the walk.
    if (!file.Target.empty()) {
        const int fd = ::open(file.Target.c_str(), kFlags);
        if (fd < 0) return fail(errno);
        struct stat st;
        if (::fstat(fd, &st) != 0 || st.st_dev != file.Dev || st.st_ino != file.Ino) {
            ::close(fd);
            *reason = ": the link's target changed while adding";
            return -1;
        }
        return fd;
    }
    const TRoot& root = roots_[file.Root];
    if (root.Fd < 0) return fail(ENOENT);
    const auto slash = file.Rel.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : file.Rel.substr(0, slash);
    int dirFd = root.Fd;
    if (!dir.empty()) {
        // The handle of the previous file's folder is reused when root and folder match, so files
        // listed folder by folder cost one openat each.
        if (openFd_ < 0 || openRoot_ != file.Root || openDir_ != dir) {
            if (openFd_ >= 0) ::close(openFd_);
            openFd_ = -1;
            int cur = root.Fd;
            size_t from = 0;
            // Example: dir "a/b" opens "a" (end 1, from 2), then "b" (end 3, from 4), and stops.
            // Each step uses O_NOFOLLOW, every intermediate handle except the root's is closed,
            // and errno is saved before close can change it.
            while (from <= dir.size()) {
                const size_t end = std::min(dir.find('/', from), dir.size());
                const std::string part = dir.substr(from, end - from);
                const int next = ::openat(cur, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                const int err = errno;
                if (cur != root.Fd) ::close(cur);
                if (next < 0) return fail(err);
                cur = next;
                from = end + 1;
            }
            openFd_ = cur;
            openRoot_ = file.Root;
            openDir_ = dir;
        }
        dirFd = openFd_;
    }
    const int fd = ::openat(dirFd, BaseName(file.Rel).c_str(), kFlags);
    if (fd < 0) return fail(errno);
    return fd;
}

}  // namespace vur
