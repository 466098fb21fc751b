// SPDX-License-Identifier: MIT
// The worker on received ZIP archives: passwords from the request and the host, going on after a failed entry, rows.
#include <gtest/gtest.h>

#include <optional>

#include "../test_util.h"
#include "core/archive.h"
#include "core/worker.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDir;

const std::string kZip = std::string(VUR_TEST_DATA) + "/zip/";

class PasswordHost : public Host {
public:
    std::vector<std::optional<std::string>> answers;
    std::vector<std::pair<std::string, bool>> asked;
    std::vector<std::string> warnings;

    void Status(const std::string&) override {}
    void Warning(const std::string& t) override { warnings.push_back(t); }
    bool AskOverwrite(const std::string&) override { return false; }
    void Progress(int64_t, int64_t) override {}
    std::optional<std::string> AskPassword(const std::string& name, bool retry) override {
        asked.emplace_back(name, retry);
        if (asked.size() > answers.size()) return std::nullopt;
        return answers[asked.size() - 1];
    }
};

TOperationRequest Request(const std::string& archive, const fs::path& dest, TOperation op = opExtract) {
    TOperationRequest r;
    r.Operation = op;
    r.ArchivePath = archive;
    r.Destination = dest.string();
    return r;
}

TEST(ZipWorker, Passwords) {
    const std::string archive = kZip + "received/7zz_aes256.zip";
    const struct {
        const char* what;
        std::optional<std::string> given;
        std::vector<std::optional<std::string>> answers;
        std::vector<std::pair<std::string, bool>> asked;
        std::string error;
    } cases[] = {
        {"given with the request", "secret", {}, {}, ""},
        {"asked once for the archive", std::nullopt, {"secret"}, {{"a.txt", false}}, ""},
        {"given wrong, then asked", "nope", {"secret"}, {{"a.txt", true}}, ""},
        {"none", std::nullopt, {}, {{"a.txt", false}}, "Encryption is not supported"},
        {"given wrong, none asked", "nope", {}, {{"a.txt", true}}, "Wrong password for a.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        PasswordHost host;
        host.answers = c.answers;
        TOperationRequest r = Request(archive, d / "o");
        r.Password = c.given;
        const auto result = RunOperation(r, host);
        EXPECT_EQ(result.Error, c.error);
        EXPECT_EQ(host.asked, c.asked);
        if (c.error.empty()) {
            EXPECT_EQ(ReadFile(d.path() / "o/dir/b.txt").size(), 9000u);
        }
    }
}

// Going on after a failed entry: the next entries are still written, each
// failure is a warning naming its entry, and the operation fails at the end.
// Without it, the operation stops at the first failure.
TEST(ZipWorker, KeepGoingAfterAFailedEntry) {
    for (const bool keepGoing : {true, false}) {
        for (const TOperation op : {opExtract, opTest}) {
            SCOPED_TRACE(std::to_string(keepGoing) + " " + std::to_string(op));
            ScratchDir d;
            PasswordHost host;
            TOperationRequest r = Request(kZip + "crc_mismatch.zip", d / "o", op);
            r.KeepGoing = keepGoing;
            const auto result = RunOperation(r, host);
            EXPECT_FALSE(result.Ok);
            EXPECT_EQ(result.Error, "CRC failed in b.txt");
            EXPECT_EQ(result.FailedEntries, keepGoing ? 1 : 0);
            EXPECT_EQ(host.warnings, keepGoing ? std::vector<std::string>{"CRC failed in b.txt"}
                                               : std::vector<std::string>{});
            if (op == opExtract) {
                EXPECT_TRUE(fs::exists(d.path() / "o/a.txt"));
                EXPECT_FALSE(fs::exists(d.path() / "o/b.txt"));
                EXPECT_EQ(fs::exists(d.path() / "o/c.txt"), keepGoing);
            }
        }
    }
    // A failure whose text does not name its entry gets the name first.
    ScratchDir d;
    PasswordHost host;
    TOperationRequest r = Request(kZip + "encrypted.zip", d / "o");
    r.KeepGoing = true;
    const auto result = RunOperation(r, host);
    EXPECT_EQ(result.Error, "a.txt\nEncryption is not supported");
    EXPECT_EQ(result.FailedEntries, 2);
    ASSERT_EQ(host.warnings.size(), 2u);
    EXPECT_EQ(host.warnings[1], "b.txt\nEncryption is not supported");
}

// Folder and link entries are not rows: the selection counts files only,
// and a Java archive's first entry (a folder) takes no row.
TEST(ZipWorker, RowsAreFilesOnly) {
    const std::string archive = kZip + "received/manifest.jar";
    const auto listing = ListArchive(archive);
    ASSERT_EQ(listing.Rows.size(), 3u);
    EXPECT_EQ(listing.Rows[0].FullName, "META-INF\\MANIFEST.MF");
    ScratchDir d;
    PasswordHost host;
    TOperationRequest r = Request(archive, d / "o");
    r.Selected = {false, true, false};
    ASSERT_TRUE(RunOperation(r, host).Ok);
    EXPECT_TRUE(fs::exists(d.path() / "o/a.txt"));
    EXPECT_FALSE(fs::exists(d.path() / "o/META-INF/MANIFEST.MF"));
    EXPECT_FALSE(fs::exists(d.path() / "o/dir/b.txt"));
}

TEST(ZipWorker, EmptyAndSplitArchives) {
    EXPECT_TRUE(ListArchive(kZip + "received/empty.zip").Rows.empty());
    try {
        ListArchive(kZip + "received/split_last.zip");
        ADD_FAILURE() << "the last part of a split archive was listed";
    } catch (const VurError& e) {
        EXPECT_NE(std::string(e.what()).find("split"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vur
