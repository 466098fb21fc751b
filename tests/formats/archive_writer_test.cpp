// SPDX-License-Identifier: MIT
// The archive's name chooses what is written; names VUR cannot write are refused with the list of those it can.
#include <gtest/gtest.h>

#include "base/error.h"
#include "formats/archive_writer.h"

namespace vur {
namespace {

TEST(ArchiveWriter, TheNameChoosesTheFormat) {
    const struct {
        const char* name;
        std::optional<TWriteFormat> format;
    } cases[] = {
        {"a.vur", TWriteFormat::Vur2},
        {"dir.zip/A.ZIP", TWriteFormat::Zip},
        {"a.7z", TWriteFormat::SevenZip},
        {"a.tar", TWriteFormat::Tar},
        {"a.Tar.Gz", TWriteFormat::TarGz},
        {"a.tgz", TWriteFormat::TarGz},
        {"a.tar.bz2", TWriteFormat::TarBz2},
        {"a.tar.xz", TWriteFormat::TarXz},
        {"a.tar.zst", TWriteFormat::TarZst},
        {"a.gz", std::nullopt},
        {"a.tar.lz", std::nullopt},
        {"a.zip.rar", std::nullopt},
        // No extension: the program's own format, as before names chose it.
        {"a.vur/b", TWriteFormat::Vur2},
        {".zip", TWriteFormat::Vur2},
        {"a", TWriteFormat::Vur2},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteFormatForName(c.name), c.format) << c.name;
    try {
        WriteFormatOrError("/x/a.rar");
        ADD_FAILURE() << "no error";
    } catch (const VurError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot write /x/a.rar: VUR writes archives named .vur, .zip, .7z, .tar, .tar.gz, .tgz, "
                     ".tar.bz2, .tar.xz or .tar.zst");
    }
}

}  // namespace
}  // namespace vur
