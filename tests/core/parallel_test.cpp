// SPDX-License-Identifier: MIT
// Operations with several workers: the same archive bytes, files, questions, names and first error as with one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "../test_util.h"
#include "core/archive.h"
#include "core/worker.h"
#include "codecs/feno.h"
#include "base/stream.h"
#include "core_util.h"

namespace vur {
namespace {

using test::Le32;
using test::PakDirEntry;

// Records everything the operation tells its front end, and answers the
// overwrite questions from a script.
class RecordingHost : public Host {
public:
    std::vector<std::string> events;  // statuses, warnings and questions, in order
    std::vector<bool> answers;
    std::vector<std::optional<std::string>> passwords;  // answers to the password questions, then none
    void Status(const std::string& t) override { events.push_back("status " + t); }
    std::optional<std::string> AskPassword(const std::string& name, bool retry) override {
        events.push_back("password " + name + (retry ? " again" : ""));
        if (passwords.empty()) return std::nullopt;
        auto a = passwords.front();
        passwords.erase(passwords.begin());
        return a;
    }
    void Warning(const std::string& t) override { events.push_back("warning " + t); }
    bool AskOverwrite(const std::string& q) override {
        events.push_back("ask " + q);
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

std::string Numbered(const char* prefix, int n, const char* suffix) {
    std::string s = prefix;
    s += std::to_string(n);
    s += suffix;
    return s;
}

// A mixed set: an empty file, one larger than a 16 MiB block, incompressible
// data, an executable-like file for the filters, and small text files.
std::vector<std::string> MakeMixedSet(const fs::path& dir) {
    std::vector<std::string> paths;
    auto put = [&](const std::string& name, const std::string& data) {
        WriteFile(dir / name, data);
        paths.push_back((dir / name).string());
    };
    put("empty.txt", "");
    std::string big;
    big.reserve((size_t{16} << 20) + 70000);
    for (int i = 0; big.size() < (size_t{16} << 20) + 65537; ++i)
        big += "line " + std::to_string(i % 977) + " of the large file, " + std::to_string(i) + "\n";
    put("big.txt", big);
    put("random.bin", test::SampleData(200000, 7));
    std::string exe = "MZ";
    exe.resize(200);
    for (int i = 0; i < 4000; ++i) {
        // call rel32 and mov eax,[ebp-8]: what the Exe filter looks for
        for (const int b : {0xE8, i & 0xFF, 0x10, 0, 0, 0x8B, 0x45, 0xF8}) exe.push_back(static_cast<char>(b));
    }
    put("prog.exe", exe);
    for (int i = 0; i < 12; ++i)
        put(Numbered("t", i, ".txt"), test::SampleData(3000 + 900 * i, 100 + i, true));
    return paths;
}

TOperationResult AddFiles(const std::string& archive, const std::vector<std::string>& sources, int method,
                          unsigned jobs, Host& host) {
    TOperationRequest r;
    r.Operation = opAddFiles;
    r.ArchivePath = archive;
    r.Sources = sources;
    r.Settings.MethodIndex = method;
    r.Jobs = jobs;
    return RunOperation(r, host);
}

TEST(Parallel, ArchiveIsByteIdenticalWithOneTwoAndEightWorkersForEveryMethod) {
    ScratchDir d;
    const auto sources = MakeMixedSet(d.path() / "src");
    for (int method = 0; method <= 4; ++method) {
        std::string one;
        for (const unsigned jobs : {1u, 2u, 8u}) {
            const std::string archive = d / (Numbered("m", method, "j") + Numbered("", static_cast<int>(jobs), ".vur"));
            RecordingHost host;
            const auto r = AddFiles(archive, sources, method, jobs, host);
            ASSERT_TRUE(r.Ok) << r.Error;
            const std::string bytes = ReadFile(archive);
            if (jobs == 1) {
                one = bytes;
                EXPECT_EQ(ListArchive(archive).Rows.size(), sources.size());
            } else {
                EXPECT_TRUE(bytes == one) << "method " << method << " with " << jobs << " workers";
            }
        }
    }
    // Only the archives are left in the folder: no scratch files.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(d.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 15u);
}

TEST(Parallel, AFileThatGrowsAfterItWasOpenedFailsTheAddWithAnyNumberOfWorkers) {
    ScratchDir d;
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) {
        const std::string path = d / Numbered("s", i, ".txt");
        WriteFile(path, test::SampleData(100000, i, true));
        sources.push_back(path);
    }
    // The settings are asked for once a file is open and measured: the
    // fourth file grows right then.
    class GrowingHost : public RecordingHost {
    public:
        std::string grow;
        TCompressionSettings CurrentSettings(const TCompressionSettings& start) override {
            if (events.size() == 4) std::ofstream(grow, std::ios::app) << "more";
            return start;
        }
    };
    for (const unsigned jobs : {1u, 8u}) {
        GrowingHost host;
        host.grow = sources[3];
        const auto r = AddFiles(d / "x.vur", sources, 3, jobs, host);
        EXPECT_FALSE(r.Ok) << jobs;
        EXPECT_EQ(r.Error, "Size mismatch") << jobs;
        EXPECT_FALSE(fs::exists(d / "x.vur")) << jobs;
        EXPECT_EQ(host.events.back(), "status Adding s3.txt") << jobs;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 6);
}

std::map<std::string, std::string> Tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = ReadFile(e.path());
    return out;
}

struct EntryRun {
    TOperationResult result;
    std::vector<std::string> events;
    std::map<std::string, std::string> files;
};

TEST(Parallel, ExtractAndTestMatchOneWorkerAroundADamagedEntry) {
    ScratchDir d;
    // Twenty entries; the eleventh is stored (random data) and then damaged.
    std::vector<std::string> sources;
    for (int i = 0; i < 20; ++i) {
        const std::string name = Numbered("f", 100 + i, ".txt");
        const std::string data = i == 10 ? "MARKER" + test::SampleData(50000, 99) : test::SampleData(20000 + 5000 * i, i, true);
        WriteFile(d.path() / "src" / name, data);
        sources.push_back((d.path() / "src" / name).string());
    }
    RecordingHost adder;
    ASSERT_TRUE(AddFiles(d / "a.vur", sources, 4, 1, adder).Ok);
    std::string bytes = ReadFile(d / "a.vur");
    const size_t marker = bytes.find("MARKER");
    ASSERT_NE(marker, std::string::npos);
    bytes[marker + 3000] ^= 0x55;
    WriteFile(d.path() / "bad.vur", bytes);

    // Both runs extract into the same folder (the questions name it), which
    // is moved aside afterwards.
    const std::string dest = d / "o";
    auto run = [&](TOperation op, const std::string& archive, unsigned jobs, bool keepGoing) {
        fs::remove_all(dest);
        // Files already there: two before the damaged entry, one after it.
        if (op == opExtract) {
            for (const char* name : {"f102.txt", "f105.txt", "f115.txt"}) WriteFile(fs::path(dest) / name, "old");
        }
        RecordingHost host;
        host.answers = {true, false, true};
        TOperationRequest r;
        r.Operation = op;
        r.ArchivePath = archive;
        r.Destination = op == opExtract ? dest : "";
        r.Jobs = jobs;
        r.KeepGoing = keepGoing;
        EntryRun out;
        out.result = RunOperation(r, host);
        out.events = host.events;
        out.files = Tree(dest);
        return out;
    };
    // Going on after a failed entry: the failure is reported where it
    // stands in the archive, the entries after it still count, and the
    // operation fails at the end.
    const std::pair<bool, std::string> kRuns[] = {{false, "a.vur"}, {false, "bad.vur"}, {true, "a.vur"}, {true, "bad.vur"}};
    for (const auto& [keepGoing, archive] : kRuns) {
        for (const TOperation op : {opExtract, opTest}) {
            const std::string tag =
                archive + (op == opTest ? " test" : " extract") + (keepGoing ? " keep going" : "");
            const EntryRun one = run(op, d / archive, 1, keepGoing);
            const EntryRun many = run(op, d / archive, 8, keepGoing);
            EXPECT_EQ(one.result.Ok, archive == "a.vur") << tag;
            EXPECT_EQ(many.result.Ok, one.result.Ok) << tag;
            EXPECT_EQ(many.result.Error, one.result.Error) << tag;
            EXPECT_EQ(many.result.FilesWritten, one.result.FilesWritten) << tag;
            EXPECT_EQ(many.events, one.events) << tag;
            EXPECT_TRUE(many.files == one.files) << tag;
            if (archive == "a.vur" && op == opExtract) {
                EXPECT_EQ(one.result.FilesWritten, 19);  // f105 was kept
                EXPECT_EQ(one.files.at("f105.txt"), "old");
            }
            if (archive == "bad.vur") {
                EXPECT_EQ(one.result.Error, "CRC failed in f110.txt") << tag;
                EXPECT_EQ(one.result.FailedEntries, keepGoing ? 1 : 0) << tag;
                EXPECT_EQ(many.result.FailedEntries, one.result.FailedEntries) << tag;
                if (op == opExtract) {
                    EXPECT_EQ(one.result.FilesWritten, keepGoing ? 18 : 9) << tag;
                    EXPECT_EQ(one.files.count("f119.txt"), keepGoing ? 1u : 0u) << tag;
                }
            }
        }
    }
}

// The same comparison over every ZIP fixture (every method, data
// descriptors, a stub, damaged entries) and a PAK archive with entries
// sharing data: files, names and first error as with one worker.
TEST(Parallel, ZipAndPakEntriesMatchOneWorker) {
    ScratchDir d;
    // "a" and "b" stand alone, "c" shares the data of "a", "d" follows.
    const std::string data = "alpha" + std::string("bravo") + "delta";
    WriteFile(d.path() / "p.pak", "PACK" + Le32(12 + 15) + Le32(4 * 64) + data + PakDirEntry("maps/a", 12, 5) +
                                      PakDirEntry("b", 17, 5) + PakDirEntry("c", 13, 3) + PakDirEntry("d", 22, 5));
    std::vector<std::string> archives = {d / "p.pak"};
    for (const auto& e : fs::directory_iterator(VUR_TEST_DATA "/zip")) {
        const std::string ext = e.path().extension().string();
        if (ext == ".zip" || ext == ".exe") archives.push_back(e.path().string());
    }
    std::sort(archives.begin(), archives.end());
    const std::string dest = d / "o";
    for (const std::string& archive : archives) {
        for (const TOperation op : {opExtract, opTest}) {
            if (op == opTest && archive == d / "p.pak") continue;  // PAK holds no checksums
            std::vector<EntryRun> runs;
            for (const unsigned jobs : {1u, 8u}) {
                fs::remove_all(dest);
                RecordingHost host;
                TOperationRequest r;
                r.Operation = op;
                r.ArchivePath = archive;
                r.Destination = op == opExtract ? dest : "";
                r.Jobs = jobs;
                EntryRun run;
                run.result = RunOperation(r, host);
                run.events = host.events;
                run.files = Tree(dest);
                runs.push_back(std::move(run));
            }
            const std::string tag = fs::path(archive).filename().string() + (op == opTest ? " test" : " extract");
            EXPECT_EQ(runs[1].result.Error, runs[0].result.Error) << tag;
            EXPECT_EQ(runs[1].events, runs[0].events) << tag;
            EXPECT_TRUE(runs[1].files == runs[0].files) << tag;
            EXPECT_EQ(runs[1].result.UnsafeNames, runs[0].result.UnsafeNames) << tag;
            if (archive == d / "p.pak") {
                EXPECT_EQ(runs[0].result.Error, "Overlapping data in c");
                EXPECT_EQ(runs[0].files.size(), 2u);
            }
        }
    }
}

// ZIP archives as they are received, on the workers: passwords asked on the
// operation's thread (once, again when wrong, not at all when given), AES
// and ZipCrypto entries, streamed entries with and without a directory, a
// damaged entry in the middle, a PPMd entry too large for a worker's share
// (decoded alone), and a single FENO file: everything the user sees, the
// files and the failures are those of one worker.
TEST(Parallel, ReceivedZipArchivesMatchOneWorker) {
    ScratchDir d;
    const std::string received = VUR_TEST_DATA "/zip/received/";
    // PPMd entries whose parameter words ask for 200 MiB: small entries
    // never fill a model, so they decode as before.
    std::string ppmd = ReadFile(VUR_TEST_DATA "/zip/ppmd.zip");
    int patched = 0;
    for (size_t at = 0; (at = ppmd.find("PK\3\4", at)) != std::string::npos; at += 4) {
        if (static_cast<uint8_t>(ppmd[at + 8]) != 98) continue;
        const size_t data = at + 30 + static_cast<uint8_t>(ppmd[at + 26]) + 256 * static_cast<uint8_t>(ppmd[at + 27]) +
                            static_cast<uint8_t>(ppmd[at + 28]) + 256 * static_cast<uint8_t>(ppmd[at + 29]);
        const uint16_t word = static_cast<uint16_t>((static_cast<uint8_t>(ppmd[data]) | static_cast<uint8_t>(ppmd[data + 1]) << 8) & 0xF00F) | (199 << 4);
        ppmd[data] = static_cast<char>(word & 0xFF);
        ppmd[data + 1] = static_cast<char>(word >> 8);
        ++patched;
    }
    ASSERT_GT(patched, 0);
    WriteFile(d.path() / "ppmd200.zip", ppmd);
    std::string feno(1, '\xBA');
    {
        const std::string data = test::SampleData(300000, 3, true);
        MemoryStream out, src(data);
        auto f = NewFeno(out);
        int64_t size = static_cast<int64_t>(data.size());
        for (int i = 0; i < 8; ++i) feno += static_cast<char>(static_cast<uint64_t>(size) >> (8 * i));
        FenoEncode(*f, size, nullptr, src);
        feno += test::Bytes(out.Data());
    }
    WriteFile(d.path() / "notes.txt.feno", feno);

    using Answers = std::vector<std::optional<std::string>>;
    struct Case {
        std::string archive;
        Answers passwords;
        bool keepGoing;
        std::string error;  // with one worker (checked when not "?")
    };
    std::vector<Case> cases = {
        {received + "7zz_aes256.zip", {"nope", "secret"}, false, ""},
        {received + "7zz_aes128.zip", {}, true, "a.txt\nEncryption is not supported"},
        {received + "7zz_zipcrypto.zip", {"nope", std::nullopt}, false, "Wrong password for a.txt"},
        {VUR_TEST_DATA "/zip/crc_mismatch.zip", {}, true, "CRC failed in b.txt"},
        {VUR_TEST_DATA "/zip/ppmd_damaged.zip", {}, true, "?"},
        {d / "ppmd200.zip", {}, false, ""},
        {d / "notes.txt.feno", {}, false, ""},
    };
    for (const auto& e : fs::directory_iterator(received)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".zip" || ext == ".jar") cases.push_back({e.path().string(), {"secret"}, false, "?"});
    }
    const std::string dest = d / "o";
    for (const Case& c : cases) {
        for (const TOperation op : {opExtract, opTest}) {
            if (op == opTest && fs::path(c.archive).extension() == ".feno") continue;  // no checksums
            std::vector<EntryRun> runs;
            for (const unsigned jobs : {1u, 8u}) {
                fs::remove_all(dest);
                RecordingHost host;
                host.passwords = c.passwords;
                TOperationRequest r;
                r.Operation = op;
                r.ArchivePath = c.archive;
                r.Destination = op == opExtract ? dest : "";
                r.Jobs = jobs;
                r.KeepGoing = c.keepGoing;
                EntryRun run;
                run.result = RunOperation(r, host);
                run.events = host.events;
                run.files = Tree(dest);
                runs.push_back(std::move(run));
            }
            const std::string tag = fs::path(c.archive).filename().string() + (op == opTest ? " test" : " extract");
            if (c.error != "?") {
                EXPECT_EQ(runs[0].result.Error, c.error) << tag;
            }
            EXPECT_EQ(runs[1].result.Error, runs[0].result.Error) << tag;
            EXPECT_EQ(runs[1].result.FailedEntries, runs[0].result.FailedEntries) << tag;
            EXPECT_EQ(runs[1].result.FilesWritten, runs[0].result.FilesWritten) << tag;
            EXPECT_EQ(runs[1].events, runs[0].events) << tag;
            EXPECT_TRUE(runs[1].files == runs[0].files) << tag;
            if (op == opExtract && c.error.empty()) {
                EXPECT_GT(runs[0].files.size(), 0u) << tag;
            }
        }
    }
}

}  // namespace
}  // namespace vur
