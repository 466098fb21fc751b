// SPDX-License-Identifier: MIT
// vurc's command line: the one option table, turned into an operation request or a message and exit code.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/worker.h"

namespace vur {

constexpr int kExitOk = 0, kExitWarning = 1, kExitError = 2;

enum class TCliCommand { List, Add, Extract, Test, Delete };
enum class TListFormat { Table, Tsv, Json };

// What a command line asks for, when it asks for an archive operation.
struct TCliArgs {
    TCliCommand Command = TCliCommand::List;
    TListFormat ListFormat = TListFormat::Table;
    // Operation, ArchivePath, Sources, Settings, Flat, FollowLinks,
    // Password, KeepGoing and Jobs as given; Selected and Destination are
    // filled by the caller (they need the archive and the file system).
    TOperationRequest Request;
    std::vector<std::string> Entries;  // entry names after the archive, with '\' between folders
    std::string Destination = ".";     // -o
    int Overwrite = 0;                 // 1 for -y, -1 for -n, 0 to ask on a terminal
    bool Force = false;                // a -f: replace an existing archive
};

// The outcome of reading a command line: either Args to run, or a text for
// standard output (help, version: exit 0) or standard error (exit 2), with
// the words quoted from the command line already passed through ShowText.
struct TParseOutcome {
    std::optional<TCliArgs> Args;
    int ExitCode = kExitOk;
    std::string Out;
    std::string Err;
};

// args are the words after the program's name. Options may come before,
// between or after the operands, joined to their value ("-oDIR",
// "-mppmd", "--method=ppmd") or separate; "--" ends the options.
TParseOutcome ParseCommandLine(const std::vector<std::string>& args);

// The text of "vurc --help".
std::string UsageText();

// The text of "vurc --version".
std::string VersionText();

}  // namespace vur
