// SPDX-License-Identifier: MIT
// Free-space check before extraction: recorded sizes against statvfs.
#include "core/space_check.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>

#include "base/error.h"
#include "base/fsutil.h"
#include "base/stream.h"
#include "core/archive.h"
#include "formats/registry.h"

namespace vur {

namespace {

std::mutex g_probeLock;
FreeSpaceProbe g_probe;

int64_t SystemFreeSpace(const std::string& folder) {
    std::string at = folder;
    for (;;) {
        struct statvfs st;
        if (::statvfs(at.c_str(), &st) == 0) {
            const unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
            return bytes > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())
                       ? std::numeric_limits<int64_t>::max()
                       : static_cast<int64_t>(bytes);
        }
        if (errno != ENOENT) return -1;
        const std::string parent = DirName(at);
        if (parent == at) return -1;
        at = parent;
    }
}

}  // namespace

int64_t NeededSpace(const std::string& archivePath, const std::vector<bool>& selected) {
    size_t last = 0;  // rows after the last selected one are not read; 0: no selection
    for (size_t i = 0; i < selected.size(); ++i)
        if (selected[i]) last = i + 1;
    auto stream = FileStream::Open(archivePath, OpenMode::Read);
    if (!stream) {
        const int err = errno;
        throw VurError(WithReason("Cannot open " + archivePath, err));
    }
    OpenedArchive archive = OpenArchive(archivePath, *stream, ReaderCallbacks(), true);
    int64_t need = 0;
    // A damaged header ends the extraction at the same entry, so the
    // entries before it are all it can write.
    try {
        ArchiveEntry e;
        // Rows are the file entries, as the list shows them; folders and
        // links take no room worth counting.
        for (size_t row = 0; (last == 0 || row < last) && archive.Reader->NextEntry(e);) {
            if (e.Kind == EntryKind::File && (last == 0 || selected[row++])) {
                const int64_t size = std::max<int64_t>(e.Size, 0);
                if (__builtin_add_overflow(need, size, &need)) return std::numeric_limits<int64_t>::max();
            }
            archive.Reader->SkipData();
        }
    } catch (const VurError&) {
    }
    return need;
}

void SetFreeSpaceProbe(FreeSpaceProbe probe) {
    const std::lock_guard<std::mutex> guard(g_probeLock);
    g_probe = std::move(probe);
}

void CheckFreeSpace(const std::string& folder, int64_t need) {
    int64_t free;
    {
        const std::lock_guard<std::mutex> guard(g_probeLock);
        free = g_probe ? g_probe(folder) : SystemFreeSpace(folder);
    }
    if (free < 0 || need <= free) return;
    throw VurError("Not enough free space in " + folder + ": " + FormatGrouped(need) + " bytes needed, " +
                   FormatGrouped(free) + " free");
}

}  // namespace vur
