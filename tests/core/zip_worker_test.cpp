// SPDX-License-Identifier: MIT
// The worker on received ZIP archives: passwords from the request and the host, going on after a failed entry, rows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>

#include "../test_util.h"
#include "core/archive.h"
#include "core/worker.h"
#include "core_util.h"

namespace vur {
namespace {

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
    TOperationRequest r = test::ExtractRequest(archive, dest.string());
    r.Operation = op;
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

// received.tsv rows of one archive: name, kind, size, FNV-1a-64, mode, mtime, target.
std::vector<std::vector<std::string>> ManifestRows(const std::string& archive) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(kZip + "received/received.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        if (f.size() == 10 && f[0] == archive) rows.push_back({f[1], f[2], f[4], f[6], f[7], f[8], f[9]});
    }
    return rows;
}

uint64_t Fnv64(const std::string& d) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : d) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    return h;
}

// Extraction applies what a ZIP archive records, compared with the source
// files the fixtures were made from: bytes and names, the permission bits of
// entries made on Unix (never setuid, setgid or sticky), the modification
// time from the extended timestamp, the NTFS field (to the 100 ns) or the DOS
// fields read as local time, empty folders, and symbolic links that stay in
// the destination (one that leaves it is skipped with a warning naming it),
// with one worker and with eight.
TEST(ZipWorker, ExtractionAppliesWhatTheArchiveRecords) {
    struct TzGuard {
        std::string old;
        bool had = false;
        TzGuard() {
            if (const char* tz = std::getenv("TZ")) {
                old = tz;
                had = true;
            }
            setenv("TZ", "JST-9", 1);  // DOS times were written in UTC: here they read 9 hours earlier
            tzset();
        }
        ~TzGuard() {
            if (had) setenv("TZ", old.c_str(), 1);
            else unsetenv("TZ");
            tzset();
        }
    } tz;
    const struct {
        const char* archive;
        int64_t shift;     // seconds the times read here differ from the source's
        long nanoseconds;  // of every file's time
        std::vector<std::string> warnings;
    } cases[] = {
        {"attrs_infozip.zip", 0, 0, {"outside"}},
        {"attrs_7zz.zip", 0, 500000000, {}},
        {"zip_fd.zip", -9 * 3600, 0, {}},
        {"python_pipe.zip", -9 * 3600, 0, {}},
        {"7zz_xz.zip", 0, 0, {}},
        {"zip_symlinks.zip", 0, 0, {"outside"}},
    };
    for (const auto& c : cases) {
        for (const unsigned jobs : {1u, 8u}) {
            SCOPED_TRACE(std::string(c.archive) + " with " + std::to_string(jobs) + " workers");
            ScratchDir d;
            PasswordHost host;
            TOperationRequest r = Request(kZip + "received/" + c.archive, d / "o");
            r.Jobs = jobs;
            const auto result = RunOperation(r, host);
            ASSERT_TRUE(result.Ok) << result.Error;
            std::vector<std::string> warned;
            for (const auto& name : c.warnings)
                for (const auto& w : host.warnings)
                    if (w.find(name) != std::string::npos) warned.push_back(name);
            EXPECT_EQ(warned, c.warnings);
            EXPECT_EQ(host.warnings.size(), c.warnings.size());
            const auto rows = ManifestRows(c.archive);
            ASSERT_FALSE(rows.empty());
            for (const auto& row : rows) {
                std::string rel = row[0];
                std::replace(rel.begin(), rel.end(), '\\', '/');
                SCOPED_TRACE(rel);
                const fs::path p = d.path() / "o" / rel;
                struct stat st {};
                const bool there = ::lstat(p.c_str(), &st) == 0;
                if (row[1] == "L") {
                    if (row[6].find("..") == 0) {
                        EXPECT_FALSE(there);
                    } else {
                        ASSERT_TRUE(there && S_ISLNK(st.st_mode));
                        EXPECT_EQ(fs::read_symlink(p).string(), row[6]);
                    }
                    continue;
                }
                ASSERT_TRUE(there);
                if (row[1] == "D") {
                    EXPECT_TRUE(S_ISDIR(st.st_mode));
                } else {
                    ASSERT_TRUE(S_ISREG(st.st_mode));
                    const std::string bytes = ReadFile(p);
                    EXPECT_EQ(std::to_string(bytes.size()), row[2]);
                    EXPECT_EQ(Fnv64(bytes), std::stoull(row[3], nullptr, 16));
                    EXPECT_EQ(st.st_mtim.tv_nsec, c.nanoseconds);
                }
                if (row[4] != "-") {
                    EXPECT_EQ(st.st_mode & 07777, std::stoul(row[4], nullptr, 8));
                }
                if (row[5] != "-") {
                    EXPECT_EQ(st.st_mtim.tv_sec, std::stoll(row[5]) + c.shift);
                }
            }
        }
    }
}

}  // namespace
}  // namespace vur
