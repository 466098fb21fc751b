// SPDX-License-Identifier: MIT
// vurc's option table (CLI11) and the checks CLI11 leaves to the program.
#include "cli/command_line.h"

#include "base/escape.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#ifndef VUR_VERSION
// The version used when the build does not define VUR_VERSION.
#define VUR_VERSION "0"
#endif

namespace vur {

namespace {

constexpr const char* kTryHelp = "Try 'vurc --help' for more information.\n";

// The method names of -m, in the order of TCompressionSettings::MethodIndex.
constexpr std::array<const char*, 5> kMethods = {"store", "feno", "bzip2", "ppmd", "best"};

// Always exits with kExitError. An empty message gives only the hint or the usage, and withUsage
// prints the full usage instead of the hint.
TParseOutcome Failure(const std::string& message, bool withUsage = false) {
    TParseOutcome o;
    o.ExitCode = kExitError;
    o.Err = message.empty() ? "" : message + "\n";
    o.Err += withUsage ? UsageText() : kTryHelp;
    return o;
}

// What one subcommand's options are bound to.
struct Bound {
    // Every subcommand binds its options to these same fields. Only one subcommand can be parsed,
    // so values from two commands never mix.
    std::string method;
    bool noFilters = false, force = false, followLinks = false, yes = false, no = false;
    bool tsv = false, json = false, help = false;
    std::string output;
    std::string password;
    std::string jobs;
    std::vector<std::string> operands;
};

}  // namespace

std::string UsageText() {
    return "usage:\n"
           "  vurc l [--tsv|--json] ARCHIVE                     list\n"
           "  vurc a [-m store|feno|bzip2|ppmd|best] [--no-filters] [-f] [-L] [-j N] ARCHIVE PATH...\n"
           "  vurc x [-o DIR] [-y|-n] [-p PASSWORD] [-j N] ARCHIVE [ENTRY...]   extract with folders\n"
           "  vurc e [-o DIR] [-y|-n] [-p PASSWORD] [-j N] ARCHIVE [ENTRY...]   extract without folders\n"
           "  vurc t [-p PASSWORD] [-j N] ARCHIVE [ENTRY...]    test\n"
           "  vurc d ARCHIVE ENTRY...                           delete entries\n"
           "  vurc --help | --version\n"
           "\n"
           "commands (long forms): l list, a add, x extract, e extract-flat, t test, d delete\n"
           "options:\n"
           "  --tsv                 tab-separated rows, control characters as backslash escapes\n"
           "  --json                one JSON object per entry and line\n"
           "  -m, --method METHOD   compression method (default best)\n"
           "      --no-filters      no Exe, Delta or Pic filter\n"
           "  -f, --force           replace an existing archive\n"
           "  -L, --follow-links    follow links that point outside the folders added\n"
           "  -o, --output DIR      destination folder (default .)\n"
           "  -y, --yes             replace existing files without asking\n"
           "  -n, --no              keep existing files without asking\n"
           "  -p, --password PW     password for encrypted entries (asked on a terminal otherwise)\n"
           "  -j, --jobs N          worker threads (0: one per processor)\n"
           "  -h, --help            this text\n"
           "      --version         the program's version\n"
           "Exit codes: 0 success, 1 files were skipped with a warning, 2 error.\n";
}

std::string VersionText() { return std::string("vurc ") + VUR_VERSION + "\n"; }

TParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
    // No arguments at all print the usage, with an error exit.
    if (args.empty()) return Failure("", true);

    CLI::App app{"vurc"};
    // Once a command is named, later words that spell a command are operands.
    app.require_subcommand(0, 1);
    // Called without arguments, set_help_flag removes CLI11's own help flag, so -h becomes a plain
    // flag answered with UsageText.
    app.set_help_flag();
    // Words the table does not know go to remaining() instead of raising an error, so the checks
    // below can word the messages.
    app.allow_extras();
    // An option given twice: the last one counts, as with most tools.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    bool help = false, version = false;
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);

    struct Command {
        const char* name;
        const char* alias;
        TCliCommand command;
        bool flat;
    };
    static constexpr Command kCommands[] = {
        {"l", "list", TCliCommand::List, false},        {"a", "add", TCliCommand::Add, false},
        {"x", "extract", TCliCommand::Extract, false},  {"e", "extract-flat", TCliCommand::Extract, true},
        {"t", "test", TCliCommand::Test, false},        {"d", "delete", TCliCommand::Delete, false},
    };
    Bound b;
    std::vector<CLI::App*> subs;
    // Each command's -p and -o, to tell an empty value from none.
    std::vector<CLI::Option*> passwordOptions(std::size(kCommands)), outputOptions(std::size(kCommands));
    for (const Command& c : kCommands) {
        CLI::App* s = app.add_subcommand(c.name);
        s->alias(c.alias);
        s->set_help_flag();
        s->allow_extras();
        s->add_flag("-h,--help", b.help);
        switch (c.command) {
            case TCliCommand::List:
                s->add_flag("--tsv", b.tsv);
                s->add_flag("--json", b.json);
                break;
            case TCliCommand::Add:
                s->add_option("-m,--method", b.method);
                s->add_flag("--no-filters", b.noFilters);
                s->add_flag("-f,--force", b.force);
                s->add_flag("-L,--follow-links", b.followLinks);
                s->add_option("-j,--jobs", b.jobs);
                s->add_flag("-y,--yes", b.yes);
                s->add_flag("-n,--no", b.no);
                break;
            case TCliCommand::Extract:
                // subs.size() is the index of the command being built, because it is pushed only
                // at the end of the loop.
                outputOptions[subs.size()] = s->add_option("-o,--output", b.output);
                s->add_flag("-y,--yes", b.yes);
                s->add_flag("-n,--no", b.no);
                // Extract also gets Test's -p and -j.
                [[fallthrough]];
            case TCliCommand::Test:
                passwordOptions[subs.size()] = s->add_option("-p,--password", b.password);
                s->add_option("-j,--jobs", b.jobs);
                break;
            case TCliCommand::Delete: break;
        }
        s->add_option("operands", b.operands);
        subs.push_back(s);
    }

    // Everything after "--" is an operand. CLI11 would hand such words back
    // to the parent once the command has its first operand, so they are kept
    // apart here.
    const auto mark = std::find(args.begin(), args.end(), "--");
    std::vector<std::string> reversed(std::make_reverse_iterator(mark), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 says "--output: 1 required TEXT missing".
        const std::string what = e.what();
        if (what.find("missing") == std::string::npos) return Failure("vurc: " + ShowText(what));
        // "--output: 1 required TEXT missing" becomes "vurc: --output needs a value".
        return Failure("vurc: " + ShowText(what.substr(0, what.find(':'))) + " needs a value");
    } catch (const CLI::ParseError& e) {
        return Failure(std::string("vurc: ") + ShowText(e.what()));
    }
    // Help is answered before any check of the operands, even when a command was named.
    if (help || b.help) {
        TParseOutcome o;
        o.Out = UsageText();
        return o;
    }
    if (version) {
        TParseOutcome o;
        o.Out = VersionText();
        return o;
    }

    // which is the index of the parsed subcommand, or subs.size() when none was named.
    size_t which = 0;
    while (which < subs.size() && !subs[which]->parsed()) ++which;
    // Words the table does not know: an unknown command before any command,
    // an unknown option after one.
    std::vector<std::string> extras = app.remaining();
    if (which < subs.size()) {
        const auto more = subs[which]->remaining();
        extras.insert(extras.end(), more.begin(), more.end());
    }
    for (const std::string& w : extras) {
        // Any word of more than one character starting with '-' counts as an unknown option, both
        // before and after a command.
        if (w.size() > 1 && w[0] == '-') return Failure("vurc: unknown option " + ShowText(w));
        if (which == subs.size()) return Failure("vurc: unknown command " + ShowText(w));
    }
    // Options without a command, such as "vurc --tsv", print the usage.
    if (which == subs.size()) return Failure("", true);
    const Command& c = kCommands[which];
    const std::string name = c.name;

    TCliArgs a;
    a.Command = c.command;
    TOperationRequest& r = a.Request;
    if (!b.jobs.empty()) {
        const char* const end = b.jobs.data() + b.jobs.size();
        // The whole value must be a number: "4x" fails because at stops before the end. A value
        // outside the range of r.Jobs fails with result_out_of_range.
        const auto [at, ec] = std::from_chars(b.jobs.data(), end, r.Jobs);
        if (ec != std::errc() || at != end) return Failure("vurc: -j needs a number of threads, not " + ShowText(b.jobs));
    }
    if (b.tsv && b.json) return Failure("vurc: --tsv and --json exclude each other");
    if (b.yes && b.no) return Failure("vurc: -y and -n exclude each other");
    // The format chosen here is JSON, then TSV, then the table; both flags together were refused
    // above.
    a.ListFormat = b.json ? TListFormat::Json : b.tsv ? TListFormat::Tsv : TListFormat::Table;

    // Words after "--" follow the parsed operands, so "vurc x -- -a.vur" takes "-a.vur" as the
    // archive.
    if (mark != args.end()) b.operands.insert(b.operands.end(), mark + 1, args.end());
    const std::vector<std::string>& ops = b.operands;
    // A missing or empty archive name prints the usage.
    if (ops.empty() || ops[0].empty()) return Failure("", true);
    r.ArchivePath = ops[0];
    switch (c.command) {
        case TCliCommand::List:
            if (ops.size() != 1) return Failure("", true);
            return {std::move(a), kExitOk, {}, {}};
        case TCliCommand::Add: {
            if (ops.size() < 2) return Failure("", true);
            r.Operation = opAddFiles;
            r.Sources.assign(ops.begin() + 1, ops.end());
            if (!b.method.empty()) {
                const auto at = std::find(kMethods.begin(), kMethods.end(), b.method);
                // The message vurc has always given; no usage after it.
                if (at == kMethods.end()) return {std::nullopt, kExitError, {}, "Unknown method " + ShowText(b.method) + "\n"};
                // The index is the method's place in kMethods: "bzip2" gives 2.
                r.Settings.MethodIndex = static_cast<int>(at - kMethods.begin());
            }
            r.Settings.UseFilters = !b.noFilters;
            r.FollowLinks = b.followLinks;
            a.Force = b.force;
            // Onto an existing archive, adding adds to it; -f replaces it.
            r.Update = !b.force;
            // Entries of the same name: -y replaces them, -n keeps them.
            a.Overwrite = b.yes ? 1 : b.no ? -1 : 0;
            break;
        }
        case TCliCommand::Extract:
        case TCliCommand::Test:
        case TCliCommand::Delete:
            r.Operation = c.command == TCliCommand::Extract ? opExtract
                          : c.command == TCliCommand::Test  ? opTest
                                                            : opDelete;
            // Deleting every entry is never what "d ARCHIVE" meant.
            if (c.command == TCliCommand::Delete && ops.size() < 2) return Failure("", true);
            r.Flat = c.flat;
            // Extract and Test go on after a failing entry; Delete does not.
            r.KeepGoing = c.command != TCliCommand::Delete;
                    // count() tells "-p ''", an empty password, from no -p at all. Without -p,
                    // Password is left unset.
                    if (passwordOptions[which] && passwordOptions[which]->count() > 0) r.Password = b.password;
            if (outputOptions[which] && outputOptions[which]->count() > 0) {
                // An -o given with an empty value is refused rather than read as the current
                // folder.
                if (b.output.empty()) return Failure("vurc: -o needs a folder");
                a.Destination = b.output;
            }
            a.Overwrite = b.yes ? 1 : b.no ? -1 : 0;
            for (size_t i = 1; i < ops.size(); ++i) {
                std::string e = ops[i];
                // Entry operands are stored with backslashes in place of slashes: "dir/a.txt"
                // becomes "dir\a.txt".
                std::replace(e.begin(), e.end(), '/', '\\');
                a.Entries.push_back(std::move(e));
            }
            break;
    }
    return {std::move(a), kExitOk, {}, {}};
}

}  // namespace vur
