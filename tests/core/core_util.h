// SPDX-License-Identifier: MIT
// Shared helpers of the core tests: a recording host, raw VUR2 entries with any name, request builders.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../test_util.h"
#include "base/crc32.h"
#include "core/host.h"
#include "core/worker.h"

namespace vur {

// What every core test file works with.
namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

namespace test {

// Records statuses and warnings, answers overwrite questions from a script
// (No when it runs out), runs onProgress on every progress report and asks
// to cancel once `cancel` is set.
class RecordingHost : public Host {
public:
    std::vector<std::string> statuses, warnings, questions;
    std::vector<bool> answers;
    std::function<void()> onProgress;
    bool cancel = false;

    void Status(const std::string& t) override { statuses.push_back(t); }
    void Warning(const std::string& t) override { warnings.push_back(t); }
    bool AskOverwrite(const std::string& q) override {
        questions.push_back(q);
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void Progress(int64_t, int64_t) override {
        if (onProgress) onProgress();
    }
    bool CancelRequested() override { return cancel; }
};

// The files (not folders) below dir, as sorted relative paths.
inline std::vector<std::string> FilesBelow(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) out.push_back(fs::relative(e.path(), dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

// v as four little-endian bytes.
inline std::string Le32(uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

// A VUR2 Store entry; the name is taken as it stands (8-bit).
inline std::string StoreEntry(const std::string& name, const std::string& data) {
    const auto size = static_cast<uint32_t>(data.size());
    return "VUR2" + std::string(1, '\0') + name + std::string(1, '\0') + Le32(size) + Le32(size) +
           Le32(Crc32Of(data.data(), data.size())) + data;
}

// One 64-byte PAK directory entry: the name padded to 56 bytes, then the
// data's offset and size.
inline std::string PakDirEntry(const std::string& name, uint32_t offset, uint32_t size) {
    return name + std::string(56 - name.size(), '\0') + Le32(offset) + Le32(size);
}

inline TOperationRequest ExtractRequest(const std::string& archive, const std::string& dest,
                                        std::vector<bool> selected = {}, bool flat = false) {
    TOperationRequest r;
    r.Operation = opExtract;
    r.ArchivePath = archive;
    r.Destination = dest;
    r.Selected = std::move(selected);
    r.Flat = flat;
    return r;
}

inline TOperationRequest AddRequest(const std::string& archive, std::vector<std::string> sources) {
    TOperationRequest r;
    r.Operation = opAddFolder;
    r.ArchivePath = archive;
    r.Sources = std::move(sources);
    r.Settings.MethodIndex = 0;
    return r;
}

}  // namespace test
}  // namespace vur
