// SPDX-License-Identifier: MIT
// vurc end to end: add, list, extract (all, named, flat), test, overwrite answers, exit codes.
#include <gtest/gtest.h>

#include "../test_util.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadFile;

using test::ScratchDir;
using test::WriteFile;

std::string Vurc(const std::string& args) { return std::string(VURC_PATH) + " " + args; }

class VurcTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir.path() / "tree/readme.txt", test::SampleData(20000, 3, true));
        WriteFile(dir.path() / "tree/bin/data.bin", test::SampleData(70000, 4));
        WriteFile(dir.path() / "tree/empty.txt", "");
        WriteFile(dir.path() / "loose.txt", "loose file");
        archive = dir / "a.vur";
        const auto r = test::Run(Vurc("a -m store " + Quote(archive) + " " + Quote(dir / "tree") + " " +
                                Quote(dir / "loose.txt")));
        ASSERT_EQ(r.code, 0) << r.out;
    }
    ScratchDir dir;
    std::string archive;
};

TEST_F(VurcTest, ListShowsTheSixColumns) {
    auto r = test::Run(Vurc("l " + Quote(archive)));
    ASSERT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("Name"), std::string::npos);
    EXPECT_NE(r.out.find("70,000"), std::string::npos);
    EXPECT_NE(r.out.find("tree\\bin\\"), std::string::npos);
    r = test::Run(Vurc("l --tsv " + Quote(archive)));
    EXPECT_NE(r.out.find("data.bin\t70000\t70000\tStore\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loose.txt\t10\t10\tStore\t"), std::string::npos);
}

TEST_F(VurcTest, ExtractAllNamedAndFlat) {
    auto r = test::Run(Vurc("x -o " + Quote(dir / "all") + " " + Quote(archive)));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(ReadFile(dir.path() / "all/tree/bin/data.bin"), test::SampleData(70000, 4));
    EXPECT_TRUE(fs::exists(dir.path() / "all/tree/empty.txt"));

    r = test::Run(Vurc("x -o " + Quote(dir / "named") + " " + Quote(archive) + " tree/bin/data.bin 'tree\\readme.txt'"));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir.path() / "named/tree/bin/data.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "named/tree/readme.txt"));
    EXPECT_FALSE(fs::exists(dir.path() / "named/loose.txt"));

    r = test::Run(Vurc("e -o " + Quote(dir / "flat") + " " + Quote(archive)));
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir.path() / "flat/data.bin"));
    EXPECT_TRUE(fs::exists(dir.path() / "flat/readme.txt"));

    r = test::Run(Vurc("x -o " + Quote(dir / "none") + " " + Quote(archive) + " no/such/entry"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("No entry named no\\such\\entry"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
    // An extraction that cannot start leaves no folders behind.
    r = test::Run(Vurc("x -o " + Quote(dir / "new/a/b") + " " + Quote(dir / "missing.vur")));
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(fs::exists(dir.path() / "new"));
}

TEST_F(VurcTest, OverwriteAnswers) {
    WriteFile(dir.path() / "o/loose.txt", "mine");
    // No terminal and no -y/-n: nobody was asked, so the file is kept with a
    // warning naming it, and the exit code says files were skipped.
    auto r = test::Run(Vurc("x -o " + Quote(dir / "o") + " " + Quote(archive) + " loose.txt < /dev/null"));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("Existing file skipped: " + (dir / "o/loose.txt")), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir.path() / "o/loose.txt"), "mine");
    // -n is the user's answer: kept without a word.
    r = test::Run(Vurc("x -n -o " + Quote(dir / "o") + " " + Quote(archive) + " loose.txt < /dev/null"));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(dir.path() / "o/loose.txt"), "mine");
    r = test::Run(Vurc("x -y -o " + Quote(dir / "o") + " " + Quote(archive) + " loose.txt"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(ReadFile(dir.path() / "o/loose.txt"), "loose file");
}

TEST_F(VurcTest, TestAndFailures) {
    auto r = test::Run(Vurc("t " + Quote(archive)));
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("No errors found during test operation"), std::string::npos);

    // Flip one data byte of data.bin (its bytes are random, so find them by content).
    std::string bytes = ReadFile(archive);
    const auto at = bytes.find(test::SampleData(70000, 4).substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 5000] ^= 0x40;
    WriteFile(dir.path() / "bad.vur", bytes);
    r = test::Run(Vurc("t " + Quote(dir / "bad.vur")));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("CRC failed in tree\\bin\\data.bin"), std::string::npos) << r.out;

    // An existing archive is never replaced without -f: the files are added
    // after its entries, which stay byte for byte.
    const std::string before = ReadFile(archive);
    WriteFile(dir.path() / "extra.txt", "extra");
    r = test::Run(Vurc("a " + Quote(archive) + " " + Quote(dir / "extra.txt")));
    EXPECT_EQ(r.code, 0) << r.out;
    const std::string added = ReadFile(archive);
    EXPECT_GT(added.size(), before.size());
    EXPECT_EQ(added.substr(0, before.size()), before);
    r = test::Run(Vurc("a -f -m store " + Quote(archive) + " " + Quote(dir / "loose.txt")));
    EXPECT_EQ(r.code, 0) << r.out;
    r = test::Run(Vurc("l --tsv " + Quote(archive)));
    EXPECT_EQ(r.out, "loose.txt\t10\t10\tStore\t4BE3E2BD\t\n");

    // A file that cannot be read is left out with a warning: exit code 1.
    r = test::Run(Vurc("a " + Quote(dir / "w.vur") + " " + Quote(dir / "loose.txt") + " " + Quote(dir / "missing.txt")));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("Cannot open " + (dir / "missing.txt")), std::string::npos);

    r = test::Run(Vurc("l " + Quote(dir / "loose.txt")));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("The archive is in unknown format"), std::string::npos);
}

TEST_F(VurcTest, DeleteRemovesTheNamedEntriesOrSaysItCannot) {
    const std::string before = ReadFile(archive);
    auto r = test::Run(Vurc("d " + Quote(archive) + " no/such"));
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.out.find("No entry named no\\such"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(archive), before);

    r = test::Run(Vurc("d " + Quote(archive) + " tree/bin/data.bin"));
    if (r.code == 2) {
        // Before the worker can delete, the archive stays as it was.
        EXPECT_EQ(r.out, "vurc d: deleting entries is not supported yet\n");
        EXPECT_EQ(ReadFile(archive), before);
        return;
    }
    ASSERT_EQ(r.code, 0) << r.out;
    r = test::Run(Vurc("l --tsv " + Quote(archive)));
    EXPECT_EQ(r.out.find("data.bin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("readme.txt"), std::string::npos) << r.out;
}

TEST_F(VurcTest, UnsafeNamesExitWithAWarning) {
    std::string e = "VUR2";
    e += '\0';
    e += "..\\evil.txt";
    e += '\0';
    e += std::string("\1\0\0\0\1\0\0\0", 8);
    const uint32_t crc = 0xE8B7BE43;  // CRC-32 of "a"
    for (int i = 0; i < 4; ++i) e += static_cast<char>(crc >> (8 * i));
    e += "a";
    WriteFile(dir.path() / "evil.vur", e + ReadFile(archive));
    const auto r = test::Run(Vurc("x -o " + Quote(dir / "x") + " " + Quote(dir / "evil.vur")));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("Unsafe name skipped: ..\\evil.txt"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "evil.txt"));
    EXPECT_TRUE(fs::exists(dir.path() / "x/loose.txt"));
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

TEST(VurcSignals, InterruptRemovesTheTemporaryArchive) {
    test::ScratchDir dir;
    // A sparse file that takes a while to store.
    const std::string big = dir / "big.bin";
    ASSERT_EQ(test::Run("truncate -s 768M " + test::Quote(big)).code, 0);
    const std::string archive = dir / "a.vur";
    const auto r = test::Run("sh -c '" + std::string(VURC_PATH) + " a -m store " + archive + " " + big +
                             " & pid=$!; sleep 0.2; kill -INT $pid; wait $pid; echo rc=$?'");
    if (r.out.find("rc=0") != std::string::npos) GTEST_SKIP() << "finished before the signal";
    EXPECT_NE(r.out.find("rc=130"), std::string::npos) << r.out;
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) n += e.path().filename() != "big.bin";
    EXPECT_EQ(n, 0u) << "the interrupted add left files behind";
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// An archive whose entry name would clear the screen and forge rows.
TEST(VurcHostileNames, EveryOutputShowsControlCharactersEscaped) {
    test::ScratchDir dir;
    const std::string name = "evil\x1b[2J\tname\n.txt";
    test::WriteFile(dir.path() / "src" / name, "x");
    const std::string archive = dir / "h.vur";
    auto r = test::Run(Vurc("a -m store " + test::Quote(archive) + " " + test::Quote(dir / ("src/" + name))));
    ASSERT_EQ(r.code, 0) << r.out;

    struct Case {
        const char* args;
        const char* expected;  // the whole output
    };
    const Case kCases[] = {
        {"l", "Name                                     Size  Packed  Method  CRC       Path\n"
              "evil<U+001B>[2J<U+0009>name<U+000A>.txt     1       1  Store   8CDC1683\n"},
        {"l --tsv", "evil\\x1B[2J\\tname\\n.txt\t1\t1\tStore\t8CDC1683\t\n"},
        {"l --json", "{\"name\":\"evil\\u001b[2J\\tname\\n.txt\",\"path\":\"\",\"size\":1,\"packed\":1,"
                     "\"method\":\"Store\",\"crc\":\"8CDC1683\",\"encrypted\":false}\n"},
    };
    for (const Case& c : kCases) {
        r = test::Run(Vurc(std::string(c.args) + " " + test::Quote(archive)));
        EXPECT_EQ(r.code, 0) << c.args;
        EXPECT_EQ(r.out, c.expected) << c.args;
    }

    // A warning naming the entry, and an error quoting the command line.
    test::WriteFile(dir.path() / "out" / name, "mine");
    r = test::Run(Vurc("x -o " + test::Quote(dir / "out") + " " + test::Quote(archive) + " < /dev/null"));
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("Existing file skipped: " + (dir / "out/") + "evil<U+001B>[2J<U+0009>name<U+000A>.txt\n"),
              std::string::npos) << r.out;
    r = test::Run(Vurc("x " + test::Quote(archive) + " " + test::Quote("no\x1b[8msuch")));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "No entry named no<U+001B>[8msuch\n");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST(VurcProgram, HelpVersionAndUnknownOptions) {
    // Each command runs in braces, so that its own redirection holds.
    auto r = test::Run("{ " + Vurc("--help 2>/dev/null; }"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("usage:\n", 0), 0u) << r.out;
    r = test::Run("{ " + Vurc("--version 2>/dev/null; }"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("vurc ", 0), 0u) << r.out;
    r = test::Run("{ " + Vurc("x --frobnicate a.vur >/dev/null; }"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "vurc: unknown option --frobnicate\nTry 'vurc --help' for more information.\n");
}

}  // namespace
}  // namespace vur

namespace vur {
namespace {

// The overwrite question on a terminal (script(1) gives vurc one): the
// answer decides, no warning follows, and the name in it is escaped.
TEST(VurcTerminal, TheOverwriteQuestionIsAskedAndAnswered) {
    if (test::Run("command -v script").code != 0) GTEST_SKIP() << "script(1) is not installed";
    test::ScratchDir dir;
    const std::string name = "n\x1b[8m.txt";
    test::WriteFile(dir.path() / name, "new");
    const std::string archive = dir / "q.vur";
    ASSERT_EQ(test::Run(Vurc("a -m store " + test::Quote(archive) + " " + test::Quote(dir / name))).code, 0);
    struct Case {
        const char* answer;
        const char* content;
    };
    for (const Case& c : {Case{"n", "old"}, Case{"y", "new"}, Case{"", "old"}}) {
        test::WriteFile(dir.path() / "out" / name, "old");
        const auto r = test::Run("printf '" + std::string(c.answer) + "\\n' | script -qec " +
                                 test::Quote(Vurc("x -o " + test::Quote(dir / "out") + " " + test::Quote(archive))) +
                                 " /dev/null");
        EXPECT_EQ(r.code, 0) << c.answer << ": " << r.out;
        EXPECT_NE(r.out.find("out/n<U+001B>[8m.txt already exists. Overwrite? [y/N]"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("\x1b[8m"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("skipped"), std::string::npos) << r.out;
        EXPECT_EQ(test::ReadFile(dir.path() / "out" / name), c.content) << c.answer;
    }
}

}  // namespace
}  // namespace vur

#include <sys/resource.h>
#include <unistd.h>

namespace vur {
namespace {

// Peak resident memory (KiB) of one vurc run with its output thrown away.
long PeakKiB(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(VURC_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(VURC_PATH, argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

// A VUR2 archive of n empty stored entries named by their number in hex.
std::string ManyEntries(size_t n) {
    std::string a;
    for (size_t i = 0; i < n; ++i) {
        char name[32];
        const int len = std::snprintf(name, sizeof name, "%zx", i);
        a += "VUR2";
        a += '\0';
        a.append(name, static_cast<size_t>(len));
        a.append(13, '\0');  // the name's end, size, packed size, CRC
    }
    return a;
}

// Listing and extracting named entries print or select rows as they are
// read: 300,000 entries cost no more memory than one (they used to cost
// about 180 bytes each, 55 MB here).
TEST(VurcMemory, ListingAndNamedExtractionDoNotGrowWithTheEntries) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: sizes mean nothing here";
#endif
    test::ScratchDir dir;
    test::WriteFile(dir.path() / "one.vur", ManyEntries(1));
    test::WriteFile(dir.path() / "many.vur", ManyEntries(300000));
    const std::string out = dir / "out";
    for (const char* form : {"", "--tsv", "--json"}) {
        std::vector<std::string> args{"l"};
        if (*form) args.push_back(form);
        args.push_back(dir / "one.vur");
        const long one = PeakKiB(args);
        args.back() = dir / "many.vur";
        const long many = PeakKiB(args);
        ASSERT_GT(one, 0);
        ASSERT_GT(many, 0);
        EXPECT_LT(many - one, 16 * 1024) << "l " << form << ": " << one << " KiB for one entry, " << many
                                         << " KiB for 300,000";
    }
    const long one = PeakKiB({"x", "-o", out, dir / "one.vur", "0"});
    const long many = PeakKiB({"x", "-o", out, dir / "many.vur", "493e0" /* not there */, "0"});
    EXPECT_EQ(many, -1);  // the missing name fails the run after the one pass
    const long found = PeakKiB({"x", "-y", "-o", out, dir / "many.vur", "493df", "0"});
    ASSERT_GT(one, 0);
    ASSERT_GT(found, 0);
    EXPECT_LT(found - one, 16 * 1024) << one << " KiB for one entry, " << found << " KiB for 300,000";
    EXPECT_TRUE(fs::exists(dir.path() / "out/493df"));
}

}  // namespace
}  // namespace vur
