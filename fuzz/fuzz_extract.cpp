// SPDX-License-Identifier: MIT
// Fuzz target: extracts any bytes as an archive into a folder that stands beside a
// sentinel file and a planted link; aborts if anything changes outside the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/stream.h"
#include "core/worker.h"

namespace fs = std::filesystem;

namespace {

class YesHost : public vur::Host {
public:
    void Status(const std::string&) override {}
    void Warning(const std::string&) override {}
    bool AskOverwrite(const std::string&) override { return true; }
};

size_t CountBelow(const fs::path& p) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path root = fs::temp_directory_path() / ("vur-fuzz-extract-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root / "dest");
    fs::create_directories(root / "outside");
    { std::ofstream(root / "sentinel") << "sentinel"; }
    // Links planted in the destination, pointing outside: never to be written through.
    fs::create_directory_symlink(root / "outside", root / "dest" / "a", ec);
    fs::create_symlink(root / "sentinel", root / "dest" / "b", ec);
    const std::string path = (root / "in.vur").string();
    {
        auto s = vur::FileStream::Open(path, vur::OpenMode::Create);
        s->Write(data, size);
        s->Close();
    }
    vur::TOperationRequest req;
    req.Operation = vur::opExtract;
    req.ArchivePath = path;
    req.Destination = (root / "dest").string();
    YesHost host;
    vur::RunOperation(req, host);
    std::ifstream in(root / "sentinel");
    std::string s;
    std::getline(in, s);
    if (s != "sentinel" || CountBelow(root / "outside") != 0 || CountBelow(root) != 4 + CountBelow(root / "dest")) {
        std::fprintf(stderr, "extraction wrote outside its destination\n");
        std::abort();
    }
    fs::remove_all(root, ec);
    return 0;
}
