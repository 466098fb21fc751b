// SPDX-License-Identifier: MIT
// vurc's command line: argument lists and what they become (a request, or a text and an exit code).
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vur {
namespace {

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The parsed request in one line, with only the fields that differ from
// their defaults, so that each table row states exactly what it sets.
std::string Describe(const TCliArgs& a) {
    static const char* const kCommands[] = {"l", "a", "x", "t", "d"};
    const TOperationRequest& r = a.Request;
    std::string s = kCommands[static_cast<int>(a.Command)];
    s += " archive=" + r.ArchivePath;
    if (a.ListFormat == TListFormat::Tsv) s += " tsv";
    if (a.ListFormat == TListFormat::Json) s += " json";
    for (const auto& src : r.Sources) s += " src=" + src;
    for (const auto& e : a.Entries) s += " entry=" + e;
    if (r.Operation == opExtract && !r.Flat) s += " op=extract";
    if (r.Flat) s += " flat";
    if (r.Settings.MethodIndex != 4) s += " method=" + std::to_string(r.Settings.MethodIndex);
    if (!r.Settings.UseFilters) s += " no-filters";
    if (a.Force) s += " force";
    if (r.FollowLinks) s += " follow";
    if (r.Jobs != 0) s += " jobs=" + std::to_string(r.Jobs);
    if (r.Password) s += " password=" + *r.Password;
    if (r.KeepGoing) s += " keep-going";
    if (a.Destination != ".") s += " dest=" + a.Destination;
    if (a.Overwrite != 0) s += a.Overwrite > 0 ? " yes" : " no";
    return s;
}

struct Case {
    const char* args;
    int code;             // -1: runs
    const char* outcome;  // runs: Describe(); otherwise a text the message holds
};

// The first word of every message vurc writes about its own command line.
constexpr const char* kUsage = "usage:\n  vurc l";

const Case kCases[] = {
    // Listing.
    {"l a.vur", -1, "l archive=a.vur"},
    {"list a.vur", -1, "l archive=a.vur"},
    {"l --tsv a.vur", -1, "l archive=a.vur tsv"},
    {"l a.vur --json", -1, "l archive=a.vur json"},
    {"l --tsv --json a.vur", 2, "vurc: --tsv and --json exclude each other"},
    {"l", 2, kUsage},
    {"l a.vur b.vur", 2, kUsage},
    {"l -q a.vur", 2, "vurc: unknown option -q\nTry 'vurc --help' for more information.\n"},
    // Adding: every option joined or separate, before or after the operands.
    {"a out.vur f1 f2", -1, "a archive=out.vur src=f1 src=f2"},
    {"add -m ppmd out.vur f", -1, "a archive=out.vur src=f method=3"},
    {"a -mppmd out.vur f", -1, "a archive=out.vur src=f method=3"},
    {"a --method=store out.vur f", -1, "a archive=out.vur src=f method=0"},
    {"a --method feno out.vur f", -1, "a archive=out.vur src=f method=1"},
    {"a out.vur f -m bzip2 --no-filters -f", -1, "a archive=out.vur src=f method=2 no-filters force"},
    {"a -L -j 3 out.vur dir", -1, "a archive=out.vur src=dir follow jobs=3"},
    {"a --follow-links --jobs=2 --force out.vur dir", -1, "a archive=out.vur src=dir force follow jobs=2"},
    {"a -j4 out.vur dir", -1, "a archive=out.vur src=dir jobs=4"},
    {"a -m best out.vur x l", -1, "a archive=out.vur src=x src=l"},
    {"a out.vur -- -f -m", -1, "a archive=out.vur src=-f src=-m"},
    {"a -m zstd out.vur f", 2, "Unknown method zstd\n"},
    {"a out.vur", 2, kUsage},
    {"a -j many out.vur f", 2, "vurc: -j needs a number of threads, not many\n"},
    {"a --jobs=-3 out.vur f", 2, "vurc: -j needs a number of threads, not -3\n"},
    {"a -j 99999999999 out.vur f", 2, "vurc: -j needs a number of threads, not 99999999999\n"},
    {"a -m", 2, "vurc: --method needs a value\n"},
    {"a -o d out.vur f", 2, "vurc: unknown option -o"},
    {"a --bogus out.vur f", 2, "vurc: unknown option --bogus"},
    // Extracting and testing: KeepGoing on, '/' becomes '\'.
    {"x a.vur", -1, "x archive=a.vur op=extract keep-going"},
    {"extract -o out a.vur d/e.txt f\\g", -1,
     "x archive=a.vur entry=d\\e.txt entry=f\\g op=extract keep-going dest=out"},
    {"x -oout -y a.vur", -1, "x archive=a.vur op=extract keep-going dest=out yes"},
    {"x a.vur --output=out -n", -1, "x archive=a.vur op=extract keep-going dest=out no"},
    {"x -p secret -j 2 a.zip", -1, "x archive=a.zip op=extract jobs=2 password=secret keep-going"},
    {"x -psecret a.zip", -1, "x archive=a.zip op=extract password=secret keep-going"},
    {"e -o out a.vur", -1, "x archive=a.vur flat keep-going dest=out"},
    {"extract-flat a.vur --yes", -1, "x archive=a.vur flat keep-going yes"},
    {"x -o a -o b -p 1 --password=2 z.vur", -1, "x archive=z.vur op=extract password=2 keep-going dest=b"},
    {"x -y -n a.vur", 2, "vurc: -y and -n exclude each other"},
    {"x -yn a.vur", 2, "vurc: -y and -n exclude each other"},
    {"x -o", 2, "vurc: --output needs a value\n"},
    {"t a.zip -p", 2, "vurc: --password needs a value\n"},
    {"x", 2, kUsage},
    {"t a.vur one", -1, "t archive=a.vur entry=one keep-going"},
    {"test --password pw a.zip", -1, "t archive=a.zip password=pw keep-going"},
    {"t -o out a.vur", 2, "vurc: unknown option -o"},
    {"t -y a.vur", 2, "vurc: unknown option -y"},
    // Deleting needs at least one entry: none would mean every entry.
    {"d a.vur one two/three", -1, "d archive=a.vur entry=one entry=two\\three"},
    {"delete a.vur one", -1, "d archive=a.vur entry=one"},
    {"d a.vur", 2, kUsage},
    // The program itself.
    {"", 2, kUsage},
    {"z a.vur", 2, "vurc: unknown command z"},
    {"--bogus", 2, "vurc: unknown option --bogus"},
    {"-h", 0, kUsage},
    {"--help", 0, kUsage},
    {"x --help", 0, kUsage},
    {"a -h out.vur", 0, kUsage},
    {"--version", 0, "vurc "},
};

TEST(CommandLine, ArgumentListsAndTheirOutcomes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args);
        const TParseOutcome o = ParseCommandLine(Words(c.args));
        if (c.code < 0) {
            ASSERT_TRUE(o.Args.has_value()) << o.Err;
            EXPECT_EQ(Describe(*o.Args), c.outcome);
            continue;
        }
        EXPECT_FALSE(o.Args.has_value());
        EXPECT_EQ(o.ExitCode, c.code);
        // Help and version go to standard output, everything else to standard error.
        const std::string& text = c.code == 0 ? o.Out : o.Err;
        EXPECT_TRUE((c.code == 0 ? o.Err : o.Out).empty());
        EXPECT_NE(text.find(c.outcome), std::string::npos) << text;
    }
}

TEST(CommandLine, OperationsAndWordsFromTheCommandLineAreShownSafely) {
    // Operations follow the command.
    const std::pair<const char*, TOperation> kOps[] = {
        {"a o.vur f", opAddFiles}, {"x a.vur", opExtract}, {"e a.vur", opExtract},
        {"t a.vur", opTest},       {"d a.vur n", opDelete}};
    for (const auto& [args, op] : kOps) {
        const TParseOutcome o = ParseCommandLine(Words(args));
        ASSERT_TRUE(o.Args) << args;
        EXPECT_EQ(o.Args->Request.Operation, op) << args;
    }
    // A word quoted in an error is escaped like any other name.
    TParseOutcome o = ParseCommandLine({"x", "--\x1b]0;owned\a", "a.vur"});
    EXPECT_NE(o.Err.find("unknown option --<U+001B>]0;owned<U+0007>"), std::string::npos) << o.Err;
    o = ParseCommandLine({"a", "-m", "x\ny", "o.vur", "f"});
    EXPECT_EQ(o.Err, "Unknown method x<U+000A>y\n");
    // An empty password is a password; an empty -o is a mistake, not the current folder.
    o = ParseCommandLine({"t", "-p", "", "a.zip"});
    ASSERT_TRUE(o.Args) << o.Err;
    EXPECT_EQ(o.Args->Request.Password, std::optional<std::string>(""));
    o = ParseCommandLine({"x", "-o", "", "a.vur"});
    EXPECT_EQ(o.ExitCode, 2);
    EXPECT_NE(o.Err.find("-o needs a folder"), std::string::npos);
}

}  // namespace
}  // namespace vur
