// SPDX-License-Identifier: MIT
// What extraction makes of entries besides file data: folders, links, specials, modes, times.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "formats/reader.h"

namespace vur {

class DestinationDir;

// One extraction's bookkeeping for what archives from Unix systems hold.
// Every rule keeps the output inside the destination:
//  - folders are created; their modes and times are set by Finish, after
//    everything inside them is written;
//  - a symbolic link is created only when its target, read from the link's
//    own folder, stays inside the destination (no absolute target, ".." only
//    at its start and never above the destination);
//  - a hard link is made only to a file this extraction wrote, found again at
//    its name with the same identity;
//  - devices, FIFOs and sockets are never created;
//  - modes keep only the permission bits 0777.
// Links and files are created under a temporary name and renamed into place,
// so a name is replaced only by a whole new one. Whatever is left out is
// reported through warn with the entry's name. The caller has checked the
// name (SafeComponents) and asked before replacing an existing one.
class EntryOutput {
public:
    using Warn = std::function<void(const std::string&)>;
    EntryOutput(const DestinationDir& dest, Warn warn);

    // parts: the entry's checked path below the destination. Each returns
    // false when the entry was left out (warned); raises VurError
    // ("Cannot create " + path) when the file system refuses.
    bool MakeFolder(const std::vector<std::string>& parts, const ArchiveEntry& e);
    bool MakeSymlink(const std::vector<std::string>& parts, const ArchiveEntry& e);
    bool MakeHardlink(const std::vector<std::string>& parts, const ArchiveEntry& e);
    void SkipSpecial(const ArchiveEntry& e);

    // A regular file's output, open as fd and whole: sets its mode and time.
    // Call after the last write and before it is put into place.
    static void ApplyAttributes(int fd, const ArchiveEntry& e);
    // The file at parts has been put into place: later hard links may name
    // it. When e names another file it shares its data with (cpio writes the
    // data with the last of the names), that name is linked to this file.
    void FilePlaced(const std::vector<std::string>& parts, const ArchiveEntry& e);

    // Sets the folders' modes and times, deepest first.
    void Finish();

    // Whether a link at parts to target stays inside the destination.
    static bool TargetInside(const std::vector<std::string>& parts, const std::string& target);

private:
    struct Identity {
        dev_t Dev;
        ino_t Ino;
    };
    // Links name under a temporary name in the folder of parts and renames it
    // into place; make creates the temporary name.
    void PlaceLink(const std::vector<std::string>& parts, const std::function<int(int dirFd, const char* tmp)>& make);
    bool Reaches(const std::vector<std::string>& parts, const Identity& id, UniqueFd* dirFd) const;

    const DestinationDir& dest_;
    Warn warn_;
    std::map<std::string, Identity> files_;  // files written, by path below the destination
    struct Folder {
        std::vector<std::string> Parts;
        ArchiveEntry Entry;
    };
    std::vector<Folder> folders_;
};

}  // namespace vur
