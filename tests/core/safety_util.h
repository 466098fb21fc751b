// SPDX-License-Identifier: MIT
// Helpers for the safety tests: a recording host and raw VUR2 entries with any name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/crc32.h"
#include "core/host.h"
#include "core/worker.h"

namespace vur::test {

// Records warnings, answers overwrite questions from a script (No when it
// runs out) and runs onProgress on every progress report.
class RecordingHost : public Host {
public:
    std::vector<std::string> warnings, questions;
    std::vector<bool> answers;
    std::function<void()> onProgress;

    void Status(const std::string&) override {}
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
};

// A VUR2 Store entry; the name is taken as it stands (8-bit).
inline std::string StoreEntry(const std::string& name, const std::string& data) {
    std::string s = "VUR2";
    s += '\0';
    s += name;
    s += '\0';
    auto le = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    };
    le(static_cast<uint32_t>(data.size()));
    le(static_cast<uint32_t>(data.size()));
    le(Crc32Of(data.data(), data.size()));
    return s + data;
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

}  // namespace vur::test
