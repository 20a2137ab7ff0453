// The product master workbook written from real Firebird queries (embedded engine) and read back by
// independent readers: xlrd (cells, fonts, colours through the palette, alignment, number formats,
// merged ranges, heights, widths) and LibreOffice headless (the content as shown, as CSV).
#include "export/product_master.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>

#include "db/connection.h"
#include "error.h"
#include "firebird_fixture.h"
#include "lumo_columns.h"
#include "format/renderers.h"
#include "query/templates.h"
#include "xls/workbook.h"

using namespace kelta;
using kelta::test::readFile;
using kelta::test::TempDir;

namespace {

using kelta::test::kMasterColumns;

// ---- Readers ----

bool xlrdAvailable() {
    // The probe runs once per process and its result is kept; it uses /usr/bin/python3 itself, the
    // interpreter the checker is run with.
    static const bool available = std::system("/usr/bin/python3 -c 'import xlrd, olefile' >/dev/null 2>&1") == 0;
    return available;
}

bool libreOfficeAvailable() {
    // The probe asks the shell whether soffice is on the PATH, once per process.
    static const bool available = std::system("command -v soffice >/dev/null 2>&1") == 0;
    return available;
}

// Skip without the reader, unless the run demands the readers (scripts/test does).
#define REQUIRE_XLRD()                                                                                \
    if (!xlrdAvailable()) {                                                                          \
        if (std::getenv("KELTA_REQUIRE_READERS")) FAIL() << "python3-xlrd and python3-olefile needed"; \
        GTEST_SKIP() << "/usr/bin/python3 with xlrd and olefile is needed";                          \
    }
#define REQUIRE_LIBREOFFICE()                                                                            \
    if (!libreOfficeAvailable()) {                                                                      \
        if (std::getenv("KELTA_REQUIRE_READERS")) FAIL() << "soffice (libreoffice-calc-nogui) needed"; \
        GTEST_SKIP() << "soffice (libreoffice-calc-nogui) is needed";                                   \
    }

// Splits on LF and drops one trailing CR, so CR LF and LF files give the same lines; a last line
// without LF is kept and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// What xlrd reads: the checker's lines, and its cell lines by (sheet, row, column) as "VALUE | STYLE".
struct XlrdView {
    // Every line the checker printed, in order, for searches that are not about one cell.
    std::vector<std::string> lines;
    // Keys are zero-based (sheet, row, column); the value is the checker's text after the
    // coordinates.
    std::map<std::tuple<int, int, int>, std::string> cells;

    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    // "none" means the checker reported no record for that cell, which differs from a blank cell
    // that only carries a style.
    std::string cell(int sheet, int row, int column) const {
        auto it = cells.find({sheet, row, column});
        return it == cells.end() ? "none" : it->second;
    }
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.starts_with(prefix)) out.push_back(line);
        return out;
    }
    std::string all() const {
        std::string text;
        for (const auto& line : lines) text += line + "\n";
        return text;
    }
};

// Runs the checker with its output and errors in a side file beside the workbook, parses the
// output and deletes the file; by default every cell is reported, escaped.
XlrdView readWithXlrd(const std::string& xls, const std::string& args = "--all-cells --escape") {
    const std::string checker = std::string(KELTA_SOURCE_DIR) + "/tests/tools/xls_check.py";
    const std::string out = xls + ".xlrd.txt";
    const std::string command = "/usr/bin/python3 '" + checker + "' '" + xls + "' " + args + " >'" + out + "' 2>&1";
    const int rc = std::system(command.c_str());
    XlrdView view;
    view.lines = linesOf(readFile(out));
    std::filesystem::remove(out);
    // The exit code is checked only after the output is read, so a failure shows everything the
    // checker printed.
    EXPECT_EQ(rc, 0) << view.all();
    for (const std::string& line : view.lines) {
        // Any warning from xlrd fails the test, even when the values read back are right.
        EXPECT_FALSE(line.starts_with("warning")) << line;
        int s = 0, r = 0, c = 0, used = 0;
        // %n records how many bytes the coordinates and the space after them took, so "cell 0 7 1
        // text A100 | font=..." gives key (0, 7, 1) and the value "text A100 | font=...".
        if (std::sscanf(line.c_str(), "cell %d %d %d %n", &s, &r, &c, &used) == 3 && used > 0)
            view.cells[{s, r, c}] = line.substr(static_cast<std::size_t>(used));
    }
    // The checker prints this line once it has walked the file's structure without complaint.
    EXPECT_TRUE(view.has("structure ok")) << view.all();
    return view;
}

// What LibreOffice shows: every sheet converted to CSV (UTF-8, cells as shown), by sheet name.
std::map<std::string, std::vector<std::string>> readWithLibreOffice(const TempDir& dir, const std::string& xls) {
    // Every sheet is converted into its own CSV file in this folder, which belongs to the test's
    // temporary folder.
    const std::string outDir = dir.file("lo-csv");
    // A profile of the test's own, so that parallel runs never share one.
    const std::string command = "cd '" + dir.path().string() + "' && soffice -env:UserInstallation=file://" +
                                dir.file("lo-profile") +
                                " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,"
                                "true,false,false,-1' --outdir '" +
                                outDir + "' '" + xls + "' >'" + dir.file("lo.log") + "' 2>&1";
    const int rc = std::system(command.c_str());
    EXPECT_EQ(rc, 0) << readFile(dir.file("lo.log"));
    std::map<std::string, std::vector<std::string>> sheets;
    // Each output file name starts with the workbook's stem and a hyphen; cutting that prefix
    // leaves the sheet name, such as "Sheet1".
    const std::string stem = std::filesystem::path(xls).stem().string() + "-";
    // With no output folder the map is empty, and the caller's check of the sheet count fails with
    // the log shown above.
    if (!std::filesystem::is_directory(outDir)) return sheets;
    for (const auto& entry : std::filesystem::directory_iterator(outDir)) {
        std::string name = entry.path().stem().string();
        if (name.starts_with(stem)) name = name.substr(stem.size());
        sheets[name] = linesOf(readFile(entry.path().string()));
    }
    return sheets;
}

// The fields of one CSV line (quotes as LibreOffice writes them; no line breaks inside fields).
std::vector<std::string> csvFields(const std::string& line) {
    // Starts with one empty field, so an empty line gives one field and each comma adds one: `a,"b
    // ""c"", d",` gives "a", `b "c", d` and "".
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            // Inside quotes a doubled quote is one quote character and the second of the pair is
            // skipped.
            if (ch == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += '"', ++i;
            else if (ch == '"') quoted = false;
            else fields.back() += ch;
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

// %.17g keeps enough digits to give back the exact double, and whole numbers print without a
// point: 1 gives "1", 0.25 gives "0.25".
std::string g17(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// The checker's form of a date cell: the calendar date, then the serial number as days since 30
// December 1899, so 5 March 2017 gives "date 2017-03-05 42799".
std::string dateCell(const Date& d) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "date %04d-%02d-%02d %s", d.year, d.month, d.day,
                  g17(static_cast<double>(dayNumberFromDate(d) - dayNumberFromDate(Date{1899, 12, 30}))).c_str());
    return buffer;
}

// Tests read this before and after writing, so a write across midnight still matches one of the
// two days.
Date localToday() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// ---- The layout ----

const std::string kDetail = "font=Arial/160/normal/#000000 fill=none border=none ";
// Detail cells share kDetail and differ only in horizontal alignment and number format; the
// strings follow the checker's style line: font (name/size/weight/colour), fill, border,
// alignments, format.
const std::string kTextStyle = kDetail + "h=1 v=2 fmt=General";
const std::string kNumberStyle = kDetail + "h=3 v=2 fmt=General";
const std::string kDateStyle = kDetail + "h=1 v=2 fmt=dd/mm/yyyy";
const std::string kTitleStyle = "font=Arial/400/bold/#000000 fill=none border=none h=0 v=2 fmt=General";
const std::string kSubtitleStyle = "font=Arial/200/bold/auto fill=none border=none h=0 v=2 fmt=General";
const std::string kPrintStyle = "font=Arial/160/normal/#800000 fill=none border=none h=0 v=2 fmt=General";
// The header style is the only one with a fill colour and a border.
const std::string kHeaderStyle = "font=Arial/160/normal/#FFFFFF fill=#408080 border=thin:#000000 h=2 v=1 fmt=General";


// Turns a master column name into its zero-based sheet column: index 0 of kMasterColumns is column
// 1 (B); an unknown name fails the expectation.
int masterColumn(const std::string& name) {
    auto it = std::find(kMasterColumns.begin(), kMasterColumns.end(), name);
    EXPECT_NE(it, kMasterColumns.end()) << name;
    return 1 + static_cast<int>(it - kMasterColumns.begin());  // from column B
}

// Sorted as std::string compares, the order keysOf gives from a map: "0" before "A100".
const std::vector<std::string> kAllItems = {"0", "A100", "B200", "C300", "D400", "E500", "F600", "G700", "H800", "J900"};

// Rows 1 to 7 of a sheet: the title block (fonts on B..J / B..L, only B1:J1 merged, row 1 high),
// nothing in rows 5 and 6 nor in column A, then the header from B7.
void expectTitleBlockAndHeader(const XlrdView& v, int sheet, const std::string& printLine,
                               const std::vector<std::string>& header) {
    SCOPED_TRACE("sheet " + std::to_string(sheet));
    // Only the first row (index 0) has the raised height, 1125 as the checker reports it.
    EXPECT_TRUE(v.has("height " + std::to_string(sheet) + " 0 1125")) << v.all();
    const std::string s = std::to_string(sheet) + " ";
    std::vector<std::string> merged;
    for (const auto& line : v.startingWith("merged " + s)) merged.push_back(line);
    // One merged range on the sheet: row 0, columns 1 to 9.
    EXPECT_EQ(merged, std::vector<std::string>{"merged " + s + "0 0 1 9"});  // B1:J1 only: B2..B4 are not merged

    struct Row {
        int row;
        std::string text;
        std::string style;
        int lastColumn;
    } rows[] = {{0, "Kelta Distribution Sistem", kTitleStyle, 9},
                {1, "LUMO to KELTA EXPORT", kSubtitleStyle, 11},
                {2, printLine, kPrintStyle, 11},
                {3, "Pilihan Data : ", kPrintStyle, 11}};
    // For each title row: no record in column A, the text in B, styled blanks from C to
    // lastColumn, and nothing after that.
    for (const Row& r : rows) {
        EXPECT_EQ(v.cell(sheet, r.row, 0), "none");
        EXPECT_EQ(v.cell(sheet, r.row, 1), "text " + r.text + " | " + r.style);
        for (int c = 2; c <= r.lastColumn; ++c) EXPECT_EQ(v.cell(sheet, r.row, c), "blank | " + r.style) << c;
        EXPECT_EQ(v.cell(sheet, r.row, r.lastColumn + 1), "none");
    }
    // Rows 5 and 6 have no records across the header's width and one column past it.
    for (int row : {4, 5})
        for (int c = 0; c <= static_cast<int>(header.size()) + 1; ++c) EXPECT_EQ(v.cell(sheet, row, c), "none");
    EXPECT_EQ(v.cell(sheet, 6, 0), "none");
    // The header starts at row index 6 (row 7) in column B and ends right after the last name.
    for (std::size_t c = 0; c < header.size(); ++c)
        EXPECT_EQ(v.cell(sheet, 6, 1 + static_cast<int>(c)), "text " + header[c] + " | " + kHeaderStyle);
    EXPECT_EQ(v.cell(sheet, 6, 1 + static_cast<int>(header.size())), "none");
}

// Column B of the data rows of sheet 0 (the item numbers), sorted, and each item's row.
std::map<std::string, int> itemRows(const XlrdView& v) {
    // Data starts at row index 7; the item number is cut from between "text " and " | ", and the
    // map sorts the items and records each one's row.
    std::map<std::string, int> rows;
    for (const auto& [key, cell] : v.cells) {
        const auto& [sheet, row, column] = key;
        if (sheet == 0 && row >= 7 && column == 1) {
            EXPECT_TRUE(cell.starts_with("text ")) << cell;
            rows[cell.substr(5, cell.find(" | ") - 5)] = row;
        }
    }
    return rows;
}

// Keys in map order, that is sorted, for comparing against lists such as kAllItems.
std::vector<std::string> keysOf(const std::map<std::string, int>& m) {
    std::vector<std::string> keys;
    for (const auto& [k, _] : m) keys.push_back(k);
    return keys;
}

// ---- Databases and requests ----

class ProductMasterTest : public ::testing::Test {
protected:
    // Both databases are built once for the suite: the LUMO fixture with the product master items,
    // and the column type table.
    static void SetUpTestSuite() {
        s_dir = new TempDir();
        s_lumo = s_dir->file("lumo-small.fdb");
        kelta::test::createDatabase(s_lumo, {std::string(KELTA_SOURCE_DIR) + "/scripts/sql/lumo-schema.sql",
                                             kelta::test::fixturePath("lumo_small.sql"),
                                             kelta::test::fixturePath("product_master_items.sql")});
        s_types = s_dir->file("types.fdb");
        kelta::test::createDatabase(s_types, {kelta::test::fixturePath("column_types.sql")});
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // Points the connection at the given file with the fixture user and client library, then opens
    // it; it must run before any query on the connection.
    void open(const std::string& database) {
        db::copyConnectionFields(connection.params, database, "SYSDBA", "", "3050", "", "libfbclient.so.2");
        connection.open();
    }

    // Fixed dates and clock, so names and the print line can be checked: today 5 March 2017 at
    // 14:07:09 gives "...-2017-03-05-140709.xls" and kPrintLine.
    exporter::ProductMasterRequest request() const {
        exporter::ProductMasterRequest r;
        r.folder = out.path().string();
        r.firstDate = Date{2017, 3, 1};
        r.lastDate = Date{2017, 3, 31};
        r.today = Date{2017, 3, 5};
        r.now = TimeOfDay{14, 7, 9, 0};
        return r;
    }

    // Opens the product master of the request on the LUMO fixture, as the program does, and writes the workbook.
    std::string writeMaster(const exporter::ProductMasterRequest& r) {
        // The LUMO file is opened only when nothing is open yet, so after open(s_types) the master
        // would be read from that file instead.
        if (!connection.isOpen()) open(s_lumo);
        db::Query tblmaster(connection);
        // The query is opened first because writing needs an open query: an unopened one throws
        // "The product master query is not open".
        exporter::openProductMaster(tblmaster, r, process, system);
        return exporter::writeProductMaster(tblmaster, r, process, system);
    }

    static TempDir* s_dir;
    static std::string s_lumo;
    static std::string s_types;
    TempDir out;
    db::Connection connection;
    // Process settings derived from the defaults; `system` stays at the defaults and is passed
    // next to them wherever both are needed.
    format::FormatSettings process = format::processFormatSettings(format::FormatSettings{});
    format::FormatSettings system;
};
TempDir* ProductMasterTest::s_dir = nullptr;
std::string ProductMasterTest::s_lumo;
std::string ProductMasterTest::s_types;

// The print line that request()'s today and now give with the process settings.
const char* const kPrintLine = "Tanggal Print 05/03/2017 14:07:09";

// 70 000 numbered rows of a few types, made by the server (no table needed).
const char* const kSeventyThousandRows =
    "with recursive d (i) as (select 0 from rdb$database union all select i + 1 from d where i < 9), "
    "n (i) as (select a.i + 10 * b.i + 100 * c.i + 1000 * e.i + 10000 * f.i + 1 "
    "          from d a cross join d b cross join d c cross join d e cross join d f) "
    "select i as NUM, cast('ITEM ' || i as varchar(20)) as NAME, i / 4.0e0 as QUARTER, "
    "dateadd(i day to date '1999-12-31') as DAY_, iif(mod(i, 2) = 0, null, i) as ODD "
    "from n where i <= 70000 order by i";

}  // namespace

TEST_F(ProductMasterTest, FileNameAndQueryFollowTheRequest) {
    format::FormatSettings twelveHour = format::FormatSettings{};
    // A dot time separator and a twelve-hour format with AM/PM, so the time part of the name
    // follows the process format: 14:07:09 becomes "2.07.09 PM".
    twelveHour.timeSeparator = ".";
    twelveHour.longTimeFormat = "h:nn:ss ampm";
    struct Case {
        format::FormatSettings process;
        const char* name;
    } cases[] = {{process, "LUMO-GORMELA-MASTER-2017-03-05-140709.xls"},
                 {format::processFormatSettings(twelveHour), "LUMO-GORMELA-MASTER-2017-03-05-2.07.09 PM.xls"}};
    format::FormatSettings dotted;
    dotted.dateSeparator = ".";  // the file name keeps its hyphens whatever the system separator
    for (const auto& c : cases)
        EXPECT_EQ(exporter::productMasterFileName(Date{2017, 3, 5}, TimeOfDay{14, 7, 9, 0}, c.process, dotted), c.name);

    auto r = request();
    // The quote must come out doubled in the SQL literal ("O''1"), and the pattern is wrapped as
    // '%...'.
    r.invoicePattern = "O'1";
    r.salesmanCode = "12";
    const std::string restricted = exporter::productMasterQuerySql(r, process, system);
    // Sold-only SQL is the full master SQL with CR LF line ends, then a WHERE clause restricting
    // ITEMNO to a subquery that closes the statement.
    EXPECT_TRUE(restricted.starts_with(query::joinLines(query::sql_master()) + "WHERE\r\nmp.ITEMNO in (\r\n"));
    EXPECT_TRUE(restricted.ends_with(")\r\n"));
    for (const char* part : {"AND a.INVOICENO like '%O''1'", "AND AR.SALESMANID='12'", "'2017-03-01'", "'2017-03-31'"})
        EXPECT_NE(restricted.find(part), std::string::npos) << part;
    // Without the sold-only restriction the master SQL is returned unchanged and the filters and
    // dates are ignored.
    r.itemsSoldOnly = false;
    EXPECT_EQ(exporter::productMasterQuerySql(r, process, system), query::joinLines(query::sql_master()));
}

TEST_F(ProductMasterTest, EveryItemUnderTheTitleBlockWithTypedAlignedCells) {
    REQUIRE_XLRD();
    auto r = request();
    r.itemsSoldOnly = false;
    r.invoicePattern = "NO-SUCH-INVOICE";  // no effect on the full list
    const Date before = localToday();
    const std::string path = writeMaster(r);
    const Date after = localToday();
    EXPECT_EQ(path, out.file("LUMO-GORMELA-MASTER-2017-03-05-140709.xls"));
    const XlrdView v = readWithXlrd(path);

    // 17 rows are the seven rows above the data plus the ten items; 83 columns are column A plus
    // the master columns.
    EXPECT_EQ(v.startingWith("sheet "), std::vector<std::string>{"sheet 0 Sheet1 rows=17 cols=83"});
    expectTitleBlockAndHeader(v, 0, kPrintLine, kMasterColumns);
    const auto rows = itemRows(v);
    EXPECT_EQ(keysOf(rows), kAllItems);
    // Nothing on the row after the last item.
    for (int c = 0; c < 90; ++c) EXPECT_EQ(v.cell(0, 17, c), "none");

    // Widths: a text column's declared length within 3..50 characters, 10 for the empty literal, numbers
    // and dates.
    struct Width {
        const char* column;
        double characters;
    } widths[] = {{"KD_PRODUK", 20}, {"NM_PRODUK", 50},  {"NM_LAP1", 3},   {"KD_STATUS", 3}, {"SATUAN_BSR", 10},
                  {"KD_BARCODE", 10}, {"AKTIF", 10},     {"KONVERSI_BSR", 10}, {"TGLHRG", 10}};
    // Each expected width goes through xls::columnWidth, the conversion the writer uses, so this
    // checks the character counts and not the unit.
    for (const auto& w : widths)
        EXPECT_TRUE(v.has("width 0 " + std::to_string(masterColumn(w.column)) + " " +
                          std::to_string(xls::columnWidth(w.characters))))
            << w.column << "\n"
            << v.all();
    // No width record is written for column A.
    EXPECT_TRUE(v.startingWith("width 0 0 ").empty());

    // One whole row: texts left, numbers right, the server's date as a date, the empty text a blank.
    const std::map<std::string, std::string> texts = {
        {"KD_PRODUK", "A100"}, {"NM_PRODUK", "TEH BOTOL 350ML"}, {"NM_LAP1", "-"},     {"NM_LAP2", "-"},
        {"NM_LAP3", "-"},      {"PRODUKBR", "0"},               {"KD_STATUS", "Ak"},  {"SATUAN_BSR", "BOX"},
        {"SATUAN_TGH", "BOX"}, {"SATUAN_KCL", "PCS"},           {"KD_BARCODE", ""},   {"JASA", "Y"}};
    const std::map<std::string, int> numbers = {{"AKTIF", 1},        {"BATCH", 1},        {"PAKEPENJTHN", 1},
                                                {"KONVERSI_BSR", 1}, {"KONVERSI_TGH", 1}, {"PPNX", 10}};
    const int a100 = rows.at("A100");
    // TGLHRG is the server's current date at write time, so either the day before or the day after
    // the write may match.
    const std::string today = v.cell(0, a100, masterColumn("TGLHRG"));
    EXPECT_TRUE(today == dateCell(before) + " | " + kDateStyle || today == dateCell(after) + " | " + kDateStyle)
        << today;
    for (const std::string& name : kMasterColumns) {
        if (name == "TGLHRG") continue;
        std::string expected;
        // An empty text becomes a styled blank, not a text cell of length zero.
        if (auto t = texts.find(name); t != texts.end())
            expected = t->second.empty() ? "blank | " + kTextStyle : "text " + t->second + " | " + kTextStyle;
        else if (auto n = numbers.find(name); n != numbers.end())
            expected = "number " + std::to_string(n->second) + " | " + kNumberStyle;
        else
            expected = "number 0 | " + kNumberStyle;
        EXPECT_EQ(v.cell(0, a100, masterColumn(name)), expected) << name;
    }

    // Unit fallbacks, a NULL description (no cell), bytes above 127 and a fraction.
    struct Item {
        const char* item;
        const char* description;
        const char* units[3];
        const char* ratios[2];
    } items[] = {
        {"0", "text ONGKOS KIRIM", {"PC", "PC", "PC"}, {"1", "1"}},
        {"B200", "text GELAS BONUS", {"PC", "PC", "PC"}, {"1", "1"}},
        {"C300", "text SABUN MANDI 90G", {"KRT", "PAK", "PCS"}, {"24", "6"}},
        {"D400", "text SABUN CUCI 1KG", {"KRT", "PC", "PC"}, {"10", "1"}},
        {"G700", "text KOPI SUSU SACHET", {"BOX", "SCT", "SCT"}, {"50", "1"}},
        {"H800", "none", {"PCS", "PCS", "PCS"}, {"1", "1"}},
        {"J900", "text KOPI \u00C9LITE \u20AC\u2122 \"\u00FF\", 1KG", {"KRT", "PCS", "PCS"}, {"2.5", "1"}},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.item);
        const int row = rows.at(item.item);
        const std::string description = v.cell(0, row, masterColumn("NM_PRODUK"));
        // A NULL description writes no cell at all, so there is no style part to expect.
        EXPECT_EQ(description, std::string(item.description) + (description == "none" ? "" : " | " + kTextStyle));
        const char* unitColumns[] = {"SATUAN_BSR", "SATUAN_TGH", "SATUAN_KCL"};
        for (int u = 0; u < 3; ++u)
            EXPECT_EQ(v.cell(0, row, masterColumn(unitColumns[u])), std::string("text ") + item.units[u] + " | " + kTextStyle);
        EXPECT_EQ(v.cell(0, row, masterColumn("KONVERSI_BSR")), std::string("number ") + item.ratios[0] + " | " + kNumberStyle);
        EXPECT_EQ(v.cell(0, row, masterColumn("KONVERSI_TGH")), std::string("number ") + item.ratios[1] + " | " + kNumberStyle);
    }
}

// Each case writes a new workbook into the same folder; the fixed request time gives each one the
// same name, so it replaces the previous one.
TEST_F(ProductMasterTest, ItemsSoldFollowTheRangeAndFiltersAndNoneLeavesTitleAndHeaderOnly) {
    REQUIRE_XLRD();
    struct Case {
        const char* name;
        bool itemsSoldOnly;
        Date first, last;
        const char* invoice;
        const char* salesman;
        std::vector<std::string> items;
    } cases[] = {
        {"all items, whatever the range", false, {2017, 3, 5}, {2017, 3, 4}, "", "13", kAllItems},
        {"sold in March 2017", true, {2017, 3, 1}, {2017, 3, 31}, "", "", {"A100", "B200", "C300", "F600", "G700"}},
        {"invoice pattern 001", true, {2017, 3, 1}, {2017, 3, 31}, "001", "", {"A100", "B200", "F600"}},
        {"salesman 13, invoice 002", true, {2017, 3, 1}, {2017, 3, 31}, "002", "13", {"C300"}},
        {"1 April 2017", true, {2017, 4, 1}, {2017, 4, 1}, "", "", {"D400"}},
        {"no sales", true, {2017, 3, 5}, {2017, 3, 4}, "", "", {}},
    };
    // The first case keeps a reversed range and filters to show they do not narrow the full list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = request();
        r.itemsSoldOnly = c.itemsSoldOnly;
        r.firstDate = c.first;
        r.lastDate = c.last;
        r.invoicePattern = c.invoice;
        r.salesmanCode = c.salesman;
        const XlrdView v = readWithXlrd(writeMaster(r));
        EXPECT_EQ(keysOf(itemRows(v)), c.items);
        EXPECT_EQ(v.startingWith("sheet "),
                  std::vector<std::string>{"sheet 0 Sheet1 rows=" + std::to_string(7 + c.items.size()) + " cols=83"});
        if (c.items.empty()) {
            expectTitleBlockAndHeader(v, 0, kPrintLine, kMasterColumns);
            // 25, 20, 33 and 15 are the lengths of the title, subtitle, print line and "Pilihan
            // Data : ".
            std::size_t chars = 25 + 20 + 33 + 15;  // the four texts of the title block
            for (const auto& name : kMasterColumns) chars += name.size();
            // texts=86 are the four title texts plus the 82 header names; blanks=38 are 8 blanks
            // on row 1 (C..J) and 10 on each of rows 2 to 4 (C..L).
            EXPECT_TRUE(v.has("sum 0 numbers=0 texts=86 blanks=38 total=0 chars=" + std::to_string(chars))) << v.all();
        }
    }
}

TEST_F(ProductMasterTest, EveryColumnTypeBecomesATypedCell) {
    REQUIRE_XLRD();
    open(s_types);
    db::Query q(connection);
    q.sql = "select * from ALLTYPES order by ID";
    q.open();
    // Any open query can be written: the header is its column names and each type becomes its own
    // cell kind.
    const std::string path = exporter::writeProductMaster(q, request(), process, system);
    const XlrdView v = readWithXlrd(path);
    expectTitleBlockAndHeader(v, 0, kPrintLine,
                              {"ID", "C_SMALL", "C_INT", "C_BIG", "C_FLOAT", "C_DOUBLE", "C_NUM", "C_DEC", "C_DATE",
                               "C_TIME", "C_TS", "C_CHAR", "C_VARCHAR", "C_BLOB", "C_BOOL"});
    const std::string time = kDetail + "h=1 v=2 fmt=hh:mm:ss";
    const std::string timestamp = kDetail + "h=1 v=2 fmt=dd/mm/yyyy hh:mm:ss";
    auto number = [](double value) { return "number " + g17(value) + " | " + kNumberStyle; };
    auto text = [](const std::string& value) { return "text " + value + " | " + kTextStyle; };
    const std::string blank = "blank | " + kTextStyle;
    const std::vector<std::vector<std::string>> expected = {
        {number(1), number(-32768), number(2147483647), number(-9223372036854775808.0), number(1.5), number(1234.5),
         number(-12345678901234.5678), number(1234567.89), dateCell({2017, 3, 5}) + " | " + kDateStyle,
         "date 0000-00-00 " + g17((14 * 3600 + 7 * 60 + 9.1234) / 86400) + " | " + time,
         "date 2017-03-05 " + g17(42799 + (23 * 3600 + 59 * 60 + 58) / 86400.0) + " | " + timestamp, text("AB"),
         text("TOKO \u00C9LITE \u00FF"), text("baris 1\\r\\nbaris 2"), text("True")},
        {number(2), "none", "none", "none", "none", "none", "none", "none", "none", "none", "none", "none", "none",
         "none", "none"},
        // A date before 1900 has no serial number: it is written as its text.
        {number(3), number(0), number(0), number(0), number(0), number(0), number(0), number(0), text("01/01/0001"),
         "date 0000-00-00 0 | " + time,
         "date 9999-12-31 " + g17(2958465 + 86399 / 86400.0) + " | " + timestamp, blank, blank, blank,
         text("False")},
    };
    for (std::size_t row = 0; row < expected.size(); ++row)
        for (std::size_t c = 0; c < expected[row].size(); ++c)
            EXPECT_EQ(v.cell(0, 7 + static_cast<int>(row), 1 + static_cast<int>(c)), expected[row][c])
                << "row " << row << " column " << c;
    // Ten rows are seven above the data plus three; 16 columns are column A plus the 15 fields.
    EXPECT_TRUE(v.has("sheet 0 Sheet1 rows=10 cols=16")) << v.all();
    struct Width {
        int column;
        double characters;
    } widths[] = {{1, 10}, {9, 10}, {10, 8}, {11, 19}, {12, 6}, {13, 40}, {14, 10}, {15, 5}};
    for (const auto& w : widths)
        EXPECT_TRUE(v.has("width 0 " + std::to_string(w.column) + " " + std::to_string(xls::columnWidth(w.characters))))
            << w.column;
}

TEST_F(ProductMasterTest, RowsPastOneSheetGoOnToFurtherSheetsEachWithTitleBlockAndHeader) {
    REQUIRE_XLRD();
    open(s_lumo);
    db::Query q(connection);
    q.sql = kSeventyThousandRows;
    q.open();
    // The sheet split below depends on exactly 70 000 rows.
    ASSERT_EQ(q.recordCount(), 70000u);
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    // The callback receives (rows done, rows in all) as the writer goes on.
    const std::string path = exporter::writeProductMaster(
        q, request(), process, system, [&](std::size_t p, std::size_t m) { reports.emplace_back(p, m); });

    // There must be a start, at least one report between and an end, and the done count never goes
    // down.
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), std::make_pair(std::size_t{0}, std::size_t{70000}));
    EXPECT_EQ(reports.back(), std::make_pair(std::size_t{70000}, std::size_t{70000}));
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1].first, reports[i].first);

    // The DAY_ column of the query: 31 December 1999 plus i days.
    auto day = [](int i) { return dateFromDayNumber(dayNumberFromDate(Date{1999, 12, 31}) + i); };
    const std::string probes =
        "--cell 0 7 1 --cell 0 7 2 --cell 0 7 3 --cell 0 7 4 --cell 0 7 5 --cell 0 8 5 --cell 0 65534 1 "
        "--cell 0 65534 2 --cell 0 65535 1 --cell 1 7 1 --cell 1 7 5 --cell 1 8 5 --cell 1 4478 1 --cell 1 4478 4 "
        "--cell 1 4479 1";
    // Only the probed cells and the title block of both sheets (rows 0 to 6, columns 0 to 12) are
    // reported, not all 350 000 cells.
    std::string args = probes;
    for (int s = 0; s < 2; ++s)
        for (int row = 0; row < 7; ++row)
            for (int c = 0; c <= 12; ++c)
                args += " --cell " + std::to_string(s) + " " + std::to_string(row) + " " + std::to_string(c);
    const XlrdView v = readWithXlrd(path, args);

    // 65 535 rows are 7 above the data plus 65 528; the second sheet has 7 plus the remaining 4
    // 472, together 70 000.
    EXPECT_EQ(v.startingWith("sheet "),
              (std::vector<std::string>{"sheet 0 Sheet1 rows=65535 cols=12", "sheet 1 Sheet2 rows=4479 cols=12"}));
    const std::vector<std::string> header = {"NUM", "NAME", "QUARTER", "DAY_", "ODD"};
    expectTitleBlockAndHeader(v, 0, kPrintLine, header);
    expectTitleBlockAndHeader(v, 1, kPrintLine, header);
    // 65 528 data rows on the first sheet (rows 8 to 65535), the other 4 472 on the second.
    EXPECT_EQ(v.cell(0, 7, 1), "number 1 | " + kNumberStyle);
    EXPECT_EQ(v.cell(0, 7, 2), "text ITEM 1 | " + kTextStyle);
    EXPECT_EQ(v.cell(0, 7, 3), "number 0.25 | " + kNumberStyle);
    EXPECT_EQ(v.cell(0, 7, 4), dateCell(day(1)) + " | " + kDateStyle);
    EXPECT_EQ(v.cell(0, 7, 5), "number 1 | " + kNumberStyle);
    // ODD is NULL for even numbers, so row 2 has no cell there.
    EXPECT_EQ(v.cell(0, 8, 5), "none");
    EXPECT_EQ(v.cell(0, 65534, 1), "number 65528 | " + kNumberStyle);
    EXPECT_EQ(v.cell(0, 65534, 2), "text ITEM 65528 | " + kTextStyle);
    EXPECT_EQ(v.cell(0, 65535, 1), "none");
    EXPECT_EQ(v.cell(1, 7, 1), "number 65529 | " + kNumberStyle);
    EXPECT_EQ(v.cell(1, 7, 5), "number 65529 | " + kNumberStyle);
    EXPECT_EQ(v.cell(1, 8, 5), "none");
    EXPECT_EQ(v.cell(1, 4478, 1), "number 70000 | " + kNumberStyle);
    EXPECT_EQ(v.cell(1, 4478, 4), dateCell(day(70000)) + " | " + kDateStyle);
    EXPECT_EQ(v.cell(1, 4479, 1), "none");
    // Every value arrived: per sheet its numbers (NUM, QUARTER, DAY_, the odd ODD) and texts (title
    // block, header, NAME).
    EXPECT_TRUE(v.startingWith("sum 0 ")[0].starts_with("sum 0 numbers=229348 texts=65537 blanks=38 ")) << v.all();
    // The second sheet: 4 472 × 3 + 2 236 odd values = 15 652 numbers, and 9 + 4 472 = 4 481
    // texts.
    EXPECT_TRUE(v.startingWith("sum 1 ")[0].starts_with("sum 1 numbers=15652 texts=4481 blanks=38 ")) << v.all();
}

TEST_F(ProductMasterTest, FolderChecksAndAFailedSaveKeepEverythingAsItWas) {
    open(s_lumo);
    db::Query q(connection);
    q.sql = "select ITEMNO from ITEM";
    auto errorOf = [&](const exporter::ProductMasterRequest& r) -> std::string {
        try {
            exporter::writeProductMaster(q, r, process, system);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no error)";
    };
    // The query is checked before the folder, so the first call fails on the unopened query.
    EXPECT_EQ(errorOf(request()), "The product master query is not open");
    q.open();
    auto r = request();
    r.folder = "";
    EXPECT_EQ(errorOf(r), "Direktori tidak boleh kosong");
    kelta::test::writeFile(out.file("plain-file"), "x");
    r.folder = out.file("plain-file") + "/sub";
    // A folder cannot be created beneath a plain file.
    EXPECT_EQ(errorOf(r), "Force directories gagal");

    // Missing folders are made; a second export in the same second replaces the first workbook.
    r.folder = out.file("a/b");
    // The folders a and b do not exist yet; the write creates both.
    const std::string path = exporter::writeProductMaster(q, r, process, system);
    EXPECT_EQ(path, out.file("a/b/LUMO-GORMELA-MASTER-2017-03-05-140709.xls"));
    const std::string first = readFile(path);
    // The same request and clock give the same name, and the folder still holds one file.
    EXPECT_EQ(exporter::writeProductMaster(q, r, process, system), path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.file("a/b")), {}), 1);

    // The target cannot be replaced (a folder holds its name): an error naming it, nothing left behind.
    r.folder = out.file("c");
    // A folder with the workbook's name and content in it cannot be replaced.
    std::filesystem::create_directories(out.file("c/LUMO-GORMELA-MASTER-2017-03-05-140709.xls/keep"));
    const std::string message = errorOf(r);
    EXPECT_TRUE(message.starts_with(out.file("c/LUMO-GORMELA-MASTER-2017-03-05-140709.xls: "))) << message;
    // Only that folder remains in c: the failed write left no other file there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.file("c")), {}), 1);
    // The a/b workbook still has the bytes read before the repeated write.
    EXPECT_EQ(readFile(path), first);
}

// ---- LibreOffice ----

class ProductMasterLibreOffice : public ProductMasterTest {};

TEST_F(ProductMasterLibreOffice, ShowsTheFixtureWorkbookAsWritten) {
    REQUIRE_LIBREOFFICE();
    auto r = request();
    r.itemsSoldOnly = false;
    const Date before = localToday();
    const std::string path = writeMaster(r);
    const Date after = localToday();
    const auto sheets = readWithLibreOffice(out, path);
    ASSERT_EQ(sheets.size(), 1u);
    ASSERT_EQ(sheets.begin()->first, "Sheet1");
    const auto& lines = sheets.begin()->second;
    // Seventeen lines, seven above the data and one per item, as xlrd reported.
    ASSERT_EQ(lines.size(), 17u);

    // Column A empty, the text in B, then 81 empty fields: 83 fields in all.
    const std::string empties(81, ',');
    EXPECT_EQ(lines[0], ",Kelta Distribution Sistem" + empties);
    EXPECT_EQ(lines[1], ",LUMO to KELTA EXPORT" + empties);
    EXPECT_EQ(lines[2], "," + std::string(kPrintLine) + empties);
    EXPECT_EQ(lines[3], ",Pilihan Data : " + empties);
    // Rows 5 and 6 are 83 empty fields, so LibreOffice still writes 82 commas.
    EXPECT_EQ(lines[4], std::string(82, ','));
    EXPECT_EQ(lines[5], std::string(82, ','));
    std::string header;
    for (const auto& name : kMasterColumns) header += "," + name;
    EXPECT_EQ(lines[6], header);

    std::map<std::string, std::vector<std::string>> rows;
    for (std::size_t i = 7; i < lines.size(); ++i) {
        auto fields = csvFields(lines[i]);
        ASSERT_EQ(fields.size(), 83u) << lines[i];
        EXPECT_EQ(fields[0], "");
        rows[fields[1]] = fields;
    }
    EXPECT_EQ(rows.size(), kAllItems.size());
    // The day of the server, shown as dd/mm/yyyy.
    const std::string shown = rows.at("A100")[static_cast<std::size_t>(masterColumn("TGLHRG"))];
    // LibreOffice shows the date cell through its dd/mm/yyyy format, which is the process short
    // date text.
    EXPECT_TRUE(shown == format::ShortDateText(before, process) || shown == format::ShortDateText(after, process))
        << shown;
    // A100 shows "0" in every column except column A and the columns set below.
    std::vector<std::string> a100(83, "0");
    a100[0] = "";
    for (const auto& [name, value] : std::map<std::string, std::string>{
             {"KD_PRODUK", "A100"}, {"NM_PRODUK", "TEH BOTOL 350ML"}, {"AKTIF", "1"}, {"NM_LAP1", "-"},
             {"NM_LAP2", "-"}, {"NM_LAP3", "-"}, {"KD_STATUS", "Ak"}, {"SATUAN_BSR", "BOX"}, {"SATUAN_TGH", "BOX"},
             {"SATUAN_KCL", "PCS"}, {"KONVERSI_BSR", "1"}, {"KONVERSI_TGH", "1"}, {"BATCH", "1"},
             {"PAKEPENJTHN", "1"}, {"TGLHRG", shown}, {"KD_BARCODE", ""}, {"PPNX", "10"}, {"JASA", "Y"}})
        a100[static_cast<std::size_t>(masterColumn(name))] = value;
    EXPECT_EQ(rows.at("A100"), a100);
    const auto nm = static_cast<std::size_t>(masterColumn("NM_PRODUK"));
    const auto ratio = static_cast<std::size_t>(masterColumn("KONVERSI_BSR"));
    EXPECT_EQ(rows.at("J900")[nm], "KOPI \u00C9LITE \u20AC\u2122 \"\u00FF\", 1KG");
    EXPECT_EQ(rows.at("J900")[ratio], "2.5");
    // The NULL description has no cell, which LibreOffice shows as an empty field.
    EXPECT_EQ(rows.at("H800")[nm], "");
}

TEST_F(ProductMasterLibreOffice, ReadsEverySheetOfALargeWorkbook) {
    REQUIRE_LIBREOFFICE();
    open(s_lumo);
    db::Query q(connection);
    q.sql = kSeventyThousandRows;
    q.open();
    const std::string path = exporter::writeProductMaster(q, request(), process, system);
    const auto sheets = readWithLibreOffice(out, path);
    ASSERT_EQ(sheets.size(), 2u);
    const auto& first = sheets.at("Sheet1");
    const auto& second = sheets.at("Sheet2");
    ASSERT_EQ(first.size(), 65535u);
    ASSERT_EQ(second.size(), 4479u);
    for (const auto* lines : {&first, &second}) {
        // Here the sheets have six columns, column A plus the query's five.
        EXPECT_EQ((*lines)[0], ",Kelta Distribution Sistem,,,,");
        EXPECT_EQ((*lines)[2], "," + std::string(kPrintLine) + ",,,,");
        EXPECT_EQ((*lines)[6], ",NUM,NAME,QUARTER,DAY_,ODD");
    }
    auto shownDay = [&](int i) {
        return format::ShortDateText(dateFromDayNumber(dayNumberFromDate(Date{1999, 12, 31}) + i), process);
    };
    EXPECT_EQ(first[7], ",1,ITEM 1,0.25," + shownDay(1) + ",1");
    // ODD is NULL for 2, so the line ends with an empty field.
    EXPECT_EQ(first[8], ",2,ITEM 2,0.5," + shownDay(2) + ",");
    EXPECT_EQ(first[65534], ",65528,ITEM 65528,16382," + shownDay(65528) + ",");
    EXPECT_EQ(second[7], ",65529,ITEM 65529,16382.25," + shownDay(65529) + ",65529");
    EXPECT_EQ(second[4478], ",70000,ITEM 70000,17500," + shownDay(70000) + ",");
}

// ---- kelta-export ----

namespace {

// The out field holds stdout as lines, the printed file paths.
struct CliRun {
    int exitCode = -1;
    std::vector<std::string> out;
    std::string err;
};

// Runs the program on `database` with an empty settings file and the ORDER folder inside `dir`;
// each call overwrites the stdout and stderr files there.
CliRun runExport(const TempDir& dir, const std::string& database, const std::string& args) {
    kelta::test::writeFile(dir.file("none.ini"), "");
    const std::string cmd = "env -u KELTA_PASSWORD '" + std::string(KELTA_EXPORT_PATH) + "' --settings '" +
                            dir.file("none.ini") + "' --server '' --database '" + database +
                            "' --client-library libfbclient.so.2 --dir '" + dir.file("ORDER") + "' " + args + " >'" +
                            dir.file("stdout") + "' 2>'" + dir.file("stderr") + "' </dev/null";
    const int status = std::system(cmd.c_str());
    CliRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = linesOf(readFile(dir.file("stdout")));
    r.err = readFile(dir.file("stderr"));
    return r;
}

}  // namespace

TEST_F(ProductMasterTest, KeltaExportWritesTheWorkbookAfterTheSalesDetail) {
    REQUIRE_XLRD();
    struct Case {
        const char* args;
        std::vector<std::string> items;
    } cases[] = {
        {"--from 2017-03-01 --to 2017-03-31", {"A100", "B200", "C300", "F600", "G700"}},
        {"--from 2017-03-01 --to 2017-03-31 --invoice 001", {"A100", "B200", "F600"}},
        {"--from 2017-03-01 --to 2017-03-31 --invoice 001 --all-items", kAllItems},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        const CliRun r = runExport(dir, s_lumo, c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Two paths: the sales detail file first, the product master workbook second.
        ASSERT_EQ(r.out.size(), 2u);
        EXPECT_TRUE(r.out[0].starts_with(dir.file("ORDER/LUMO-GORMELA-PENJUALAN-2017-03-01 to 2017-03-31-")));
        const Date today = localToday();
        // The workbook name takes the real date of the run in hyphen form from the system
        // settings; its time part depends on the clock, so only the prefix is checked.
        const std::string prefix = dir.file("ORDER/LUMO-GORMELA-MASTER-") + format::DateToYmdDash(today, system) + "-";
        EXPECT_TRUE(r.out[1].starts_with(prefix)) << r.out[1];
        EXPECT_TRUE(r.out[1].ends_with(".xls")) << r.out[1];
        // The ORDER folder holds exactly the two printed files.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("ORDER")), {}), 2);
        const XlrdView v = readWithXlrd(r.out[1]);
        EXPECT_EQ(keysOf(itemRows(v)), c.items);
        const std::string print = v.cell(0, 2, 1);
        // The print line carries the run's own date, followed by its time.
        EXPECT_TRUE(print.starts_with("text Tanggal Print " + format::ShortDateText(today, process) + " ")) << print;
    }
}

// This fixture makes the product master query fail on RATIO3 after the sales detail file is
// written.
TEST_F(ProductMasterTest, KeltaExportKeepsTheSalesDetailWhenTheProductMasterFails) {
    TempDir dir;
    const std::string db = dir.file("no-ratio3.fdb");
    kelta::test::createDatabase(db, {std::string(KELTA_SOURCE_DIR) + "/scripts/sql/lumo-schema.sql",
                                     kelta::test::fixturePath("lumo_small.sql"),
                                     kelta::test::fixturePath("item_without_ratio3.sql")});
    const CliRun r = runExport(dir, db, "--from 2017-03-01 --to 2017-03-31");
    // Exit 1 even though one file was written: only the sales detail path is printed and it
    // exists, the error names RATIO3, and no workbook is left in ORDER.
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.out.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(r.out[0])) << r.out[0];
    EXPECT_NE(r.err.find("RATIO3"), std::string::npos) << r.err;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("ORDER")), {}), 1);
}
