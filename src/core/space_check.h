// SPDX-License-Identifier: MIT
// The room an extraction needs, checked against the destination's free space before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vur {

// The sum of the recorded sizes of the entries an extraction takes: the
// selected rows (file entries, in order), or every file when none is
// selected. Saturates instead of
// overflowing. Raises the listing's errors.
int64_t NeededSpace(const std::string& archivePath, const std::vector<bool>& selected);

// Free bytes for this user at a folder (or, when it does not exist yet, at
// its nearest existing parent); -1 when unknown.
using FreeSpaceProbe = std::function<int64_t(const std::string& folder)>;
// Replaces how free space is found (tests); an empty function restores
// the file system's own figure (statvfs).
void SetFreeSpaceProbe(FreeSpaceProbe probe);

// Raises VurError "Not enough free space in " + folder + ": N bytes needed,
// M free" when need is more than the folder's free space. Decoders never
// write more than an entry's recorded size, so passing this check means the
// extraction cannot fill the disk by itself.
void CheckFreeSpace(const std::string& folder, int64_t need);

}  // namespace vur
