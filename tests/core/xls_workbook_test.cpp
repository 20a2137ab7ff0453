// The workbook writer, checked by reading its files back with xlrd (and olefile for the container).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "error.h"
#include "test_support.h"
#include "xls/compound_file.h"
#include "xls/shared_strings.h"
#include "xls/workbook.h"

namespace {

using kelta::test::TempDir;
using namespace kelta::xls;

// Two parent steps from this file reach tests/, where tools/xls_check.py lives.
const std::string kChecker =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "tools" / "xls_check.py").string();

bool readerAvailable() {
    // The static runs the probe once per process, so every test that checks for the readers shares
    // one result.
    static const bool available =
        std::system("/usr/bin/python3 -c 'import xlrd, olefile' >/dev/null 2>&1") == 0;
    return available;
}

// Skips without the readers, unless the run demands them (the test script does).
#define REQUIRE_READER()                                                                            \
    if (!readerAvailable()) {                                                                      \
        if (std::getenv("KELTA_REQUIRE_READERS")) FAIL() << "python3-xlrd and python3-olefile needed"; \
        GTEST_SKIP() << "/usr/bin/python3 with xlrd and olefile is needed";                        \
    }

// What xlrd reads from the file: the checker's lines.
std::vector<std::string> readBack(const TempDir& dir, const std::string& path, const std::string& args = {}) {
    // Every call writes to the same check.txt in the folder, so each call replaces what the
    // previous one read.
    const std::string out = dir.file("check.txt");
    const std::string command =
        "/usr/bin/python3 '" + kChecker + "' '" + path + "' " + args + " >'" + out + "' 2>&1";
    // stderr goes into the same file through 2>&1, so the checker's errors appear in the failure
    // message.
    int rc = std::system(command.c_str());
    std::vector<std::string> lines;
    std::istringstream in(kelta::test::readFile(out));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // EXPECT rather than ASSERT, so the lines still come back and the caller's checks can show
    // what the checker did print.
    EXPECT_EQ(rc, 0) << kelta::test::readFile(out);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// The file is sound for the reader: no warnings, a well-formed stream.
void expectClean(const std::vector<std::string>& lines) {
    // rfind with position 0 matches only at the start, so this checks that no line begins with
    // "warning".
    for (const std::string& line : lines) EXPECT_EQ(line.rfind("warning", 0), std::string::npos) << line;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "structure ok"), lines.end()) << joined(lines);
}

// The arguments are parenthesised so that expressions can be passed, and on failure the whole
// output is printed after the missing line.
#define EXPECT_LINE(lines, line)                                                \
    EXPECT_NE(std::find((lines).begin(), (lines).end(), (line)), (lines).end()) \
        << "missing: " << (line) << "\n"                                        \
        << joined(lines)

std::string g17(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The style the checker reports for cells written without a style index: default font, General and
// Bottom alignment, General format.
const std::string kPlain = "font=Arial/200/normal/auto fill=none border=none h=0 v=2 fmt=General";

TEST(XlsWorkbook, TitleBlockAndHeaderRowKeepTheirFormatting) {
    REQUIRE_READER();
    TempDir dir;
    Workbook book;
    const int titleFont = book.addFont({"Tahoma", 400, true, 0x800000});
    const int headerFont = book.addFont({"Arial", 160, true, 0xFFFFFF});
    // Adding a font equal to an existing one is expected to return the existing index.
    EXPECT_EQ(book.addFont({"Tahoma", 400, true, 0x800000}), titleFont);
    // Font index 4 is refused by addStyle, so a font that is added must never be given that index.
    EXPECT_NE(titleFont, 4);
    const int title = book.addStyle({titleFont, kNoColor, kNoColor, HAlign::Center, VAlign::Center, 0});
    const int header = book.addStyle({headerFont, 0x408080, 0x000000, HAlign::Center, VAlign::Center, 0});
    EXPECT_EQ(book.addStyle({headerFont, 0x408080, 0x000000, HAlign::Center, VAlign::Center, 0}), header);
    // Font 0 is the default Arial 200 font, as the expected line for row 7 shows.
    const int left = book.addStyle({0, 0xFFFFCC, 0x808080, HAlign::Left, VAlign::Top, 0});

    Worksheet& sheet = book.addWorksheet("MASTER");
    // The reader expects (chars * 7 + 5) * 256 / 7 in integer arithmetic, e.g. 5 characters give
    // 10240 / 7 = 1462.
    sheet.setColumnWidth(0, columnWidth(5));
    sheet.setColumnWidth(1, columnWidth(30));
    sheet.setRowHeight(0, 1125);
    // Read back as a merge on row 0 over columns 1 to 9; the blanks below give the covered cells
    // the title style.
    sheet.merge(0, 1, 0, 9);
    sheet.setText(0, 1, "PRODUCT MASTER", title);
    for (int c = 2; c <= 9; ++c) sheet.setBlank(0, c, title);
    sheet.setRowHeight(6, 400);
    sheet.setText(6, 0, "No", header);
    sheet.setText(6, 1, "Name", header);
    sheet.setText(7, 1, "left top", left);
    book.save(dir.file("title.xls"));

    auto lines = readBack(dir, dir.file("title.xls"), "--all-cells");
    expectClean(lines);
    EXPECT_LINE(lines, "container streams=Workbook size=4096");
    // The last row used is 7 and the last column is 9, so the reader counts 8 rows and 10 columns.
    EXPECT_LINE(lines, "sheet 0 MASTER rows=8 cols=10");
    EXPECT_LINE(lines, "merged 0 0 0 1 9");
    EXPECT_LINE(lines, "height 0 0 1125");
    EXPECT_LINE(lines, "height 0 6 400");
    EXPECT_LINE(lines, "width 0 0 " + std::to_string((5 * 7 + 5) * 256 / 7));
    EXPECT_LINE(lines, "width 0 1 " + std::to_string((30 * 7 + 5) * 256 / 7));
    // h=2 v=1 is Center and Center; the row 7 style shows Left and Top as h=1 v=0, and kPlain
    // shows General and Bottom as h=0 v=2.
    const std::string titleStyle = "font=Tahoma/400/bold/#800000 fill=none border=none h=2 v=1 fmt=General";
    const std::string headerStyle =
        "font=Arial/160/bold/#FFFFFF fill=#408080 border=thin:#000000 h=2 v=1 fmt=General";
    EXPECT_LINE(lines, "cell 0 0 1 text PRODUCT MASTER | " + titleStyle);
    EXPECT_LINE(lines, "cell 0 0 9 blank | " + titleStyle);
    EXPECT_LINE(lines, "cell 0 6 0 text No | " + headerStyle);
    EXPECT_LINE(lines, "cell 0 6 1 text Name | " + headerStyle);
    EXPECT_LINE(lines,
                "cell 0 7 1 text left top | font=Arial/200/normal/auto fill=#FFFFCC border=thin:#808080 h=1 "
                "v=0 fmt=General");
}

TEST(XlsWorkbook, NumbersReadBackExactly) {
    REQUIRE_READER();
    // Integers, fractions of hundredths, the edges of the 30-bit RK integers and values RK cannot hold.
    const std::vector<double> values = {0,
                                        1,
                                        -1,
                                        42,
                                        1.5,
                                        -3.75,
                                        0.01,
                                        12345.67,
                                        -0.05,
                                        0.1,
                                        1.0 / 3,
                                        3.141592653589793,
                                        536870911,
                                        536870912,
                                        -536870912,
                                        -536870913,
                                        123456789012.0,
                                        1e15,
                                        1e300,
                                        -2.5e-300,
                                        5e-324,
                                        -0.0,
                                        4294967296.5,
                                        1234567.891,
                                        99999999.99};
    TempDir dir;
    Workbook book;
    Worksheet& sheet = book.addWorksheet("Numbers");
    const int n = static_cast<int>(values.size());
    // Row 0 puts every value in consecutive columns, so all of them sit in one run of cells.
    for (int i = 0; i < n; ++i) sheet.setNumber(0, i, values[static_cast<std::size_t>(i)]);  // one run
    for (int i = 0; i < n; ++i)
        sheet.setNumber(1 + i, 2 * i % 7, values[static_cast<std::size_t>(i)]);                  // alone
    for (int i = 0; i < n; i += 2) sheet.setNumber(40, i, values[static_cast<std::size_t>(i)]);  // with gaps
    book.save(dir.file("numbers.xls"));

    auto lines = readBack(dir, dir.file("numbers.xls"), "--all-cells");
    expectClean(lines);
    for (int i = 0; i < n; ++i) {
        // Comparing %.17g text catches any change in the bits; -0.0 prints as "-0", so a lost sign
        // fails too.
        const std::string v = g17(values[static_cast<std::size_t>(i)]);
        EXPECT_LINE(lines, "cell 0 0 " + std::to_string(i) + " number " + v + " | " + kPlain);
        EXPECT_LINE(lines, "cell 0 " + std::to_string(1 + i) + " " + std::to_string(2 * i % 7) + " number " +
                               v + " | " + kPlain);
        if (i % 2 == 0) {
            EXPECT_LINE(lines, "cell 0 40 " + std::to_string(i) + " number " + v + " | " + kPlain);
        }
    }
}

TEST(XlsWorkbook, DatesTextsAndBlanks) {
    REQUIRE_READER();
    TempDir dir;
    Workbook book;
    const int dateStyle = book.addStyle(
        {0, kNoColor, kNoColor, HAlign::General, VAlign::Bottom, book.addNumberFormat("dd/mm/yyyy")});
    // Adding a format string that already exists is expected to return the same number, 164, the
    // first one given to a custom format.
    EXPECT_EQ(book.addNumberFormat("dd/mm/yyyy"), 164);
    const int boxed = book.addStyle({0, 0xC0C0C0, 0x000000, HAlign::Right, VAlign::Bottom, 0});
    Worksheet& sheet = book.addWorksheet("Data");
    sheet.setDate(0, 0, {2017, 3, 5}, dateStyle);
    // 1 March 1900 is serial 61, because the count includes the nonexistent 29 February 1900 as
    // 60.
    sheet.setDate(0, 1, {1900, 3, 1}, dateStyle);
    sheet.setDate(0, 2, {2024, 2, 29}, dateStyle);
    sheet.setDate(0, 3, {1900, 2, 28}, dateStyle);
    // Texts are passed as cp1252 bytes; 0xC9 reads back as É.
    sheet.setText(1, 0, "CAF\xC9");
    sheet.setText(1, 1, "\x99 \x80 \x8A\x9F");
    sheet.setText(1, 2, "");
    sheet.setText(1, 3, "plain ASCII");
    sheet.setText(1, 5, "CAF\xC9");  // shared with B2
    sheet.setBlank(2, 0, boxed);     // BLANK
    sheet.setBlank(2, 2, boxed);     // MULBLANK of three
    sheet.setBlank(2, 3, boxed);
    sheet.setBlank(2, 4, boxed);
    sheet.setNumber(2, 5, 7, boxed);
    // A date before 1900 is refused, and the sheet stays usable for the save that follows.
    EXPECT_THROW(sheet.setDate(3, 0, {1899, 12, 31}, dateStyle), kelta::Error);
    book.save(dir.file("data.xls"));

    // "--cell 0 2 1" asks for a cell that was never written, which the checker reports as "none".
    auto lines = readBack(dir, dir.file("data.xls"), "--all-cells --cell 0 2 1");
    expectClean(lines);
    const std::string date = "font=Arial/200/normal/auto fill=none border=none h=0 v=2 fmt=dd/mm/yyyy";
    EXPECT_LINE(lines, "cell 0 0 0 date 2017-03-05 42799 | " + date);
    EXPECT_LINE(lines, "cell 0 0 1 date 1900-03-01 61 | " + date);
    EXPECT_LINE(lines, "cell 0 0 2 date 2024-02-29 45351 | " + date);
    EXPECT_LINE(lines, "cell 0 0 3 date ? 59 | " + date);  // xlrd refuses serials before 61
    EXPECT_LINE(lines, "cell 0 1 0 text CAF\u00C9 | " + kPlain);
    EXPECT_LINE(lines, "cell 0 1 1 text \u2122 \u20AC \u0160\u0178 | " + kPlain);
    EXPECT_LINE(lines, "cell 0 1 2 text  | " + kPlain);
    EXPECT_LINE(lines, "cell 0 1 3 text plain ASCII | " + kPlain);
    EXPECT_LINE(lines, "cell 0 1 5 text CAF\u00C9 | " + kPlain);
    const std::string boxedStyle =
        "font=Arial/200/normal/auto fill=#C0C0C0 border=thin:#000000 h=3 v=2 fmt=General";
    for (int c : {0, 2, 3, 4}) EXPECT_LINE(lines, "cell 0 2 " + std::to_string(c) + " blank | " + boxedStyle);
    EXPECT_LINE(lines, "cell 0 2 5 number 7 | " + boxedStyle);
    EXPECT_LINE(lines, "cell 0 2 1 none");
    // There are four dates plus the 7 as numbers; total = 42799 + 61 + 45351 + 59 + 7 = 88277, and
    // chars = 4 + 6 + 0 + 11 + 4 = 25 bytes of text.
    EXPECT_LINE(lines, "sum 0 numbers=5 texts=5 blanks=4 total=88277 chars=25");
}

TEST(XlsWorkbook, StringTableAcrossContinueRecords) {
    REQUIRE_READER();
    TempDir dir;
    Workbook book;
    Worksheet& sheet = book.addWorksheet("Strings");
    // Thousands of distinct strings, some with 16-bit characters, and long strings that cross one or
    // several record boundaries in both widths.
    std::uint64_t chars = 0;
    const std::string longNarrow(20000, 'n');
    std::string longWide(9000, 'w');
    longWide[0] = '\xC9';
    const std::string maximal(32767, 'm');
    int row = 0;
    for (; row < 6000; ++row) {
        // Rows divisible by 3 get the accented spelling, e.g. row 5997, while row 4001 gets plain
        // "item".
        std::string text = (row % 3 ? "item " : "it\xE9m ") + std::to_string(row);
        sheet.setText(row, 0, text);
        chars += text.size();
        // Rows 500, 1500 and so on up to 5500 each add two long texts: 12 more strings in all.
        if (row % 1000 == 500) {
            sheet.setText(row, 1, longNarrow);
            sheet.setText(row, 2, longWide);
            chars += longNarrow.size() + longWide.size();
        }
    }
    // The loop leaves row at 6000, so the 32767-character text goes on the next row.
    sheet.setText(row, 0, maximal);
    chars += maximal.size();
    // One character past the longest text that is accepted must throw.
    EXPECT_THROW(sheet.setText(row + 1, 0, std::string(32768, 'x')), kelta::Error);
    book.save(dir.file("strings.xls"));

    auto lines = readBack(dir, dir.file("strings.xls"),
                          "--cell 0 0 0 --cell 0 5997 0 --cell 0 4001 0 --cell 0 6000 0");
    expectClean(lines);
    EXPECT_LINE(lines, "sum 0 numbers=0 texts=" + std::to_string(6000 + 12 + 1) +
                           " blanks=0 total=0 chars=" + std::to_string(chars));
    EXPECT_LINE(lines, "cell 0 0 0 text it\u00E9m 0 | " + kPlain);
    EXPECT_LINE(lines, "cell 0 5997 0 text it\u00E9m 5997 | " + kPlain);
    EXPECT_LINE(lines, "cell 0 4001 0 text item 4001 | " + kPlain);
    EXPECT_LINE(lines, "cell 0 6000 0 text " + maximal + " | " + kPlain);
    // The two long strings are read in a second run of the checker, which overwrites check.txt.
    auto longLines = readBack(dir, dir.file("strings.xls"), "--cell 0 500 1 --cell 0 4500 2");
    EXPECT_LINE(longLines, "cell 0 500 1 text " + longNarrow + " | " + kPlain);
    EXPECT_LINE(longLines, "cell 0 4500 2 text \u00C9" + longWide.substr(1) + " | " + kPlain);
}

TEST(XlsWorkbook, FullSheetsOfRowsInSeveralSheets) {
    REQUIRE_READER();
    TempDir dir;
    Workbook book;
    std::size_t chars = 0;
    for (int s = 0; s < 3; ++s) {
        Worksheet& sheet = book.addWorksheet("Part " + std::to_string(s + 1));
        // Sheet 1 is short, and sheets 0 and 2 fill all kMaxRows rows, which the reader reports as
        // 65536.
        const int rows = s == 1 ? 10 : kMaxRows;
        sheet.setRowHeight(0, 1125);
        for (int r = 0; r < rows; ++r) {
            sheet.setNumber(r, 0, r);
            // Codes repeat every 5000 rows, so row 65535 holds "code 535".
            const std::string code = "code " + std::to_string(r % 5000);
            sheet.setText(r, 1, code);
            sheet.setNumber(r, 2, r + 0.25);
            if (s == 0) chars += code.size();
        }
        // The height of the last row is set after all of its cells are written, which is accepted
        // because its block is still the last one.
        if (s == 2) sheet.setRowHeight(kMaxRows - 1, 300);
    }
    book.save(dir.file("full.xls"));

    auto lines = readBack(dir, dir.file("full.xls"), "--cell 0 65535 1 --cell 2 65535 2 --cell 1 9 0");
    expectClean(lines);
    EXPECT_LINE(lines, "sheet 0 Part 1 rows=65536 cols=3");
    EXPECT_LINE(lines, "sheet 1 Part 2 rows=10 cols=3");
    EXPECT_LINE(lines, "sheet 2 Part 3 rows=65536 cols=3");
    EXPECT_LINE(lines, "height 2 65535 300");
    EXPECT_LINE(lines, "cell 0 65535 1 text code 535 | " + kPlain);
    EXPECT_LINE(lines, "cell 2 65535 2 number 65535.25 | " + kPlain);
    EXPECT_LINE(lines, "cell 1 9 0 number 9 | " + kPlain);
    double sheetTotal = 0;
    // Each row adds r + (r + 0.25), and the sum is printed with %.17g like the checker does.
    for (int r = 0; r < kMaxRows; ++r) sheetTotal += 2.0 * r + 0.25;
    EXPECT_LINE(lines, "sum 0 numbers=131072 texts=65536 blanks=0 total=" + g17(sheetTotal) +
                           " chars=" + std::to_string(chars));
}

// Files on both sides of the size where the header's 109 FAT sector numbers run out.
TEST(XlsWorkbook, LargeFilesUseDifatSectors) {
    REQUIRE_READER();
    for (int rows : {54000, 56000, 130000}) {
        SCOPED_TRACE(rows);
        TempDir dir;
        Workbook book;
        double total = 0;
        int sheetRow = 0;
        Worksheet* sheet = &book.addWorksheet("Sheet1");
        for (int r = 0; r < rows; ++r, ++sheetRow) {
            // A new sheet starts every kMaxRows rows, so 130000 rows spread over Sheet1 and
            // Sheet2.
            if (sheetRow == kMaxRows) {
                sheet = &book.addWorksheet("Sheet" + std::to_string(r / kMaxRows + 1));
                sheetRow = 0;
            }
            for (int c = 0; c < 6; ++c) {
                double value = r * 1.1 + c / 3.0;  // NUMBER records: 18 bytes a cell
                sheet->setNumber(sheetRow, c, value);
                total += value;
            }
        }
        book.save(dir.file("large.xls"));
        const auto size = std::filesystem::file_size(dir.file("large.xls"));
        // The file size less the 512-byte header is given to the layout function to tell which
        // side of the DIFAT threshold this file lies on.
        const CompoundLayout layout = compoundLayout(size - 512);
        if (rows == 54000)
            EXPECT_EQ(layout.difatSectors, 0u) << size;
        else
            EXPECT_GT(layout.difatSectors, 0u) << size;

        auto lines = readBack(dir, dir.file("large.xls"));
        expectClean(lines);
        // Only the first sheet is checked, so it is capped at kMaxRows rows.
        const auto sheetRows = std::min(rows, kMaxRows);
        EXPECT_LINE(lines, "sheet 0 Sheet1 rows=" + std::to_string(sheetRows) + " cols=6");
        double sheetTotal = 0;
        for (int r = 0; r < sheetRows; ++r)
            for (int c = 0; c < 6; ++c) sheetTotal += r * 1.1 + c / 3.0;
        EXPECT_LINE(lines, "sum 0 numbers=" + std::to_string(6 * sheetRows) +
                               " texts=0 blanks=0 total=" + g17(sheetTotal) + " chars=0");
    }
}

TEST(XlsCompoundFile, LayoutAroundTheDifatThreshold) {
    struct Case {
        std::uint64_t streamSize;
        std::uint32_t fat, difat;
    };
    // 109 FAT sectors map 13952 sectors: the stream, one directory sector and the FAT itself.
    const std::uint64_t lastWithoutDifat = (13952ull - 1 - 109) * 512;
    // For example 126 stream sectors + 1 directory + 1 FAT fill exactly 128 entries, while 127
    // need a second FAT sector.
    for (const Case& c : {Case{0, 1, 0}, Case{4096, 1, 0}, Case{126 * 512, 1, 0}, Case{127 * 512, 2, 0},
                          Case{lastWithoutDifat, 109, 0}, Case{lastWithoutDifat + 1, 110, 1},
                          Case{1000ull * 1000 * 1000, 15380, 121}}) {
        SCOPED_TRACE(c.streamSize);
        CompoundLayout layout = compoundLayout(c.streamSize);
        EXPECT_EQ(layout.fatSectors, c.fat);
        EXPECT_EQ(layout.difatSectors, c.difat);
        std::uint64_t sectors =
            std::uint64_t{layout.streamSectors} + 1 + layout.fatSectors + layout.difatSectors;
        // The two checks require the smallest FAT that can map every sector, including the FAT and
        // DIFAT sectors themselves.
        EXPECT_GE(std::uint64_t{layout.fatSectors} * 128, sectors);
        EXPECT_LT(std::uint64_t{layout.fatSectors - 1} * 128, sectors);
    }
}

TEST(XlsWorkbook, RefusesWhatTheFormatCannotHold) {
    Workbook book;
    Worksheet& sheet = book.addWorksheet("Sheet1");
    // Sheet names are compared without case, so "sheet1" clashes with "Sheet1".
    EXPECT_THROW(book.addWorksheet("sheet1"), kelta::Error);
    for (const char* name :
         {"", "a[b", "a:b", "a/b", "a\\b", "a?b", "a*b", "12345678901234567890123456789012"})
        EXPECT_THROW(book.addWorksheet(name), kelta::Error) << name;
    // 31 characters is the longest name allowed; the 32-character name above is refused.
    EXPECT_NO_THROW(book.addWorksheet("1234567890123456789012345678901"));
    EXPECT_THROW(book.addStyle({4, kNoColor, kNoColor, HAlign::General, VAlign::Bottom, 0}), kelta::Error);
    EXPECT_THROW(book.addStyle({0, kNoColor, kNoColor, HAlign::General, VAlign::Bottom, 164}), kelta::Error);
    // A colour above 0xFFFFFF does not fit in 24 bits and is refused.
    EXPECT_THROW(book.addFont({"Arial", 200, false, 0x1000000}), kelta::Error);

    sheet.setRowHeight(40, 500);
    // Cells must be written in row order and left to right within a row; each case below goes back
    // and throws.
    sheet.setNumber(40, 3, 1);
    EXPECT_THROW(sheet.setNumber(40, 3, 2), kelta::Error);  // same cell again
    EXPECT_THROW(sheet.setNumber(40, 2, 2), kelta::Error);  // to the left
    EXPECT_THROW(sheet.setNumber(39, 9, 2), kelta::Error);  // a row above
    EXPECT_THROW(sheet.setNumber(41, 256, 2), kelta::Error);
    EXPECT_THROW(sheet.setNumber(65536, 0, 2), kelta::Error);
    // Style index 9999 was never added to the book.
    EXPECT_THROW(sheet.setNumber(41, 0, 2, 9999), kelta::Error);
    EXPECT_NO_THROW(sheet.setNumber(70, 0, 2));
    // Heights can change only for rows in the block still open; after row 70 is written, row 41 is
    // closed but row 65 is not.
    EXPECT_THROW(sheet.setRowHeight(41, 500), kelta::Error);  // its block is written
    EXPECT_NO_THROW(sheet.setRowHeight(65, 500));             // same block as row 70
    sheet.merge(0, 1, 0, 9);
    EXPECT_THROW(sheet.merge(0, 9, 1, 10), kelta::Error);
    EXPECT_THROW(sheet.merge(2, 2, 1, 2), kelta::Error);

    Workbook colours;
    // 56 distinct colours fill the palette, so a 57th new colour is refused.
    for (std::uint32_t i = 0; i < 56; ++i) colours.addFont({"Arial", 200, false, 0x010101 * i + 0x000001});
    EXPECT_THROW(colours.addFont({"Arial", 200, false, 0x123456}), kelta::Error);

    TempDir dir;
    EXPECT_THROW(book.save(dir.file("missing/folder/book.xls")), kelta::Error);
}

// EXTSST's strings per bucket is a 16-bit field: past 128 * 65535 strings it stays at 65535 and the
// buckets go beyond 128, instead of wrapping to a small number that sends a reader to the wrong place.
TEST(XlsWorkbook, StringIndexBucketsAtTheirLimit) {
    struct Case {
        std::uint32_t strings;
        std::uint16_t perBucket;
    };
    // The expected values follow strings / 128 + 1, at least 8 and at most 65535, e.g. 1024 gives
    // 9 and 128 * 65535 stays at 65535.
    for (const Case& c : {Case{0, 8}, Case{1023, 8}, Case{1024, 9}, Case{128 * 65534 - 1, 65534},
                          Case{128 * 65534, 65535}, Case{128 * 65535 - 1, 65535}, Case{128 * 65535, 65535},
                          Case{SharedStrings::kMaxUnique, 65535}, Case{0xFFFFFFFF, 65535}})
        EXPECT_EQ(extSstBucketSize(c.strings), c.perBucket) << c.strings;

    SharedStrings strings;
    for (std::uint32_t i = 0; i < 1000; ++i) strings.add(std::to_string(i));
    // Adding "7" again returns the index it was first given.
    EXPECT_EQ(strings.add("7"), 7u);
}

// A workbook just past the point where the count would wrap, read back: xlrd reads every string of
// the table, and every EXTSST bucket points at the string it counts to.
TEST(XlsWorkbook, MillionsOfDistinctTextsReadBack) {
    REQUIRE_READER();
    TempDir dir;
    Workbook book;
    // 128 * 65535 + 300 = 8388780 strings, 300 more than 128 buckets of 65535 can count.
    constexpr std::uint32_t kStrings = 128u * 65535u + 300u;
    constexpr int kColumns = 256;
    Worksheet& sheet = book.addWorksheet("Texts");
    // Four letters of 64 each: 16.7 million distinct texts of four bytes.
    auto text = [](std::uint32_t n) {
        std::string s(4, ' ');
        // Base-64 digits starting at '0', most significant first, e.g. 65 = 1 * 64 + 1 gives
        // "0011".
        for (int k = 3; k >= 0; --k, n /= 64) s[static_cast<std::size_t>(k)] = static_cast<char>('0' + n % 64);
        return s;
    };
    for (std::uint32_t i = 0; i < kStrings; ++i)
        sheet.setText(static_cast<int>(i / kColumns), static_cast<int>(i % kColumns), text(i));
    book.save(dir.file("texts.xls"));

    const std::string out = dir.file("strings.txt");
    const std::string command = "/usr/bin/python3 '" + kChecker + "' '" + dir.file("texts.xls") + "' --strings >'" +
                                out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << kelta::test::readFile(out);
    // Buckets are kStrings / 65535 rounded up: (8388780 + 65534) / 65535 = 129.
    EXPECT_EQ(kelta::test::readFile(out), "strings " + std::to_string(kStrings) + " first=" + text(0) +
                                              " last=" + text(kStrings - 1) + "\nextsst per-bucket=65535 buckets=" +
                                              std::to_string((kStrings + 65534) / 65535) + " ok\n");
}

}  // namespace
