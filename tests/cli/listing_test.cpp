// SPDX-License-Identifier: MIT
// vurc l's three forms: names escaped in each, one line per entry, the table streamed after its measured rows.
#include "cli/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace vur {
namespace {

// Runs the printer over rows into a string.
std::string Print(TListFormat format, const std::vector<TListLine>& rows) {
    // open_memstream grows its own buffer; data and size are reliable only after the stream is
    // flushed or closed.
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = ::open_memstream(&data, &size);
    {
        // The printer lives in its own scope, so it is gone before the stream it writes to is
        // closed.
        TListPrinter p(format, out);
        for (const auto& r : rows) p.Add(r);
        p.Finish();
    }
    std::fclose(out);
    // The buffer belongs to the caller after fclose, so it is copied and then freed with free.
    std::string s(data, size);
    std::free(data);
    return s;
}

TListLine Row(const std::string& name, const std::string& path = "", int64_t size = 5) {
    // Only name, path and size vary: packed is 3, the method PPMd, the CRC "0000ABCD", and the
    // entry is not encrypted.
    return TListLine{name, path, size, 3, "PPMd", "0000ABCD", false};
}

TEST(ListPrinter, JsonEscapesEveryNameUnambiguously) {
    struct Case {
        const char* name;
        const char* json;  // the "name" value as written
    };
    const Case kCases[] = {
        {"plain.txt", "\"plain.txt\""},
        {"caf\xC3\xA9 \xE6\x97\xA5.txt", "\"caf\xC3\xA9 \xE6\x97\xA5.txt\""},  // UTF-8 passes unchanged
        {"q\"b\\s", "\"q\\\"b\\\\s\""},
        {"t\tn\nr\r", "\"t\\tn\\nr\\r\""},
        {"esc\x1b[2J del\x7f", "\"esc\\u001b[2J del\\u007f\""},
        {"c1\xC2\x85", "\"c1\\u0085\""},                    // NEL
        {"bidi\xE2\x80\xAEtxt.exe", "\"bidi\\u202etxt.exe\""},  // right-to-left override
        {"iso\xE2\x81\xA6", "\"iso\\u2066\""},
        {"bad\xFF\xC3", "\"bad\\udcff\\udcc3\""},              // bytes that are not UTF-8
        {"over\xC0\xAF", "\"over\\udcc0\\udcaf\""},            // an overlong '/'
    };
    for (const Case& c : kCases) {
        const std::string line = JsonLine(Row(c.name));
        // rfind at position 0 tests for a prefix, so "name" must be the first key, followed by a
        // comma; the single newline must be the last character.
        EXPECT_EQ(line.rfind(std::string("{\"name\":") + c.json + ",", 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    }
    // Backslashes in the path are doubled, an empty CRC is written as "", and the keys keep a
    // fixed order ending in "encrypted".
    TListLine r = Row("a.txt", "d\\e\\");
    r.Encrypted = true;
    r.Crc.clear();
    EXPECT_EQ(JsonLine(r), "{\"name\":\"a.txt\",\"path\":\"d\\\\e\\\\\",\"size\":5,\"packed\":3,"
                           "\"method\":\"PPMd\",\"crc\":\"\",\"encrypted\":true}\n");
}

TEST(ListPrinter, TsvAndJsonKeepOneLinePerEntryWhateverTheNames) {
    // Tabs, newlines and carriage returns in names and paths are escaped, so each entry stays on
    // one line; six TSV columns mean exactly five tabs.
    const std::vector<TListLine> rows = {Row("a\tb\nc\rd"), Row("x\n", "p\tq\\"), Row("plain")};
    for (const TListFormat f : {TListFormat::Tsv, TListFormat::Json}) {
        const std::string out = Print(f, rows);
        std::istringstream in(out);
        int lines = 0;
        for (std::string line; std::getline(in, line);) {
            ++lines;
            if (f == TListFormat::Tsv) {
                EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 5) << line;
            }
        }
        EXPECT_EQ(lines, 3) << out;
    }
    // The TSV columns are name, size, packed size, method, CRC and path, with the path last; "\n"
    // becomes a backslash and n, and a backslash is doubled.
    EXPECT_EQ(Print(TListFormat::Tsv, {Row("x\n", "p\tq\\")}), "x\\n\t5\t3\tPPMd\t0000ABCD\tp\\tq\\\\\n");
}

TEST(ListPrinter, TableIsMeasuredOnItsFirstRowsAndThenStreamed) {
    // Widths come from the measured rows; a wider name after them pushes only its own row.
    std::vector<TListLine> rows(TListPrinter::kMeasuredRows, Row("n"));
    rows[7] = Row("longer-name", "", 1234567);
    rows.push_back(Row("a-much-longer-name-after-the-measured-rows"));
    rows.push_back(Row("z"));
    const std::string out = Print(TListFormat::Table, rows);
    std::istringstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), rows.size() + 1);
    // Columns are separated by two spaces and the numbers are right-aligned; a row with an empty
    // path ends after the CRC, with no trailing spaces.
    EXPECT_EQ(lines[0], "Name              Size  Packed  Method  CRC       Path");
    EXPECT_EQ(lines[8], "longer-name  1,234,567       3  PPMd    0000ABCD");
    EXPECT_EQ(lines[1], "n                    5       3  PPMd    0000ABCD");
    // A wider name after the measured rows pushes only its own columns to the right; the row after
    // it uses the measured widths again.
    EXPECT_EQ(lines[rows.size() - 1], "a-much-longer-name-after-the-measured-rows          5       3  PPMd    0000ABCD");
    EXPECT_EQ(lines[rows.size()], "z                    5       3  PPMd    0000ABCD");

    // Names are shown escaped and measured as shown.
    const std::string hostile = Print(TListFormat::Table, {Row("\x1b]0;title\a"), Row("ok")});
    // The escaped name is 24 characters wide, against 10 raw bytes, and the name column is sized
    // from the 24.
    EXPECT_EQ(hostile, "Name                      Size  Packed  Method  CRC       Path\n"
                       "<U+001B>]0;title<U+0007>     5       3  PPMd    0000ABCD\n"
                       "ok                           5       3  PPMd    0000ABCD\n");
}

}  // namespace
}  // namespace vur
