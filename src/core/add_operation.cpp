// SPDX-License-Identifier: MIT
// Adding: the walk over the sources, the names they can be stored under, and the new archive written beside its final name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <utility>
#include <vector>

#include "base/codepage.h"
#include "base/error.h"
#include "base/fsutil.h"
#include "base/stream.h"
#include "base/unique_fd.h"
#include "core/archive_change.h"
#include "core/container.h"
#include "core/operation.h"
#include "core/pending_output.h"
#include "core/pipeline.h"
#include "core/safe_path.h"
#include "core/source_tree.h"

namespace vur {

namespace {

mode_t CurrentUmask() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

// Whether a relative path can be an entry's name: it has a form in the
// archive's code page (VUR2 only; the other formats store UTF-8), holds no
// '\' (which the archive reads as a folder) and does not read as absolute
// there (a drive letter).
bool StorableName(const std::string& rel, TWriteFormat format) {
    if (rel.find('\\') != std::string::npos || !SafeComponents(rel)) return false;
    if (format != TWriteFormat::Vur2) return true;
    const auto ansi = AnsiCodePage().FromUtf8(rel);
    return ansi && ansi->size() <= kMaxNameBytes;
}

}  // namespace

void RunAdd(const OperationContext& op) {
    const TOperationRequest& req = op.Request;
    Host& host = op.Client;
    const std::string archivePath = AbsolutePath(req.ArchivePath);
    const TWriteFormat format = WriteFormatOrError(archivePath);
    const std::string dir = DirName(archivePath);
    const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.Valid()) {
        const int err = errno;
        throw VurError(WithReason("Cannot create " + archivePath, err));
    }
    // The file at the archive's name when the operation starts is the one
    // the user chose to replace (the window's new file, vurc -f); one that
    // appears later is not replaced, and neither is anything but a file.
    PendingOutput out(host, dirFd.Get(), archivePath, BaseName(archivePath), PendingOutput::Replace::Same);
    if (!out.Ok()) throw VurError(out.Failure());
    ::fchmod(out.Stream().Fd(), 0666 & ~CurrentUmask());
    std::vector<std::pair<dev_t, ino_t>> archiveIds;
    struct stat st;
    if (::fstat(out.Stream().Fd(), &st) == 0) archiveIds.push_back({st.st_dev, st.st_ino});
    if (::stat(archivePath.c_str(), &st) == 0) archiveIds.push_back({st.st_dev, st.st_ino});
    auto isArchiveItself = [&archiveIds](const struct stat& s) {
        for (const auto& id : archiveIds)
            if (id.first == s.st_dev && id.second == s.st_ino) return true;
        return false;
    };

    SourceTree tree(req.FollowLinks, {[&op](const std::string& text) { op.Warn(text); },
                                      [format](const std::string& rel) { return StorableName(rel, format); },
                                      isArchiveItself});
    for (const auto& p : req.Sources) tree.Collect(AbsolutePath(p));
    int64_t total = 0;
    for (const auto& f : tree.Files()) total += f.Size;
    // Another format, or an archive that exists and is added to.
    const bool update = req.Update && ::access(archivePath.c_str(), F_OK) == 0;
    if (format != TWriteFormat::Vur2 || update) {
        TArchiveChange change;
        change.ArchivePath = archivePath;
        change.Format = format;
        change.FromExisting = update;
        for (const auto& src : tree.Files()) {
            std::string name = src.Name;
            for (char& c : name)
                if (c == '/') c = '\\';
            change.Files.push_back({src.Path, name, [&tree, &src](std::string* reason) { return tree.Open(src, reason); }});
        }
        CommitArchiveChange(op, std::move(change), out);
        return;
    }

    TVur2 v(out.Stream());
    TFileHeader h;
    h.Archive = &out.Stream();
    h.Type = atVur2;
    int64_t done = 0;
    for (const auto& src : tree.Files()) {
        op.CheckCancel();
        std::string name = src.Name;
        for (char& c : name)
            if (c == '/') c = '\\';
        host.Status("Adding " + name);
        std::string reason;
        UniqueFd fd(tree.Open(src, &reason));
        struct stat fst;
        if (!fd.Valid() || ::fstat(fd.Get(), &fst) != 0 || !S_ISREG(fst.st_mode)) {
            op.Warn("Cannot open " + src.Path + reason);
            continue;
        }
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
        FileStream source(fd.Release(), src.Path, true, false);
        h.Name = name;
        h.Size = fst.st_size;
        const int64_t before = done;
        source.Observer = [&](size_t) {
            host.Progress(before + std::min<int64_t>(source.Tell(), h.Size), total);
            op.CheckCancel();
        };
        WriteEntry(v, h, host.CurrentSettings(req.Settings), source);
        done += h.Size;
        host.Progress(done, total);
    }
    // Success is reported only once the archive and its name are on the disk.
    if (!out.Commit(true)) throw VurError(out.Failure());
}

}  // namespace vur
