// SPDX-License-Identifier: MIT
// Folders, links, specials, modes and times of extracted entries, kept inside the destination.
#include "core/entry_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/error.h"
#include "core/pending_output.h"
#include "core/safe_path.h"

namespace vur {

namespace {

// Joins the components with '/' to make the key for files_, e.g. {"a","b"} gives "a/b".
std::string Key(const std::vector<std::string>& parts) {
    std::string k;
    for (const auto& p : parts) {
        if (!k.empty()) k += '/';
        k += p;
    }
    return k;
}

// Integer division truncates toward zero, so a negative time needs a borrow: -1 ns gives sec 0 and
// nsec -1, which becomes sec -1 and nsec 999999999.
timespec ToTimespec(int64_t ns) {
    timespec t;
    t.tv_sec = static_cast<time_t>(ns / 1000000000);
    t.tv_nsec = static_cast<long>(ns % 1000000000);
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000;
        --t.tv_sec;
    }
    return t;
}

}  // namespace

// dest_ is kept by reference, so the DestinationDir must outlive this object.
EntryOutput::EntryOutput(const DestinationDir& dest, Warn warn) : dest_(dest), warn_(std::move(warn)) {}

// parts.size() - 1 is the number of folders between the destination and the link. For parts
// {"a","b","l"}, "../../x" climbs 2 and passes, while "../../../x" fails. "a/../b" fails because
// ".." follows a step down. Empty and "." components are ignored.
bool EntryOutput::TargetInside(const std::vector<std::string>& parts, const std::string& target) {
    if (target.empty() || target[0] == '/' || parts.empty()) return false;
    // Going up is allowed only before the first step down: a step down may be
    // a link itself, and ".." after it would climb from wherever that leads.
    size_t up = 0;
    bool down = false;
    size_t start = 0;
    // The bound start <= size also examines the last component, even an empty one after a trailing
    // '/'; the loop ends at start = size + 1.
    while (start <= target.size()) {
        size_t end = target.find('/', start);
        if (end == std::string::npos) end = target.size();
        const std::string c = target.substr(start, end - start);
        if (c == "..") {
            if (down) return false;
            ++up;
        } else if (!c.empty() && c != ".") {
            if (c.find('\0') != std::string::npos) return false;
            down = true;
        }
        start = end + 1;
    }
    return up <= parts.size() - 1;
}

bool EntryOutput::MakeFolder(const std::vector<std::string>& parts, const ArchiveEntry& e) {
    // With "." as the last component, the parent walk ends at the folder itself, so every
    // component of parts is walked with creation on.
    std::vector<std::string> inside = parts;
    inside.emplace_back(".");
    int fd = -1;
    const auto walk = dest_.OpenParent(inside, true, &fd);
    if (walk == DestinationDir::Walk::Link) {
        warn_("Unsafe name skipped: " + e.Name);
        return false;
    }
    if (walk != DestinationDir::Walk::Ok) throw VurError("Cannot create " + JoinPath(dest_.Path(), parts));
    // Only recorded here; Finish sets the folder's mode and time once everything inside it is
    // written.
    folders_.push_back({parts, e});
    return true;
}

void EntryOutput::PlaceLink(const std::vector<std::string>& parts,
                            const std::function<int(int dirFd, const char* tmp)>& make) {
    const std::string full = JoinPath(dest_.Path(), parts);
    int dirFd = -1;
    const auto walk = dest_.OpenParent(parts, true, &dirFd);
    if (walk != DestinationDir::Walk::Ok) throw VurError("Cannot create " + full);
    std::string tmp;
    // Up to 100 temporary names are tried. EEXIST leads to a new name, any other error raises, and
    // 100 collisions leave tmp empty, which also raises.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tmp = TemporaryName();
        if (make(dirFd, tmp.c_str()) == 0) break;
        if (errno != EEXIST) throw VurError("Cannot create " + full);
        tmp.clear();
    }
    if (tmp.empty()) throw VurError("Cannot create " + full);
    // The rename replaces any existing name in one step. On failure the temporary name is removed
    // before raising.
    if (::renameat(dirFd, tmp.c_str(), dirFd, parts.back().c_str()) != 0) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        throw VurError("Cannot create " + full);
    }
    // Renaming a link over another name of the same file does nothing.
    ::unlinkat(dirFd, tmp.c_str(), 0);
}

bool EntryOutput::MakeSymlink(const std::vector<std::string>& parts, const ArchiveEntry& e) {
    if (!TargetInside(parts, e.LinkTarget)) {
        warn_("Link pointing outside the destination skipped: " + e.Name);
        return false;
    }
    int dirFd = -1;
    // PlaceLink raises on any walk that is not Ok; this check turns a walk through a link into a
    // warning instead.
    if (dest_.OpenParent(parts, true, &dirFd) == DestinationDir::Walk::Link) {
        warn_("Unsafe name skipped: " + e.Name);
        return false;
    }
    PlaceLink(parts, [&](int dir, const char* tmp) { return ::symlinkat(e.LinkTarget.c_str(), dir, tmp); });
    // The time is set on the link itself (AT_SYMLINK_NOFOLLOW): the access time becomes now and
    // the modification time comes from the entry.
    if (e.MTime) {
        int fd = -1;
        if (dest_.OpenParent(parts, false, &fd) == DestinationDir::Walk::Ok) {
            const timespec times[2] = {{0, UTIME_NOW}, ToTimespec(*e.MTime)};
            ::utimensat(fd, parts.back().c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
    }
    return true;
}

// True when parts names, without passing a link, the file written as id;
// *dirFd is then a handle of its own on the file's folder.
bool EntryOutput::Reaches(const std::vector<std::string>& parts, const Identity& id, UniqueFd* dirFd) const {
    // The walk does not create folders. Matching device and inode means a file replaced or swapped
    // since it was written is not linked to.
    int fd = -1;
    if (dest_.OpenParent(parts, false, &fd) != DestinationDir::Walk::Ok) return false;
    struct stat st;
    if (fstatat(fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_dev != id.Dev || st.st_ino != id.Ino)
        return false;
    dirFd->Reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    return dirFd->Valid();
}

bool EntryOutput::MakeHardlink(const std::vector<std::string>& parts, const ArchiveEntry& e) {
    // Only a target that has a safe name and is recorded in files_ (placed by this extraction) can
    // be linked. The link is made from the handle Reaches returned, without following links (flags
    // 0).
    const auto target = SafeComponents(e.LinkTarget);
    const auto it = target ? files_.find(Key(*target)) : files_.end();
    UniqueFd targetDir;
    if (it == files_.end() || !Reaches(*target, it->second, &targetDir)) {
        warn_("Hard link to a file not extracted skipped: " + e.Name);
        return false;
    }
    int dirFd = -1;
    if (dest_.OpenParent(parts, true, &dirFd) == DestinationDir::Walk::Link) {
        warn_("Unsafe name skipped: " + e.Name);
        return false;
    }
    const std::string name = target->back();
    PlaceLink(parts, [&](int dir, const char* tmp) { return ::linkat(targetDir.Get(), name.c_str(), dir, tmp, 0); });
    // The new name records the same identity, so later hard links may name it too.
    files_[Key(parts)] = it->second;
    return true;
}

void EntryOutput::SkipSpecial(const ArchiveEntry& e) { warn_("Device, FIFO or socket skipped: " + e.Name); }

void EntryOutput::ApplyAttributes(int fd, const ArchiveEntry& e) {
    if (e.Mode) ::fchmod(fd, *e.Mode & 0777);
    if (e.MTime) {
        // The access time becomes now and the modification time comes from the entry.
        const timespec times[2] = {{0, UTIME_NOW}, ToTimespec(*e.MTime)};
        ::futimens(fd, times);
    }
}

void EntryOutput::FilePlaced(const std::vector<std::string>& parts, const ArchiveEntry& e) {
    int fd = -1;
    struct stat st;
    // When the file cannot be found again, it is not recorded, and later hard links to it are
    // skipped with a warning.
    if (dest_.OpenParent(parts, false, &fd) != DestinationDir::Walk::Ok ||
        fstatat(fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    const Identity id{st.st_dev, st.st_ino};
    files_[Key(parts)] = id;
    if (e.LinkTarget.empty()) return;
    // The other name, and every name linked to it so far, gets this file's
    // data: each is linked to this file, replacing the empty one written for
    // it earlier in this extraction.
    const auto other = SafeComponents(e.LinkTarget);
    if (!other) return;
    const auto it = files_.find(Key(*other));
    if (it == files_.end()) return;
    // old is the identity of the file written earlier for the other name. For example, with
    // e.LinkTarget "a", where b was hard-linked to a (both identity X) and this file is c
    // (identity Y), both a and b are relinked to Y.
    const Identity old = it->second;
    UniqueFd thisDir;
    if (!Reaches(parts, id, &thisDir)) return;
    const std::string name = parts.back();
    const std::string self = Key(parts);
    for (auto& [key, ident] : files_) {
        if (key == self || ident.Dev != old.Dev || ident.Ino != old.Ino) continue;
        std::vector<std::string> at;
        // Splits the key back into components at each '/'.
        for (size_t start = 0;;) {
            const size_t slash = key.find('/', start);
            at.push_back(key.substr(start, slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        UniqueFd atDir;
        // A name no longer holding the old file is left alone.
        if (!Reaches(at, old, &atDir)) continue;
        PlaceLink(at, [&](int dir, const char* tmp) { return ::linkat(thisDir.Get(), name.c_str(), dir, tmp, 0); });
        // Updated so that the map matches the file now at that name.
        ident = id;
    }
}

void EntryOutput::Finish() {
    // Deepest first, so setting a folder's time is the last change inside its parent.
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const Folder& a, const Folder& b) { return a.Parts.size() > b.Parts.size(); });
    for (const auto& f : folders_) {
        // Folders with neither mode nor time need nothing here.
        if (!f.Entry.Mode && !f.Entry.MTime) continue;
        int parent = -1;
        if (dest_.OpenParent(f.Parts, false, &parent) != DestinationDir::Walk::Ok) continue;
        // O_NOFOLLOW refuses a folder whose name has been replaced by a link.
        UniqueFd dir(::openat(parent, f.Parts.back().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!dir.Valid()) continue;
        if (f.Entry.MTime) {
            const timespec times[2] = {{0, UTIME_NOW}, ToTimespec(*f.Entry.MTime)};
            ::futimens(dir.Get(), times);
        }
        if (f.Entry.Mode) ::fchmod(dir.Get(), *f.Entry.Mode & 0777);
    }
    // Cleared so that a second call changes nothing.
    folders_.clear();
}

}  // namespace vur
