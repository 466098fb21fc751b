// SPDX-License-Identifier: MIT
// EntryWalk: extracting, testing and opening entries over an ArchiveReader; internal to core.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/stream.h"
#include "base/unique_fd.h"
#include "core/entry_output.h"
#include "core/operation.h"
#include "core/pending_output.h"
#include "core/safe_path.h"
#include "formats/reader.h"
#include "formats/registry.h"

namespace vur {

// The entry operations (extract, test, open) on one archive. Names,
// questions and messages go to the host from the operation's thread only.
class EntryWalk {
public:
    explicit EntryWalk(const OperationContext& op) : op_(op) {}

    void Run();

private:
    // An entry made ready for decoding: its full path and pending output
    // (none when testing), with its own handle on the output's folder when
    // it outlives the next folder walk.
    struct Prepared {
        std::string Full;
        UniqueFd Dir;  // before Out, which uses it until it goes
        std::unique_ptr<PendingOutput> Out;
    };

    void ReportUnsafeNames();
    void SkipEntry(const ArchiveEntry& e);
    void ExtractOne(const ArchiveEntry& e, DestinationDir& dest);
    void ExtractOther(const ArchiveEntry& e, DestinationDir& dest);
    std::optional<std::vector<std::string>> Components(const ArchiveEntry& e) const;
    std::string Shown(const ArchiveEntry& e) const;
    // showStatus: show the name now (otherwise the caller shows it when the
    // entry has been decoded).
    bool Prepare(const ArchiveEntry& e, DestinationDir& dest, Prepared& p, bool ownDir, bool showStatus = true);
    // Several workers, for formats whose entries stand alone
    // (entry_parallel.cpp).
    void InParallel(FileStream& archive, DestinationDir* dest, bool anySelected, size_t last, unsigned workers);
    void Place(Prepared& job, const ArchiveEntry& e);
    ReaderCallbacks PasswordCallbacks();
    // Run before the host is asked for a password (the parallel walk shows
    // what comes before the question first).
    std::function<void()> beforePasswordQuestion_;
    void EntryFailed(const std::string& name, const std::string& message);

    const OperationContext& op_;
    const FormatInfo* format_ = nullptr;  // the archive's format
    ArchiveReader* reader_ = nullptr;     // and its reader, owned by Run
    int64_t archiveStart_ = 0;            // where the archive begins in its file
    bool checkEachEntry_ = false;  // free space checked before each entry, not once before all
    std::unique_ptr<EntryOutput> output_;  // extraction: folders, links, attributes
    int64_t total_ = 0;
    bool extractedAny_ = false;
    bool givenPasswordTried_ = false;
    std::string firstFailure_;  // KeepGoing: the first entry failure, reported again at the end
};

}  // namespace vur
