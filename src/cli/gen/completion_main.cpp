// SPDX-License-Identifier: MIT
// Build tool: writes vurc's bash completion with the archive extensions of the format table.
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "formats/registry.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " template output\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    // Every extension a format is known by, and "exe" for the formats that
    // may sit behind a program stub (self-extracting files).
    std::set<std::string> extensions;
    for (const vur::FormatInfo& f : vur::Formats()) {
        for (const std::string& e : f.Extensions) extensions.insert(e.substr(1));
        if (f.BehindStub) extensions.insert("exe");
    }
    std::string pattern;
    for (const std::string& e : extensions) pattern += (pattern.empty() ? "" : "|") + e;

    std::string s = text.str();
    const std::string key = "@ARCHIVE_EXTENSIONS@";
    const size_t at = s.find(key);
    if (at == std::string::npos) {
        std::cerr << argv[1] << " has no " << key << "\n";
        return 1;
    }
    s.replace(at, key.size(), pattern);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << s;
    return out ? 0 : 1;
}
