// SPDX-License-Identifier: MIT
// The operation worker: add, extract, test and open-entry operations on one archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/host.h"

namespace vur {

enum TOperation : int32_t {
    opAddFiles = 0,
    opAddFolder = 1,
    opExtract = 2,
    opTest = 3,
    opOpenEntry = 4,
    opIdle = 5,
    opQuit = 6,
};

struct TOperationRequest {
    TOperation Operation = opIdle;
    // The archive: read by the entry operations; written by the add
    // operations (under a temporary name beside it, renamed into place when
    // complete, replacing whatever was there).
    std::string ArchivePath;
    // opAddFiles / opAddFolder: full paths. A file is added by its bare name,
    // a folder by its own name with everything below it.
    std::vector<std::string> Sources;
    TCompressionSettings Settings;
    // opExtract / opOpenEntry: the destination folder.
    std::string Destination;
    // Entry operations: one flag per listed row; none set means every entry.
    std::vector<bool> Selected;
    // opExtract: write entries without their folders.
    bool Flat = false;
};

struct TOperationResult {
    bool Ok = false;
    bool Cancelled = false;
    std::string Error;                     // the failure's text when !Ok
    int Warnings = 0;                      // warnings shown (files left out, unsafe names)
    std::vector<std::string> UnsafeNames;  // entries not written because of their names
    std::string OpenTarget;                // opOpenEntry: the first selected entry's full path, if written
};

// Runs one operation to its end or first error on the calling thread (the
// front end starts a thread for it). Never throws: failures come back in the
// result, and nothing half-written is left behind.
TOperationResult RunOperation(const TOperationRequest& request, Host& host);

// The entries to walk for a selection: every row when nothing is selected,
// otherwise up to and including the last selected row.
size_t ItemsToProcess(const std::vector<bool>& selected, size_t rowCount);

}  // namespace vur
