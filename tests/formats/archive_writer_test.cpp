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

// An archive can be changed only where its name and its content agree on a
// format VUR writes: rewriting it by the name alone would turn its entries
// into another format or fail halfway.
TEST(ArchiveWriter, OnlyArchivesWhoseNameAndContentAgreeCanBeChanged) {
    const struct {
        const char* name;
        TArchiveType type;
        bool changeable;
    } cases[] = {
        {"a.vur", atVur2, true},     {"a", atVur2, true},         {"a.zip", atZip, true},
        {"a.tar", atTar, true},      {"a.tgz", atGzip, true},     {"a.tar.gz", atGzip, true},
        {"a.tar.bz2", atBzip2, true}, {"a.tar.xz", atXz, true},    {"a.tar.zst", atZstd, true},
        {"a.7z", at7z, true},
        {"a.zip", atVur2, false},    // VUR2 bytes under a ZIP name
        {"a.exe", atVur2, false},    // behind a program stub
        {"a.jar", atZip, false},     {"a.pak", atPak, false},     {"a.feno", atFeno, false},
        {"a.tar.gz", atTar, false},  // a plain tar under a compressed name
        {"a.gz", atGzip, false},     {"a.rar", atRar, false},     {"a", atZip, false},
    };
    for (const auto& c : cases) EXPECT_EQ(CanChangeArchive(c.name, c.type), c.changeable) << c.name;
}

}  // namespace
}  // namespace vur
