// SPDX-License-Identifier: MIT
// Build tool: writes the installed desktop entry and MIME package from the type table.
#include <cstdio>
#include <fstream>
#include <string>

#include "ui/file_types.h"

namespace {

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s program-path desktop-file mime-package\n", argv[0]);
        return 2;
    }
    if (!WriteFile(argv[2], vur::DesktopEntry(argv[1])) ||
        !WriteFile(argv[3], vur::MimePackageXml())) {
        std::fprintf(stderr, "cannot write the desktop files\n");
        return 1;
    }
    return 0;
}
