// SPDX-License-Identifier: MIT
// vurc: list, add, extract, test and delete archive entries from the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/escape.h"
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

TListLine LineOf(const TListRow& r) {
    TListLine line{r.Name, r.Path, r.Size, r.Packed, r.Method, r.Crc, false};
    // The name column carries " *" for an encrypted entry; the full name does not.
    const std::string bare = r.FullName.substr(r.Path.size());
    if (line.Name != bare && line.Name == bare + " *") {
        line.Name = bare;
        line.Encrypted = true;
    }
    return line;
}

int CmdList(const TCliArgs& a) {
    const TArchiveListing list = ListArchive(a.Request.ArchivePath);
    TListPrinter printer(a.ListFormat, stdout);
    for (const auto& r : list.Rows) printer.Add(LineOf(r));
    printer.Finish();
    return kExitOk;
}

int CmdAdd(const TCliArgs& a, CliHost& host) {
    struct stat st;
    if (!a.Force && ::lstat(a.Request.ArchivePath.c_str(), &st) == 0) {
        PrintError(a.Request.ArchivePath + " already exists (use -f to replace it)");
        return kExitError;
    }
    return Finish(host, RunOperation(a.Request, host));
}

// Marks the rows whose full names match the given entries; false when one is missing.
bool SelectEntries(const std::string& archive, const std::vector<std::string>& entries, std::vector<bool>& selected) {
    if (entries.empty()) return true;
    const TArchiveListing list = ListArchive(archive);
    selected.assign(list.Rows.size(), false);
    bool ok = true;
    for (const std::string& e : entries) {
        bool found = false;
        for (size_t i = 0; i < list.Rows.size(); ++i) {
            if (list.Rows[i].FullName == e) {
                selected[i] = true;
                found = true;
            }
        }
        if (!found) {
            PrintError("No entry named " + e);
            ok = false;
        }
    }
    return ok;
}

int CmdEntries(TCliArgs& a, CliHost& host) {
    TOperationRequest& req = a.Request;
    if (!SelectEntries(req.ArchivePath, a.Entries, req.Selected)) return kExitError;
    if (req.Operation == opExtract) {
        std::error_code ec;
        std::filesystem::create_directories(a.Destination, ec);
        req.Destination = a.Destination;
    }
    const TOperationResult r = RunOperation(req, host);
    // Until the worker learns to delete, it refuses the operation as unknown.
    if (req.Operation == opDelete && !r.Ok && r.Error == "Internal error") {
        host.ClearLine();
        PrintError("vurc d: deleting entries is not supported yet");
        return kExitError;
    }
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
    InstallSignalCleanup();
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
