// SPDX-License-Identifier: MIT
// vurc's bash completion: commands, options, method names, archives by extension, entry names from the archive.
#include <gtest/gtest.h>

#include "../test_util.h"

namespace vur {
namespace {

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

TEST(VurcCompletion, OffersWhatEachWordCanBe) {
    if (!std::filesystem::exists(kBashCompletion)) GTEST_SKIP() << "bash-completion is not installed";
    test::ScratchDir dir;
    test::WriteFile(dir.path() / "d/sub/one.txt", "1");
    test::WriteFile(dir.path() / "d/two words.txt", "2");
    test::WriteFile(dir.path() / "notes.txt", "");
    test::WriteFile(dir.path() / "maps.PK3", "");
    test::WriteFile(dir.path() / "setup.exe", "");
    const std::string vurcDir = std::filesystem::path(VURC_PATH).parent_path().string();
    ASSERT_EQ(test::Run("cd " + test::Quote(dir.path()) + " && " + VURC_PATH + " a -m store t.vur d").code, 0);

    // Each case: the words typed (the last is being completed) and the offers.
    struct Case {
        const char* words;
        const char* offers;
    };
    const Case kCases[] = {
        {"vurc ''", "l|list|a|add|x|extract|e|extract-flat|t|test|d|delete|--help|--version"},
        {"vurc x -", "--output|--yes|--no|--password|--jobs|--help"},
        {"vurc l --", "--tsv|--json|--help"},
        {"vurc a -m b", "bzip2|best"},
        {"vurc a --method=p", "ppmd"},
        {"vurc t ''", "maps.PK3|setup.exe|t.vur|d"},  // archives by the table's extensions, and folders
        // Entry names in archive order, escaped for the shell.
        {"vurc x -o out t.vur d/", "d/two\\ words.txt|d/sub/one.txt"},
        {"vurc x t.vur -- d/s", "d/sub/one.txt"},
    };
    const std::string script = std::string("source ") + kBashCompletion + "; source " +
                               test::Quote(VURC_COMPLETION) +
                               "; export PATH=" + test::Quote(vurcDir) + ":$PATH; cd " + test::Quote(dir.path()) +
                               "; complete_words() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMP_LINE=\"$*\";"
                               " COMP_POINT=${#COMP_LINE}; COMPREPLY=(); _vurc;"
                               " local IFS='|'; printf '%s\\n' \"${COMPREPLY[*]}\"; }; ";
    for (const Case& c : kCases) {
        const auto r = test::Run("bash -c " + test::Quote(script + "complete_words " + c.words));
        EXPECT_EQ(r.out, std::string(c.offers) + "\n") << c.words;
    }
}

}  // namespace
}  // namespace vur
