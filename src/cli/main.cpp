// SPDX-License-Identifier: MIT
// vurc: list, add, extract, test and delete archive entries from the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/escape.h"
#include "base/pending_files.h"
#include "cli/cli_host.h"
#include "cli/command_line.h"
#include "cli/listing.h"
#include "core/archive.h"
#include "core/worker.h"

using namespace vur;

namespace {

void PrintError(const std::string& text) { std::fprintf(stderr, "%s\n", ShowText(text).c_str()); }

int Finish(CliHost& host, const TOperationResult& r) {
    host.ClearLine();
    if (!r.Ok) {
        PrintError(r.Error);
        return kExitError;
    }
    return r.Warnings + host.OwnWarnings() > 0 ? kExitWarning : kExitOk;
}

TListLine LineOf(const ArchiveEntry& e) {
    TListLine line;
    SplitEntryName(e.Name, line.Name, line.Path);
    line.Size = e.Size;
    line.Packed = e.PackedSize;
    line.Method = e.Method;
    line.Crc = CrcColumn(e);
    line.Encrypted = e.Encrypted;
    return line;
}

// Rows are printed as they are read: nothing grows with the entry count.
int CmdList(const TCliArgs& a) {
    TListPrinter printer(a.ListFormat, stdout);
    ForEachEntry(a.Request.ArchivePath, [&](const ArchiveEntry& e) { printer.Add(LineOf(e)); });
    printer.Finish();
    return kExitOk;
}

// Onto an existing archive, adding adds to it (Update); -f replaces it.
int CmdAdd(const TCliArgs& a, CliHost& host) {
    return Finish(host, RunOperation(a.Request, host));
}

// Marks the rows whose full names match the given entries; false when one
// is missing. One pass over the archive, holding one bit per row.
bool SelectEntries(const std::string& archive, const std::vector<std::string>& entries, std::vector<bool>& selected) {
    if (entries.empty()) return true;
    std::unordered_map<std::string, bool> found;  // name -> seen
    for (const std::string& e : entries) found.emplace(e, false);
    selected.clear();
    ForEachEntry(archive, [&](const ArchiveEntry& e) {
        const auto it = found.find(e.Name);
        selected.push_back(it != found.end());
        if (it != found.end()) it->second = true;
    });
    bool ok = true;
    for (const std::string& e : entries) {
        if (!found[e]) {
            PrintError("No entry named " + e);
            ok = false;
            found[e] = true;  // a name given twice is reported once
        }
    }
    return ok;
}

int CmdEntries(TCliArgs& a, CliHost& host) {
    TOperationRequest& req = a.Request;
    if (!SelectEntries(req.ArchivePath, a.Entries, req.Selected)) return kExitError;
    // The operation makes the destination, after its checks: a refused
    // extraction leaves no empty folders behind.
    if (req.Operation == opExtract) req.Destination = a.Destination;
    const TOperationResult r = RunOperation(req, host);
    if (r.Ok && req.Operation == opTest) std::printf("No errors found during test operation\n");
    return Finish(host, r);
}

}  // namespace

int main(int argc, char** argv) {
    TParseOutcome parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Args) {
        std::fputs(parsed.Out.c_str(), stdout);
        std::fputs(parsed.Err.c_str(), stderr);
        return parsed.ExitCode;
    }
    TCliArgs& a = *parsed.Args;
    // Any signal that ends the process first removes the file being written.
    InstallPendingCleanup();
    CliHost host(a.Overwrite, ::isatty(2) != 0);
    try {
        switch (a.Command) {
            case TCliCommand::List: return CmdList(a);
            case TCliCommand::Add: return CmdAdd(a, host);
            case TCliCommand::Extract:
            case TCliCommand::Test:
            case TCliCommand::Delete: return CmdEntries(a, host);
        }
    } catch (const std::exception& e) {
        host.ClearLine();
        PrintError(e.what());
    }
    return kExitError;
}
