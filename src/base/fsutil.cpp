// SPDX-License-Identifier: MIT
// File-system helpers for Linux.
#include "base/fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/error.h"

namespace vur {

// An unset or empty TMPDIR falls back to /tmp, and one trailing slash is trimmed, so "/tmp/"
// yields "/tmp/VUR.TMP.XXXXXX".
std::string MakePrivateTempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? tmp : "/tmp";
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string templ = base + "/VUR.TMP.XXXXXX";
    // mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw VurError("Cannot create " + templ);
    return std::string(buf.data());  // mkdtemp creates it with mode 0700
}

// Failures land in ec and are ignored.
void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);  // does not follow symbolic links
}

// Only lines starting exactly with XDG_DESKTOP_DIR=" count, and only a leading $HOME is expanded.
// A value naming no existing folder is skipped, and later lines are still tried.
std::string DesktopDir() {
    const char* home = std::getenv("HOME");
    const std::string h = (home && *home) ? home : "/";
    // user-dirs.dirs holds XDG_DESKTOP_DIR="$HOME/Desktop"
    const char* cfg = std::getenv("XDG_CONFIG_HOME");
    const std::string conf = (cfg && *cfg) ? std::string(cfg) : h + "/.config";
    std::ifstream in(conf + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (line.rfind(key, 0) != 0) continue;
        std::string v = line.substr(key.size());
        if (!v.empty() && v.back() == '"') v.pop_back();
        if (v.rfind("$HOME", 0) == 0) v = h + v.substr(5);
        if (std::filesystem::is_directory(v)) return v;
    }
    if (std::filesystem::is_directory(h + "/Desktop")) return h + "/Desktop";
    return h;
}

// Trailing slashes are dropped first, so "a/b/" gives "b".
std::string BaseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// For example, "/a" gives "/" and "a/b/" gives "a".
std::string DirName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// On failure the input comes back unchanged. lexically_normal folds "." and ".." without touching
// the disk, so "/x/./y/../z" becomes "/x/z".
std::string AbsolutePath(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(path, ec);
    if (ec) return path;
    return abs.lexically_normal().string();
}

}  // namespace vur
