// Workbooks made by the writer's fuzzer from its corpus (fuzz/corpus/xls_writer/), read back by xlrd:
// every cell with its value, nothing else, and a sound stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "../../fuzz/xls_cells.h"
#include "test_support.h"

namespace {

using kelta::fuzz::XlsCell;
using kelta::test::TempDir;

// Three parent_path steps drop the file name, then core, then tests, leaving the folder that holds
// both fuzz/ and tests/.
const std::filesystem::path kSourceDir =
    std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();

// Encodes one 16-bit code unit as UTF-8 in one, two or three bytes, e.g. U+00C9 gives 0xC3 0x89
// and U+20AC gives 0xE2 0x82 0xAC.
std::string utf8(char16_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The text as the checker prints it with --escape.
std::string checkerText(const std::string& cp1252) {
    std::string out;
    // Backslash, tab, CR and LF become two-character escapes such as "\t"; every other byte goes
    // through the cp1252 table to Unicode and then to UTF-8.
    for (char byte : cp1252) {
        switch (byte) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // The cast to unsigned char keeps bytes above 0x7F from turning negative before
                // the table lookup.
                out += utf8(kelta::fuzz::unicodeOfCp1252(static_cast<unsigned char>(byte)));
        }
    }
    return out;
}

// Seventeen significant digits print every double so that it reads back to the same bits; NaN gets
// a fixed spelling because printf may put a sign on it.
std::string g17(double value) {
    if (std::isnan(value)) return "nan";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// Builds only the part of the checker's line before " | ", since the style that follows it is not
// compared here.
std::string expectedLine(std::size_t sheet, const XlsCell& c) {
    std::string line =
        "cell " + std::to_string(sheet) + " " + std::to_string(c.row) + " " + std::to_string(c.column) + " ";
    switch (c.kind) {
        case XlsCell::Kind::Text:
            return line + "text " + checkerText(c.text);
        case XlsCell::Kind::Number:
            return line + "number " + g17(c.number);
        case XlsCell::Kind::Blank:
            return line + "blank";
        case XlsCell::Kind::Date: {
            const double serial = kelta::fuzz::xlsSerial(c.date);
            char ymd[16] = "?";
            // Serials below 61 print "?" in the checker's output, so the expected line keeps the
            // date only from 61 on.
            if (serial >= 61)
                std::snprintf(ymd, sizeof ymd, "%04d-%02d-%02d", c.date.year, c.date.month, c.date.day);
            return line + "date " + ymd + " " + g17(serial);
        }
    }
    // Reached only if kind holds a value outside the four enumerators.
    return line;
}

}  // namespace

TEST(XlsFuzzCorpus, WorkbooksOfTheCorpusReadBackWithXlrd) {
    if (std::system("/usr/bin/python3 -c 'import xlrd, olefile' >/dev/null 2>&1") != 0) {
        if (std::getenv("KELTA_REQUIRE_READERS")) FAIL() << "python3-xlrd and python3-olefile needed";
        GTEST_SKIP() << "/usr/bin/python3 with xlrd and olefile is needed";
    }
    TempDir dir;
    std::size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(kSourceDir / "fuzz" / "corpus" / "xls_writer")) {
        const std::string input = kelta::test::readFile(entry.path().string());
        const auto sheets = kelta::fuzz::xlsSheetsFromInput(
            reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        // The same two files are overwritten for each corpus entry.
        const std::string path = dir.file("corpus.xls"), out = dir.file("check.txt");
        kelta::fuzz::writeXlsSheets(sheets, path);
        const std::string command = "/usr/bin/python3 '" +
                                    (kSourceDir / "tests" / "tools" / "xls_check.py").string() + "' '" +
                                    path + "' --all-cells --escape >'" + out + "' 2>&1";
        // ASSERT stops the test at the first failing workbook and shows what the checker printed,
        // stderr included.
        ASSERT_EQ(std::system(command.c_str()), 0) << kelta::test::readFile(out);

        std::set<std::string> expected, got;
        for (std::size_t s = 0; s < sheets.size(); ++s)
            for (const XlsCell& c : sheets[s].cells) expected.insert(expectedLine(s, c));
        std::istringstream lines(kelta::test::readFile(out));
        bool structureOk = false;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_NE(line.rfind("warning", 0), 0u) << entry.path().filename() << ": " << line;
            if (line == "structure ok") structureOk = true;
            // The style is the last field, so cutting at the last " | " leaves the cell part
            // intact even when the text itself contains " | ".
            if (line.rfind("cell ", 0) == 0) got.insert(line.substr(0, line.rfind(" | ")));
        }
        EXPECT_TRUE(structureOk) << entry.path().filename();
        // Guards against an input that yields no cells, which would let the set comparison below
        // pass with nothing in it.
        EXPECT_FALSE(expected.empty()) << entry.path().filename();
        // Comparing sets ignores order and catches both missing and extra cells; identical lines
        // collapse into one.
        EXPECT_EQ(got, expected) << entry.path().filename();
        ++files;
    }
    // Expects at least three inputs in the corpus, so an empty or misplaced folder fails instead
    // of passing silently.
    EXPECT_GE(files, 3u);
}
