// SPDX-License-Identifier: MIT
// vurc a onto an existing archive adds to it (-f replaces it, -y/-n answer for same-named entries); vurc d deletes entries.
#include <gtest/gtest.h>

#include "../test_util.h"

namespace vur {
namespace {

using test::Quote;
using test::ScratchDir;
using test::WriteFile;

std::string Vurc(const std::string& args) { return std::string(VURC_PATH) + " " + args; }

// The same steps run against a .vur and a .zip archive.
TEST(VurcChange, AddingToDeletingFromAndReplacingArchives) {
    for (const char* name : {"x.vur", "x.zip"}) {
        SCOPED_TRACE(name);
        ScratchDir d;
        const std::string a = Quote(d / name);
        WriteFile(d.path() / "one.txt", "one\n");
        WriteFile(d.path() / "two.txt", "two\n");
        auto list = [&] { return test::Run(Vurc("l --tsv " + a)).out; };
        // A step that starts with '!' rewrites a source file and runs nothing: "second\n" is 7
        // bytes. With -n the existing two.txt keeps size 4, while -y replaces it. Deleting a
        // missing name exits 2 and leaves the archive unchanged, and -f rebuilds the archive from
        // scratch.
        struct Step {
            std::string args;
            int code;
            std::string listing;  // names and sizes, in order
        } steps[] = {
            {"a " + a + " " + Quote(d / "one.txt"), 0, "one.txt 4"},
            {"a " + a + " " + Quote(d / "two.txt"), 0, "one.txt 4|two.txt 4"},
            {"!two.txt=second\n", 0, ""},
            {"a -n " + a + " " + Quote(d / "two.txt"), 0, "one.txt 4|two.txt 4"},
            {"a -y " + a + " " + Quote(d / "two.txt"), 0, "one.txt 4|two.txt 7"},
            {"d " + a + " one.txt", 0, "two.txt 7"},
            {"d " + a + " missing.txt", 2, "two.txt 7"},
            {"a -f " + a + " " + Quote(d / "one.txt"), 0, "one.txt 4"},
        };
        for (const auto& s : steps) {
            if (s.args[0] == '!') {  // change a source file
                const auto eq = s.args.find('=');
                WriteFile(d.path() / s.args.substr(1, eq - 1), s.args.substr(eq + 1));
                continue;
            }
            SCOPED_TRACE(s.args);
            // Standard input comes from /dev/null, so a question about same-named entries finds no
            // answer instead of waiting on a terminal.
            const auto r = test::Run(Vurc(s.args) + " </dev/null");
            EXPECT_EQ(r.code, s.code) << r.out;
            std::string got;
            const std::string rows = list();
            // Each TSV row is reduced to "name size", joined with '|'; a last row without a
            // newline ends the loop through npos.
            for (size_t at = 0; at < rows.size();) {
                const size_t nl = rows.find('\n', at);
                const std::string row = rows.substr(at, nl - at);
                const size_t t1 = row.find('\t'), t2 = row.find('\t', t1 + 1);
                if (!got.empty()) got += '|';
                got += row.substr(0, t1) + " " + row.substr(t1 + 1, t2 - t1 - 1);
                at = nl == std::string::npos ? rows.size() : nl + 1;
            }
            EXPECT_EQ(got, s.listing);
        }
    }
}

}  // namespace
}  // namespace vur
