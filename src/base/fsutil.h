// SPDX-License-Identifier: MIT
// Small file-system helpers kept behind one interface (a Windows build would replace them).
#pragma once

#include <string>

namespace vur {

// Creates a folder private to the user (mode 0700) under the system
// temporary path, with a unique name starting with "VUR.TMP". Raises
// VurError when it cannot.
std::string MakePrivateTempDir();

// Deletes a folder with everything below it without following links; quiet.
void RemoveTree(const std::string& path);

// The user's desktop folder (XDG_DESKTOP_DIR / ~/Desktop, or home).
std::string DesktopDir();

// The last component of a path ("a/b/c.vur" -> "c.vur"), ignoring trailing '/'.
std::string BaseName(const std::string& path);
// Everything before the last component ("a/b/c.vur" -> "a/b"; "c" -> ".").
std::string DirName(const std::string& path);
// Absolute form of path (relative ones are taken from the current directory).
std::string AbsolutePath(const std::string& path);

}  // namespace vur
