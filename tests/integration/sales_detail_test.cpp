/*
 * Tests the sales-detail export and its file naming against the Firebird database of the types
 * fixture. SetUp opens the connection that the query member is bound to. Each test then opens a
 * query on ALLTYPES, builds a request that fixes folder, separator, date range and time, and calls
 * writeSalesDetail with the process and system format settings. It then compares the returned path
 * and the file's bytes. errorOf turns each refusal into its message, so the order of the checks
 * and the absence of written files can be asserted.
 */
#include "export/sales_detail.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/connection.h"
#include "error.h"
#include "firebird_fixture.h"

using namespace kelta;
using kelta::test::readFile;

namespace {

// Only the date separator differs from the default settings: "/" renders 5 March 2017 as
// 2017/03/05 in the file's date and timestamp columns.
format::FormatSettings systemWithDateSeparator(const char* separator) {
    format::FormatSettings s;
    s.dateSeparator = separator;
    return s;
}

class SalesDetailTest : public kelta::test::TypesDatabaseTest {
protected:
    void SetUp() override {
        // This has to run before any openQuery, because the query member only ever uses this
        // connection.
        db::copyConnectionFields(connection.params, s_db, "SYSDBA", "", "3050", "", "libfbclient.so.2");
        connection.open();
    }

    void openQuery(const std::string& sql) {
        query.sql = sql;
        query.open();
    }

    // Fields in aggregate order: folder, separator, first date, last date, time of day; 14:07:09
    // becomes the "140709" suffix of range file names.
    exporter::SalesDetailRequest request(const std::string& folder, const std::string& separator = "|") {
        return {folder, separator, Date{2017, 3, 1}, Date{2017, 3, 31}, TimeOfDay{14, 7, 9, 0}};
    }

    // A successful export returns "(no error)", which cannot equal any expected message, so an
    // unexpected success still fails the comparison.
    std::string errorOf(const exporter::SalesDetailRequest& r) {
        try {
            exporter::writeSalesDetail(query, r, process, system);
        } catch (const Error& e) {
            return e.what();
        }
        return "(no error)";
    }

    kelta::test::TempDir out;
    db::Connection connection;
    // Declared after connection, so members initialise in that order and the query never refers to
    // an unbuilt connection.
    db::Query query{connection};
    format::FormatSettings process = format::processFormatSettings(format::FormatSettings{});
    format::FormatSettings system = systemWithDateSeparator("/");
};

// ODD is non-NULL only on row 1 and packs a quote, double quotes, a backslash, a tab and a NUL;
// NEG doubles and negates C_DOUBLE, so 1234.5 gives -2469.
const char* const kAllColumns =
    "select ID, C_SMALL, C_BIG, C_FLOAT, C_DOUBLE, C_NUM, C_DEC, C_DATE, C_TIME, C_TS, C_CHAR, C_VARCHAR, "
    "C_BLOB, case when ID = 1 then 'O''NEIL \"X\" C:\\' || ASCII_CHAR(9) || ASCII_CHAR(0) || 'Z%' end as ODD, "
    "-C_DOUBLE * 2 as NEG from ALLTYPES order by ID";

}  // namespace

TEST_F(SalesDetailTest, WritesHeaderAndRenderedValuesByteForByte) {
    openQuery(kAllColumns);
    const std::string path = exporter::writeSalesDetail(query, request(out.path().string()), process, system);
    // The file name keeps yyyy-mm-dd dates even though the system date separator is "/".
    EXPECT_EQ(path, out.file("LUMO-GORMELA-PENJUALAN-2017-03-01 to 2017-03-31-140709.csv"));
    // Lines end in CRLF, SQL NULL is written as NULL, and empty text stays empty. Bytes \xC9 and
    // \xFF pass through unchanged, and the blob's CR LF and ODD's special characters come out
    // backslash-escaped.
    const std::string expected =
        "ID|C_SMALL|C_BIG|C_FLOAT|C_DOUBLE|C_NUM|C_DEC|C_DATE|C_TIME|C_TS|C_CHAR|C_VARCHAR|C_BLOB|ODD|NEG\r\n"
        "1|-32768|-9223372036854775808|1.5|1234.5|-12345678901234.5678|1234567.89|2017/03/05|14:07:09|"
        "2017/03/05 23:59:58|AB|TOKO \xC9LITE \xFF|baris 1\\r\\nbaris 2|O\\'NEIL \\\"X\\\" C:\\\\\\t\\0Z%|-2469\r\n"
        "2|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\r\n"
        "3|0|0|0|0|0|0|0001/01/01|00:00:00|9999/12/31 23:59:59||||NULL|0\r\n";
    EXPECT_EQ(readFile(path), expected);
}

TEST_F(SalesDetailTest, DatesFollowTheSystemSeparatorAndSeparatorsMayBeAnyText) {
    openQuery("select ID, C_DATE, C_TS from ALLTYPES where ID = 1");
    struct Case {
        const char* systemSeparator;
        const char* separator;
        const char* line;
    } cases[] = {
        {"-", ";;", "1;;2017-03-05;;2017-03-05 23:59:58"},
        {".", "", "12017.03.052017.03.05 23:59:58"},
        {"/", "\t", "1\t2017/03/05\t2017/03/05 23:59:58"},
    };
    // One open query serves all three exports, and each file still holds row 1.
    for (const auto& c : cases) {
        system = systemWithDateSeparator(c.systemSeparator);
        const std::string path =
            exporter::writeSalesDetail(query, request(out.path().string(), c.separator), process, system);
        const std::string text = readFile(path);
        // Cutting after the first CRLF drops the header; with the empty separator the fields
        // simply abut, giving "1" + "2017.03.05" + ...
        EXPECT_EQ(text.substr(text.find("\r\n") + 2), std::string(c.line) + "\r\n") << c.systemSeparator;
    }
}

TEST_F(SalesDetailTest, ChecksRunInOrderAndWriteNothing) {
    // The closed query is refused first.
    EXPECT_EQ(errorOf(request(out.path().string())), "Tabel tidak aktif, klik preview dahulu");
    openQuery("select ID from ALLTYPES where ID < 0");
    // The folder here is empty yet the message is about missing rows, so the row check precedes
    // the folder check.
    EXPECT_EQ(errorOf(request("")), "Tidak ada data");
    query.close();
    openQuery("select ID from ALLTYPES");
    EXPECT_EQ(errorOf(request("")), "Direktori tidak boleh kosong");
    kelta::test::writeFile(out.file("plain-file"), "x");
    // Folders cannot be created below a regular file.
    EXPECT_EQ(errorOf(request(out.file("plain-file") + "/sub")), "Force directories gagal");
    // Only plain-file remains, so none of the refused calls left anything behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST_F(SalesDetailTest, CreatesMissingFoldersAndNamesTheFileByTheDates) {
    openQuery("select ID from ALLTYPES");
    const std::string nested = out.file("a/b");
    auto r = request(nested);
    // Equal first and last dates drop both the " to ..." part and the time from the name.
    r.lastDate = r.firstDate;
    const std::string path = exporter::writeSalesDetail(query, r, process, system);
    EXPECT_EQ(path, nested + "/LUMO-GORMELA-PENJUALAN-2017-03-01.csv");
    // With a trailing delimiter the same path; the second export replaces the first.
    EXPECT_EQ(exporter::writeSalesDetail(query, request(nested + "/"), process, system),
              nested + "/LUMO-GORMELA-PENJUALAN-2017-03-01 to 2017-03-31-140709.csv");
    r.separator = ";";
    // A changed separator writes to the same path; the single column means the separator never
    // appears in the text.
    EXPECT_EQ(exporter::writeSalesDetail(query, r, process, system), path);
    EXPECT_EQ(readFile(path), "ID\r\n1\r\n2\r\n3\r\n");
    // Two files: the one-day file, replaced in place, and the range file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nested), {}), 2);
}

TEST_F(SalesDetailTest, FailedWriteKeepsNoPartialFileAndNamesTheFile) {
    openQuery("select ID from ALLTYPES");
    auto r = request(out.path().string());
    // The target name is taken by a folder: the file cannot be put in place.
    const std::string target = out.file("LUMO-GORMELA-PENJUALAN-2017-03-01 to 2017-03-31-140709.csv");
    // The keep subfolder lets the test confirm the blocking directory is left as it was.
    std::filesystem::create_directories(target + "/keep");
    const std::string message = errorOf(r);
    // The failure message starts with the target path and ": ".
    EXPECT_TRUE(message.starts_with(target + ": ")) << message;
    EXPECT_TRUE(std::filesystem::is_directory(target + "/keep"));
    // The single entry is the blocking directory, so no partial or temporary file survives.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
}

TEST(SalesDetailName, TimeLosesOnlyItsColons) {
    format::FormatSettings process = format::processFormatSettings(format::FormatSettings{});
    format::FormatSettings system;
    const Date a{2017, 3, 1}, b{2017, 3, 31};
    EXPECT_EQ(exporter::salesDetailFileName(a, b, {14, 7, 9, 0}, process, system),
              "LUMO-GORMELA-PENJUALAN-2017-03-01 to 2017-03-31-140709.csv");
    // The dates are used in the order given, not sorted.
    EXPECT_EQ(exporter::salesDetailFileName(b, a, {14, 7, 9, 0}, process, system),
              "LUMO-GORMELA-PENJUALAN-2017-03-31 to 2017-03-01-140709.csv");
    EXPECT_EQ(exporter::salesDetailFileName(a, a, {14, 7, 9, 0}, process, system),
              "LUMO-GORMELA-PENJUALAN-2017-03-01.csv");
    format::FormatSettings regional;
    regional.timeSeparator = ".";
    regional.longTimeFormat = "h:nn:ss ampm";
    process = format::processFormatSettings(regional);
    // The regional format already has no colons, so its "2.07.09 PM" appears verbatim; only the
    // default time format loses colons.
    EXPECT_EQ(exporter::salesDetailFileName(a, b, {14, 7, 9, 0}, process, system),
              "LUMO-GORMELA-PENJUALAN-2017-03-01 to 2017-03-31-2.07.09 PM.csv");
}

// A value that holds the separator would shift every later field of its line for a reader that
// splits on the separator: the export stops before the file is replaced and names row, column and
// value. So does a separator that would break the lines.
TEST_F(SalesDetailTest, RefusesValuesThatHoldTheSeparatorAndKeepsTheEarlierFile) {
    // Every case shares the request's dates and time, so they all aim at this one name.
    const std::string target = out.file("LUMO-GORMELA-PENJUALAN-2017-03-01 to 2017-03-31-140709.csv");
    struct Case {
        const char* sql;
        const char* separator;
        const char* message;
    } cases[] = {
        {"select ID, 'A|B' as NAME from ALLTYPES where ID = 1", "|",
         "Row 1, column NAME: the value \"A|B\" holds the separator \"|\""},
        {"select 'INV/7' as INVNUMBER, C_DATE, ID from ALLTYPES where ID = 1", "/",
         "Invoice \"INV/7\" (Row 1), column INVNUMBER: the value \"INV/7\" holds the separator \"/\""},
        // The date of the second column holds the system's date separator.
        {"select 'INV-8' as INVNUMBER, C_DATE from ALLTYPES where ID = 1", "/",
         "Invoice \"INV-8\" (Row 1), column C_DATE: the value \"2017/03/05\" holds the separator \"/\""},
        // "b|" followed by "||" reads as "b" and a field beginning with "|".
        {"select ID, case when ID = 3 then 'b|' else 'a' end as NAME, ID as TAIL from ALLTYPES order by ID", "||",
         "Row 3, column NAME: the value \"b|\" and the next separator run into one another: separator \"||\""},
        {"select ID as C_ID, C_SMALL from ALLTYPES", "_",
         "The header line, column C_ID: the value \"C_ID\" holds the separator \"_\""},
        {"select NULL as N, ID from ALLTYPES where ID = 1", "L",
         "Row 1, column N: the value \"NULL\" holds the separator \"L\""},
        {"select ID from ALLTYPES", "\r\n",
         "The separator must not hold a line break (CR or LF): every line of the file would break apart"},
        {"select ID from ALLTYPES", ";\n", "The separator must not hold a line break (CR or LF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // Rewritten before each case so that a refused export can be shown to leave it untouched.
        kelta::test::writeFile(target, "earlier export\r\n");
        query.close();
        openQuery(c.sql);
        // The case list shows what is refused: the header, a row ID with the invoice number when
        // the first column is INVNUMBER, a rendered date, the text NULL, a value ending so that it
        // runs into the separator, and separators holding CR or LF.
        const std::string message = errorOf(request(out.path().string(), c.separator));
        EXPECT_TRUE(message.starts_with(c.message)) << message;
        EXPECT_EQ(readFile(target), "earlier export\r\n");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1);
    }
    // The "|" of a value is fine under another separator; "|b" after "||" splits from the left as it
    // was joined.
    query.close();
    openQuery("select ID, 'A|B' as NAME from ALLTYPES where ID = 1");
    exporter::writeSalesDetail(query, request(out.path().string(), ";"), process, system);
    // "A|B" passes once the separator is ";".
    EXPECT_EQ(readFile(target), "ID;NAME\r\n1;A|B\r\n");
    query.close();
    openQuery("select ID, '|b' as NAME from ALLTYPES where ID = 1");
    exporter::writeSalesDetail(query, request(out.path().string(), "||"), process, system);
    // Joined as "1" "||" "|b"; a reader splitting from the left on "||" gets the same two fields
    // back.
    EXPECT_EQ(readFile(target), "ID||NAME\r\n1|||b\r\n");
}
