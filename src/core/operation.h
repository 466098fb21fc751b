// SPDX-License-Identifier: MIT
// OperationContext: what the parts of one running operation share (request, host, result); internal to core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "core/host.h"
#include "core/worker.h"

namespace vur {

// Memory one worker of an operation may take at most: the 16 MiB block, the
// 64 MiB PPMd heap and a FENO state of about 65 MiB ("Best" holds all
// three), with room for a decoder's own buffers.
constexpr int64_t kWorkerMemory = int64_t{160} << 20;
// Finished work not yet written (entries in memory or temporary files,
// outputs not yet put into place) is held up to this many bytes; one entry
// counts at most half of it, so a large one never holds up the small ones.
constexpr int64_t kHeldBytes = int64_t{256} << 20;
// Entries held at most per worker (each holds open files).
constexpr size_t kHeldJobsPerWorker = 8;

// One running operation: the request it serves, the host it reports to and
// the result it fills. Used on the operation's own thread only.
struct OperationContext {
    const TOperationRequest& Request;
    Host& Client;
    TOperationResult& Result;

    // Raises CancelledError when the host asks to stop.
    void CheckCancel() const {
        if (Client.CancelRequested()) throw CancelledError();
    }
    // A warning the operation survives: shown and counted.
    void Warn(const std::string& text) const {
        ++Result.Warnings;
        Client.Warning(text);
    }
};

// opAddFiles / opAddFolder: writes a new archive from the request's sources.
void RunAdd(const OperationContext& op);

// opExtract / opTest / opOpenEntry: walks the archive's entries.
void RunEntryOperation(const OperationContext& op);

// opDelete: writes the archive again without the selected rows.
void RunDelete(const OperationContext& op);

}  // namespace vur
