// SPDX-License-Identifier: MIT
// RunOperation: runs one add, extract, test or open operation and turns its failure into the result.
#include "core/worker.h"

#include <algorithm>
#include <new>

#include "base/error.h"
#include "core/operation.h"

namespace vur {

size_t ItemsToProcess(const std::vector<bool>& selected, size_t rowCount) {
    for (size_t i = std::min(selected.size(), rowCount); i > 0; --i)
        if (selected[i - 1]) return i;
    return rowCount;
}

TOperationResult RunOperation(const TOperationRequest& request, Host& host) {
    TOperationResult result;
    const OperationContext op{request, host, result};
    try {
        switch (request.Operation) {
            case opAddFiles:
            case opAddFolder: RunAdd(op); break;
            case opExtract:
            case opOpenEntry:
            case opTest: RunEntryOperation(op); break;
            default: throw VurError("Internal error");
        }
        result.Ok = true;
        // A failure leaves its entry's status standing while it is reported.
        host.Status("");
    } catch (const CancelledError& e) {
        result.Cancelled = true;
        result.Error = e.what();
    } catch (const VurError& e) {
        result.Error = e.what();
    } catch (const std::bad_alloc&) {
        result.Error = "Out of memory";
    } catch (const std::exception& e) {
        result.Error = e.what();
    }
    return result;
}

}  // namespace vur
