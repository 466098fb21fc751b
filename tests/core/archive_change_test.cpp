// SPDX-License-Identifier: MIT
// Writing ZIP, tar and 7z archives and changing existing ones, checked with unzip, 7zz, tar and bsdtar.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <thread>

#include "../test_util.h"
#include "formats/file_header.h"
#include "base/stream.h"
#include "core/archive.h"
#include "core/container.h"
#include "formats/archive_writer.h"
#include "formats/vur2.h"
#include "core/worker.h"

namespace vur {
namespace {

namespace fs = std::filesystem;
using test::Quote;
using test::ReadFile;
using test::SampleData;
using test::ScratchDir;
using test::WriteFile;

// A Host for tests that records every overwrite question and warning, gives the same `answer` to
// every question, and reports `cancel` when asked. Through onProgress a test can change that state
// from inside a running operation.
class AnsweringHost : public Host {
public:
    // Both lists keep arrival order. Tests compare questions against an exact list, so a repeated
    // or extra question fails them.
    std::vector<std::string> questions, warnings;
    // Returned to every AskOverwrite call. Tests set it between runs to pick replacing or keeping.
    bool answer = true;
    // Runs on each Progress report. The cancel test sets cancel from here, so cancellation arrives
    // only after the operation has begun its work.
    std::function<void()> onProgress;
    bool cancel = false;

    void Status(const std::string&) override {}
    void Warning(const std::string& t) override { warnings.push_back(t); }
    bool AskOverwrite(const std::string& q) override {
        questions.push_back(q);
        return answer;
    }
    void Progress(int64_t, int64_t) override {
        if (onProgress) onProgress();
    }
    bool CancelRequested() override { return cancel; }
};

// Runs an opAddFolder request. With update false the archive is written new; the change tests pass
// true to add to an existing archive. The method becomes Settings.MethodIndex and defaults to 0.
TOperationResult AddTo(const std::string& archive, std::vector<std::string> sources, Host& host, bool update,
                       int method = 0) {
    TOperationRequest r;
    r.Operation = opAddFolder;
    r.ArchivePath = archive;
    r.Sources = std::move(sources);
    r.Settings.MethodIndex = method;
    r.Update = update;
    return RunOperation(r, host);
}

// rows is a mask over the archive's listing rows, where true at index i selects row i. The tests
// pass masks shorter than the listing ({true} for three rows) and an empty mask, which gives "No
// entry selected".
TOperationResult DeleteRows(const std::string& archive, std::vector<bool> rows, Host& host) {
    TOperationRequest r;
    r.Operation = opDelete;
    r.ArchivePath = archive;
    r.Selected = std::move(rows);
    return RunOperation(r, host);
}

// AddFile takes nanoseconds, so the Zip64 test passes kTime * 1000000000LL.
constexpr int64_t kTime = 1600000000;  // the sources' modification time, whole seconds

// Sets both the access and modification time to kTime, so every extracted file can be compared on
// mtime. A failing ASSERT here returns only from SetTime, not from the calling test.
void SetTime(const fs::path& p) {
    const struct timespec t[2] = {{kTime, 0}, {kTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0) << p;
}

// Every file below dir: relative name -> (bytes, executable, mtime seconds).
struct TFile {
    std::string data;
    bool exec = false;
    int64_t mtime = 0;
    // The defaulted comparison covers all three fields, so a lost executable bit or a changed
    // mtime makes two trees unequal.
    bool operator==(const TFile&) const = default;
};
// Keys are paths relative to dir. Folders and other non-regular entries are skipped, so an empty
// or extra folder never changes the result. exec is the owner execute bit (0100), and mtime keeps
// whole seconds only, so sub-second differences are ignored.
std::map<std::string, TFile> Tree(const fs::path& dir) {
    std::map<std::string, TFile> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        struct stat st;
        ::stat(e.path().c_str(), &st);
        out[fs::relative(e.path(), dir).string()] = {ReadFile(e.path()), (st.st_mode & 0100) != 0, st.st_mtim.tv_sec};
    }
    return out;
}

// The tree every format is written from: an empty file, 20 MB, names
// outside ASCII, an executable and nested folders.
class RoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        const fs::path src = dir_->path() / "src";
        // big.bin comes to 65,536 + (20,971,520 − 131,072) + 65,536 = 20,971,520 bytes, exactly 20
        // MiB, with sample data only at its two ends.
        WriteFile(src / "empty.txt", "");
        // Mostly zeros, so that every compressor gets through it quickly.
        WriteFile(src / "big.bin", SampleData(1 << 16, 7) + std::string((20 << 20) - (2 << 16), '\0') +
                                       SampleData(1 << 16, 8, true));
        WriteFile(src / "d\u00e9j\u00e0 vu" / "\u65e5\u672c\u8a9e \u00fc.txt", "non-ASCII names\n");
        WriteFile(src / "run.sh", "#!/bin/sh\necho run\n");
        // Mode 0755 sets the owner execute bit, so run.sh is the only file that Tree records with
        // exec true.
        fs::permissions(src / "run.sh", fs::perms(0755));
        WriteFile(src / "a/b/c/deep.txt", "deep\n");
        // Times are set after every file has been written, so later writes cannot move them.
        // Folder times are left alone because Tree ignores folders.
        for (const auto& e : fs::recursive_directory_iterator(src))
            if (e.is_regular_file()) SetTime(e.path());
        // Taken from dir_ itself, so every key starts with "src/", as it does after extracting
        // into an out folder. It is taken before any archive or out folder exists in dir_, which
        // Tree would otherwise include.
        expected_ = new std::map<std::string, TFile>(Tree(dir_->path()));
    }
    static void TearDownTestSuite() {
        delete expected_;
        delete dir_;
    }
    static ScratchDir* dir_;
    static std::map<std::string, TFile>* expected_;
};
ScratchDir* RoundTrip::dir_ = nullptr;
std::map<std::string, TFile>* RoundTrip::expected_ = nullptr;

struct TFormatCase {
    const char* name;     // archive name
    const char* check;    // the other program's test ({A}: the archive)
    const char* extract;  // the other program's extraction ({A}, {D}: the folder)
    bool vurReads;        // VUR lists and extracts it too
};

// Replaces each {A} with Quote(a) and then each {D} with Quote(d). The check commands contain no
// {D}, so the empty d passed for them never appears in the command.
std::string Fill(std::string cmd, const std::string& a, const std::string& d) {
    for (auto [key, value] : {std::pair<std::string, std::string>{"{A}", Quote(a)}, {"{D}", Quote(d)}})
        for (size_t at; (at = cmd.find(key)) != std::string::npos;) cmd.replace(at, key.size(), value);
    return cmd;
}

TEST_F(RoundTrip, EveryWritableFormatOpensInTheOtherProgramsWithTheSameFiles) {
    // The gzip, bzip2, xz and zstd checks test only the compression layer. The bsdtar listing
    // below then checks the archive inside as well.
    const TFormatCase cases[] = {
        {"t.zip", "unzip -tq {A} && 7zz t {A}", "unzip -q {A} -d {D}", true},
        {"t.7z", "7zz t {A}", "7zz x -y -o{D} {A}", false},
        {"t.tar", "tar -tf {A}", "tar -xf {A} -C {D}", false},
        {"t.tar.gz", "tar -tzf {A}", "tar -xf {A} -C {D}", false},
        {"t.tgz", "gzip -t {A}", "tar -xzf {A} -C {D}", false},
        {"t.tar.bz2", "bzip2 -t {A}", "tar -xjf {A} -C {D}", false},
        {"t.tar.xz", "xz -t {A}", "tar -xJf {A} -C {D}", false},
        {"t.tar.zst", "zstd -tq {A}", "tar --zstd -xf {A} -C {D}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = (*dir_) / c.name;
        AnsweringHost host;
        // The source is the src folder itself, so entries are rooted at "src" and extract to the
        // same relative names that expected_ holds.
        const auto r = AddTo(archive, {(*dir_) / "src"}, host, false);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_TRUE(host.warnings.empty());
        auto t = test::Run(Fill(c.check, archive, ""));
        EXPECT_EQ(t.code, 0) << t.out;
        // bsdtar is a second, independent reader, run for every format.
        t = test::Run("bsdtar -tf " + Quote(archive));
        EXPECT_EQ(t.code, 0) << t.out;
        const std::string out = (*dir_) / (std::string("out-") + c.name);
        fs::create_directories(out);
        t = test::Run(Fill(c.extract, archive, out));
        ASSERT_EQ(t.code, 0) << t.out;
        // A whole-tree comparison, so the other program must restore contents, the executable bit
        // and mtime alike.
        EXPECT_TRUE(Tree(out) == *expected_);
        // VUR's own extraction is compared on file contents only, not on exec or mtime.
        if (c.vurReads) {
            const std::string back = out + "-vur";
            TOperationRequest x;
            x.Operation = opExtract;
            x.ArchivePath = archive;
            x.Destination = back;
            const auto rx = RunOperation(x, host);
            ASSERT_TRUE(rx.Ok) << rx.Error;
            const auto got = Tree(back);
            // The counts are checked first. Then each expected name must be present, since at()
            // throws for a missing name, and gtest reports that as a failure.
            ASSERT_EQ(got.size(), expected_->size());
            for (const auto& [name, file] : *expected_) EXPECT_EQ(got.at(name).data, file.data) << name;
        }
        // Removing each case's outputs keeps disk use down and leaves dir_ holding only src for
        // the later cases.
        fs::remove_all(out);
        fs::remove(archive);
    }
}

// More than 65,535 entries need the Zip64 end records; the local headers
// still get their CRCs and sizes, so VUR's own reader lists every entry.
TEST(WriteFormats, AZipOfManyEntriesIsZip64AndReadableByVur) {
    ScratchDir d;
    const std::string a = d / "many.zip";
    {
        auto out = FileStream::Open(a, OpenMode::Create);
        ASSERT_TRUE(out);
        TArchiveWriter w(TWriteFormat::Zip, *out);
        // 66,000 one-byte entries, more than the 65,535 that plain ZIP end records can count.
        // Names use the backslash separator, and FullName keeps it when the archive is listed.
        for (int i = 0; i < 66000; ++i) {
            MemoryStream one(std::string(1, static_cast<char>('a' + i % 26)));
            w.AddFile("d\\" + std::to_string(i), 1, {kTime * 1000000000LL, false}, one);
        }
        // The writer is closed before the stream it writes to, so whatever it writes on closing
        // still reaches the file.
        w.Close();
        out->Close();
    }
    const std::string bytes = ReadFile(a);
    EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);  // the Zip64 end record
    const auto t = test::Run("unzip -tq " + Quote(a));
    EXPECT_EQ(t.code, 0) << t.out;
    const TArchiveListing list = ListArchive(a);
    ASSERT_EQ(list.Rows.size(), 66000u);
    EXPECT_EQ(list.Rows[65999].FullName, "d\\65999");
    // The last entry's byte is 'a' + 65999 % 26 = 'a' + 11 = 'l'.
    EXPECT_EQ(list.Rows[65999].Crc, "9606C2FE");  // CRC-32 of "l"
}

TEST(WriteFormats, ANameVurCannotWriteFailsBeforeAnythingIsWritten) {
    ScratchDir d;
    WriteFile(d.path() / "f.txt", "x");
    for (const char* name : {"x.rar", "x.gz", "x.pak", "x.jar"}) {
        AnsweringHost host;
        const auto r = AddTo(d / name, {d / "f.txt"}, host, false);
        EXPECT_FALSE(r.Ok);
        // rfind(..., 0) == 0 checks only that the error starts with this text.
        EXPECT_EQ(r.Error.rfind("Cannot write " + (d / name) + ": VUR writes archives named .vur, .zip", 0), 0u)
            << r.Error;
        EXPECT_FALSE(fs::exists(d / name));
    }
    // Only f.txt remains in the folder, so a refused name leaves no partial or temporary file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);
}

// --------------------------------------------------------------- changing

// The raw bytes of each VUR2 entry (header and packed data), by name.
std::vector<std::pair<std::string, std::string>> RawEntries(const std::string& path) {
    // The whole file is read once so each entry can be cut out of it by offset, while the stream
    // below is used only to parse the headers.
    const std::string bytes = ReadFile(path);
    auto s = FileStream::Open(path, OpenMode::Read);
    TFileHeader h;
    h.Archive = s.get();
    std::vector<std::pair<std::string, std::string>> out;
    for (;;) {
        // start is taken before the header, so each slice holds the header followed by its packed
        // data.
        const int64_t start = s->Tell();
        // The loop ends at the first position where ReadVur2Header fails, such as the end of the
        // file.
        if (!ReadVur2Header(h)) break;
        // For example, a header starting at 0 that is 40 bytes long with PackedSize 1,000 gives
        // the slice [0, 1,040).
        const int64_t end = s->Tell() + h.PackedSize;
        out.emplace_back(h.Name, bytes.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        // Skips the packed data so the next header read starts at the next entry.
        s->Seek(end);
    }
    return out;
}

TEST(ChangeVur2, KeptEntriesAreCopiedByteForByteAndNewOnesAppended) {
    struct Case {
        const char* what;
        bool answer;                             // to the question about src\b.txt
        std::vector<std::string> keptOld;        // original entries still there
        std::vector<std::string> appended;       // entries after them
    } cases[] = {
        {"replacing", true, {"src\\a.txt", "src\\c.txt"}, {"src\\b.txt", "src\\new.txt"}},
        {"keeping", false, {"src\\a.txt", "src\\b.txt", "src\\c.txt"}, {"src\\new.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir d;
        const fs::path src = d.path() / "src";
        for (const char* n : {"a.txt", "b.txt", "c.txt"}) WriteFile(src / n, SampleData(200000, n[0], true));
        AnsweringHost host;
        ASSERT_TRUE(AddTo(d / "x.vur", {src.string()}, host, false, 1).Ok);  // FENO
        const auto before = RawEntries(d / "x.vur");
        ASSERT_EQ(before.size(), 3u);

        // After this, a.txt and c.txt are gone from the source folder but stay in the archive. The
        // update adds and replaces entries and never drops ones whose source is missing.
        fs::remove_all(src);
        WriteFile(src / "b.txt", "the new b\n");
        WriteFile(src / "new.txt", SampleData(100000, 9, true));
        host.answer = c.answer;
        const auto r = AddTo(d / "x.vur", {src.string()}, host, true, 1);
        ASSERT_TRUE(r.Ok) << r.Error;
        // There is exactly one question. Only b.txt is both in the archive and among the sources,
        // and new.txt is not yet in the archive.
        EXPECT_EQ(host.questions, std::vector<std::string>{"src\\b.txt already exists. Overwrite?"});

        const auto after = RawEntries(d / "x.vur");
        ASSERT_EQ(after.size(), c.keptOld.size() + c.appended.size());
        // The kept entries come first, in their old order, with their old bytes.
        std::vector<std::pair<std::string, std::string>> kept;
        // kept keeps the order of before. std::equal then compares it with the first entries of
        // after, header and packed bytes alike.
        for (const auto& b : before)
            if (std::find(c.keptOld.begin(), c.keptOld.end(), b.first) != c.keptOld.end()) kept.push_back(b);
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), after.begin()));
        std::vector<std::string> appended;
        for (size_t i = c.keptOld.size(); i < after.size(); ++i) appended.push_back(after[i].first);
        // The test does not fix the order of appended entries, so it sorts them before comparing.
        std::sort(appended.begin(), appended.end());
        EXPECT_EQ(appended, c.appended);

        TOperationRequest t;
        t.Operation = opTest;
        t.ArchivePath = d / "x.vur";
        // The changed archive must also pass VUR's own test operation.
        EXPECT_TRUE(RunOperation(t, host).Ok);
    }
}

TEST(ChangeVur2, DeletingLeavesTheOtherEntriesByteForByte) {
    ScratchDir d;
    for (const char* n : {"0.txt", "1.txt", "2.txt", "3.txt"}) WriteFile(d.path() / "src" / n, SampleData(50000, n[0], true));
    AnsweringHost host;
    ASSERT_TRUE(AddTo(d / "x.vur", {d / "src"}, host, false, 1).Ok);
    const auto before = RawEntries(d / "x.vur");
    ASSERT_EQ(before.size(), 4u);
    // Selects rows 1 and 3, leaving 0.txt and 2.txt as the first two entries.
    const auto r = DeleteRows(d / "x.vur", {false, true, false, true}, host);
    ASSERT_TRUE(r.Ok) << r.Error;
    const auto after = RawEntries(d / "x.vur");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);
    // The file is nothing but the two kept entries back to back, with no bytes of its own before,
    // between or after them.
    EXPECT_EQ(ReadFile(d / "x.vur"), before[0].second + before[2].second);

    EXPECT_EQ(DeleteRows(d / "x.vur", {}, host).Error, "No entry selected");
}

TEST(ChangeVur2, AFailureOrCancelLeavesTheOriginalAsItWas) {
    ScratchDir d;
    WriteFile(d.path() / "src/a.txt", SampleData(300000, 1, true));
    AnsweringHost host;
    ASSERT_TRUE(AddTo(d / "x.vur", {d / "src"}, host, false, 0).Ok);
    const std::string original = ReadFile(d / "x.vur");
    // A 3 MiB source (3,145,728 bytes) gives the update progress reports to cancel on.
    WriteFile(d.path() / "more/b.bin", SampleData(3 << 20, 2));

    // The first progress report sets cancel, so every later CancelRequested call returns true.
    host.onProgress = [&] { host.cancel = true; };
    auto r = AddTo(d / "x.vur", {d / "more"}, host, true, 0);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(ReadFile(d / "x.vur"), original);

    // Not a VUR2 archive behind a .vur name: refused, nothing touched.
    WriteFile(d.path() / "y.vur", std::string("\x02VUR", 4) + "old");
    const std::string old = ReadFile(d / "y.vur");
    // A fresh host, so the state of the cancelled run cannot affect this one.
    AnsweringHost quiet;
    r = AddTo(d / "y.vur", {d / "more"}, quiet, true, 0);
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("not a VUR2 archive"), std::string::npos) << r.Error;
    EXPECT_EQ(ReadFile(d / "y.vur"), old);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the sources and the two archives remain: neither run left a temporary file beside them.
    EXPECT_EQ(names, (std::vector<std::string>{"more", "src", "x.vur", "y.vur"}));
}

TEST(ChangeOtherFormats, AddingAndDeletingRewriteTheArchive) {
    for (const char* name : {"x.zip", "x.tar.xz", "x.7z"}) {
        SCOPED_TRACE(name);
        ScratchDir d;
        const std::string a = d / name;
        WriteFile(d.path() / "src/one.txt", "one\n");
        WriteFile(d.path() / "src/two.txt", "two\n");
        AnsweringHost host;
        ASSERT_TRUE(AddTo(a, {d / "src"}, host, false).Ok);
        // The "more/src" folder roots its entries at "src" as well, so two.txt collides with the
        // existing entry and sub/three.txt is new.
        WriteFile(d.path() / "more/src/two.txt", "TWO\n");
        WriteFile(d.path() / "more/src/sub/three.txt", "three\n");
        auto r = AddTo(a, {d / "more/src"}, host, true);
        ASSERT_TRUE(r.Ok) << r.Error;
        EXPECT_EQ(host.questions, std::vector<std::string>{"src\\two.txt already exists. Overwrite?"});
        // Extracts a single entry to standard output. bsdtar takes forward-slash names here for
        // every format.
        auto content = [&](const std::string& entry) { return test::Run("bsdtar -xOf " + Quote(a) + " " + Quote(entry)).out; };
        EXPECT_EQ(content("src/one.txt"), "one\n");
        EXPECT_EQ(content("src/two.txt"), "TWO\n");
        EXPECT_EQ(content("src/sub/three.txt"), "three\n");

        // Rows: one.txt, then the two added files.
        r = DeleteRows(a, {true}, host);
        ASSERT_TRUE(r.Ok) << r.Error;
        auto list = test::Run("bsdtar -tf " + Quote(a));
        EXPECT_EQ(list.code, 0);
        EXPECT_EQ(list.out.find("src/one.txt"), std::string::npos) << list.out;
        EXPECT_NE(list.out.find("src/sub/three.txt"), std::string::npos) << list.out;
        EXPECT_EQ(content("src/two.txt"), "TWO\n");
    }
}

// ------------------------------------------------- killed and full disks

TEST(ChangeVur2, KilledHalfWayThroughTheOriginalStaysUnchanged) {
    ScratchDir d;
    // 200 MiB (209,715,200 bytes) of sample data, so the archiving process runs long enough to be
    // killed part way.
    WriteFile(d.path() / "src/big.bin", SampleData(200 << 20, 3));
    AnsweringHost host;
    ASSERT_TRUE(AddTo(d / "big.vur", {d / "src/big.bin"}, host, false, 0).Ok);
    const std::string original = ReadFile(d / "big.vur");
    WriteFile(d.path() / "add.txt", SampleData(16 << 20, 4, true));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child, execl replaces the process. If execl fails, _exit(127) makes sure the child
    // never returns into the test process.
    if (pid == 0) {
        ::execl(VURC_PATH, VURC_PATH, "a", "-m", "ppmd", (d / "big.vur").c_str(), (d / "add.txt").c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Kill it once the new archive has grown past half the original.
    bool killed = false;
    // Polls up to 60,000 times, at least 1 ms apart, or until the child exits by itself.
    for (int i = 0; i < 60000 && !killed; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
        std::error_code ec;
        // Lists the child's open files through /proc. The error code keeps a child that has
        // already exited from throwing.
        for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            struct stat st;
            // The target is a regular open file over 104,857,600 bytes whose path does not name
            // big.vur, which means the new archive being built rather than the original. The 16
            // MiB add.txt stays below this size.
            if (::stat(e.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > (100 << 20) &&
                fs::read_symlink(e.path(), ec).string().find("big.vur") == std::string::npos) {
                ::kill(pid, SIGKILL);
                killed = true;
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (killed) ::waitpid(pid, nullptr, 0);
    // If the child ended before it could be killed, there is nothing to check.
    if (!killed) GTEST_SKIP() << "finished before it could be killed";
    EXPECT_TRUE(ReadFile(d / "big.vur") == original);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly these names remain, so the killed run left no temporary file in the folder.
    EXPECT_EQ(names, (std::vector<std::string>{"add.txt", "big.vur", "src"}));
}

// A small tmpfs of its own; the tests that need one skip without root.
class SmallDisk {
public:
    // The 4 MiB (4,194,304-byte) tmpfs is mounted only when running with effective uid 0. In every
    // other case ok_ stays false and the tests skip.
    SmallDisk() {
        path_ = dir_.path() / "disk";
        fs::create_directories(path_);
        ok_ = ::geteuid() == 0 && ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    // MNT_DETACH unmounts lazily, even while the mount is busy. The destructor body runs before
    // dir_ is destroyed, so the mount is gone before its folder is removed.
    ~SmallDisk() {
        if (ok_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Ok() const { return ok_; }
    fs::path Path() const { return path_; }

private:
    // Declared first, so dir_ exists before path_ is built inside it and is destroyed last.
    ScratchDir dir_;
    fs::path path_;
    bool ok_ = false;
};

TEST(ChangeArchives, AFullDiskGivesAClearErrorAndLeavesTheOriginal) {
    for (const char* name : {"x.vur", "x.zip"}) {
        SCOPED_TRACE(name);
        SmallDisk disk;
        // GTEST_SKIP here returns from the whole test body, so the second format is skipped as
        // well.
        if (!disk.Ok()) GTEST_SKIP() << "cannot mount a tmpfs (needs root)";
        ScratchDir d;
        // Two 2,500,000-byte sources. The test expects the first archive to fit on the 4 MiB disk
        // and the update that adds the second one to run out of space.
        WriteFile(d.path() / "first.bin", SampleData(2500000, 5));
        WriteFile(d.path() / "second.bin", SampleData(2500000, 6));
        const std::string a = (disk.Path() / name).string();
        AnsweringHost host;
        auto r = AddTo(a, {d / "first.bin"}, host, false, 0);
        ASSERT_TRUE(r.Ok) << r.Error;
        const std::string original = ReadFile(a);
        r = AddTo(a, {d / "second.bin"}, host, true, 0);
        EXPECT_FALSE(r.Ok);
        // The exact message: the archive path followed by the system's text for a full disk.
        EXPECT_EQ(r.Error, "Cannot write " + a + ": No space left on device");
        EXPECT_TRUE(ReadFile(a) == original);
        // Only the archive remains on the disk, so the failed update left no partial file behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(disk.Path()), fs::directory_iterator()), 1);
    }
}

}  // namespace
}  // namespace vur
