// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as an archive file; detect, list, then test every entry.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/error.h"
#include "base/stream.h"
#include "core/archive.h"
#include "core/worker.h"

namespace {

class QuietHost : public vur::Host {
public:
    void Status(const std::string&) override {}
    void Warning(const std::string&) override {}
    bool AskOverwrite(const std::string&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the file name, since the name decides some types.
    static const char* const kNames[] = {"a.vur", "a.zip", "a.drav", "a.feno", "a.pak", "a.exe"};
    const std::string path = std::string("/tmp/vur-fuzz-archive-") + std::to_string(::getpid()) + "-" +
                             kNames[size > 0 ? data[0] % 6 : 0];
    if (size > 0) {
        ++data;
        --size;
    }
    {
        vur::FileStream* raw = vur::FileStream::Open(path, vur::OpenMode::Create).release();
        raw->Write(data, size);
        raw->Close();
        delete raw;
    }
    try {
        vur::ListArchive(path);
    } catch (const vur::VurError&) {
    }
    vur::TOperationRequest req;
    req.Operation = vur::opTest;
    req.ArchivePath = path;
    QuietHost host;
    vur::RunOperation(req, host);
    ::unlink(path.c_str());
    return 0;
}
