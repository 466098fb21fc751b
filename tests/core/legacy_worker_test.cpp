// SPDX-License-Identifier: MIT
// DRAV files and older-generation archives through the worker: extraction, passed-over entries.
#include <gtest/gtest.h>

#include "../formats/drav_writer.h"
#include "../formats/vurold_writer.h"
#include "../test_util.h"
#include "core/archive.h"
#include "core/worker.h"

namespace vur {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;
using test::EncodeDrav;
using test::VurWriter;

class NoHost : public Host {
public:
    std::vector<std::string> statuses;
    void Status(const std::string& t) override { statuses.push_back(t); }
    void Warning(const std::string&) override {}
    bool AskOverwrite(const std::string&) override { return false; }
};

std::vector<uint8_t> V(const std::string& s) { return {s.begin(), s.end()}; }

TEST(LegacyThroughWorker, DravFileExtractsUnderItsOwnName) {
    ScratchDir d;
    const std::string data = test::SampleData(50000, 9, true);
    const auto coded = EncodeDrav(V(data));
    WriteFile(d.path() / "report.txt.DRAV", test::Bytes(coded));
    const auto list = ListArchive(d / "report.txt.DRAV");
    ASSERT_EQ(list.Rows.size(), 1u);
    EXPECT_EQ(list.Rows[0].FullName, "report.txt");
    EXPECT_EQ(list.Rows[0].Method, "DRAV");
    TOperationRequest r;
    r.Operation = opExtract;
    r.ArchivePath = d / "report.txt.DRAV";
    r.Destination = d / "out";
    NoHost host;
    const auto res = RunOperation(r, host);
    ASSERT_TRUE(res.Ok) << res.Error;
    EXPECT_EQ(ReadFile(d.path() / "out/report.txt"), data);
}

TEST(LegacyThroughWorker, PassedOverEntriesAreDecodedToKeepTheModelInStep) {
    ScratchDir d;
    VurWriter w;
    const std::string a = test::SampleData(30000, 1, true), b = test::SampleData(20000, 2, true),
                      c = test::SampleData(25000, 3, true);
    w.AddEntry("a.txt", 0, V(a));
    w.AddEntry("dir\\b.txt", 3, V(b));
    w.AddEntry("c.txt", 6, V(c));
    WriteFile(d.path() / "old.vur", test::Bytes(w.Archive()));
    const auto list = ListArchive(d / "old.vur");
    ASSERT_EQ(list.Rows.size(), 3u);
    EXPECT_EQ(list.Rows[1].Method, "VUR");
    EXPECT_EQ(list.Rows[1].Crc, "");

    TOperationRequest r;
    r.Operation = opExtract;
    r.ArchivePath = d / "old.vur";
    r.Destination = d / "out";
    r.Selected = {false, false, true};
    NoHost host;
    const auto res = RunOperation(r, host);
    ASSERT_TRUE(res.Ok) << res.Error;
    EXPECT_EQ(ReadFile(d.path() / "out/c.txt"), c);
    EXPECT_NE(std::find(host.statuses.begin(), host.statuses.end(), "Skipping dir\\b.txt"), host.statuses.end());

    r.Selected.clear();
    r.Destination = d / "all";
    ASSERT_TRUE(RunOperation(r, host).Ok);
    EXPECT_EQ(ReadFile(d.path() / "all/a.txt"), a);
    EXPECT_EQ(ReadFile(d.path() / "all/dir/b.txt"), b);
    EXPECT_EQ(ReadFile(d.path() / "all/c.txt"), c);
}

}  // namespace
}  // namespace vur
