// SPDX-License-Identifier: MIT
// OperationContext: what the parts of one running operation share (request, host, result); internal to core.
#pragma once

#include <string>

#include "base/error.h"
#include "core/host.h"
#include "core/worker.h"

namespace vur {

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

}  // namespace vur
