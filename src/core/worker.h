// SPDX-License-Identifier: MIT
// The operation worker: add, extract, test and open-entry operations on one archive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"

namespace vur {

// The operations by their fixed numbers. opIdle and opQuit are states of the
// window (no operation; the last one failed), not requests: RunOperation
// refuses them.
enum TOperation : int32_t {
    opAddFiles = 0,
    opAddFolder = 1,
    opExtract = 2,
    opTest = 3,
    opOpenEntry = 4,
    opIdle = 5,
    opQuit = 6,
    opDelete = 7,  // removes the selected entries from the archive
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
    // Add operations: add to the existing archive at ArchivePath instead of
    // replacing it (entries of the same name are replaced after AskOverwrite).
    bool Update = false;
    // Add operations: follow symbolic links whose targets lie outside the
    // folder being added (otherwise they are left out with a warning).
    bool FollowLinks = false;
    // Entry operations: the password for encrypted entries, when given up
    // front (otherwise Host::AskPassword is asked when one is needed).
    std::optional<std::string> Password;
    // Entry operations: go on with the next entry after one fails (each
    // failure is reported as a warning); the first error still makes the
    // result fail. Otherwise the operation stops at the first error.
    bool KeepGoing = false;
    // Worker threads for the operation; 0 means one per processor.
    unsigned Jobs = 0;
};

struct TOperationResult {
    bool Ok = false;
    bool Cancelled = false;
    std::string Error;                     // the failure's text when !Ok
    int Warnings = 0;                      // warnings shown (files left out, unsafe names)
    std::vector<std::string> UnsafeNames;  // entries not written because of their names
    std::string OpenTarget;                // opOpenEntry: the first selected entry's full path, if written
    int FailedEntries = 0;                 // KeepGoing: entries that failed
    int64_t FilesWritten = 0;              // opExtract: files put into place
};

// Runs one operation to its end or first error on the calling thread (the
// front end starts a thread for it). Never throws: failures come back in the
// result, and nothing half-written is left behind.
TOperationResult RunOperation(const TOperationRequest& request, Host& host);

// The entries to walk for a selection: every row when nothing is selected,
// otherwise up to and including the last selected row.
size_t ItemsToProcess(const std::vector<bool>& selected, size_t rowCount);

}  // namespace vur
