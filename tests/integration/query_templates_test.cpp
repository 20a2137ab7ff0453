/*
 * Integration tests for the SQL templates. The first group checks the compiled-in line lists
 * against the .sql files beside the sources, checks where the placeholder lines sit, and checks
 * how joinLines, splitLines and productMasterSql build text. The second group runs the templates
 * on a fixture database, once through the embedded engine and once through a TCP server. run()
 * creates the database on first use, opens a fresh connection and query, and turns the ResultSet
 * into a Table of texts with tableOf. Tests compare sorted rows or sorted keys, so the order the
 * server returns rows in never matters.
 */
#include "query/templates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <memory>
#include <ostream>

#include "db/connection.h"
#include "firebird_fixture.h"
#include "lumo_columns.h"

using namespace kelta::query;
using kelta::db::ColumnType;
using kelta::db::Connection;
using kelta::db::Query;
using kelta::db::ResultSet;

namespace {

using kelta::test::kMasterColumns;

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Strips only blanks and tabs from both ends, so "  AND x\t" gives "AND x"; a text of nothing but
// blanks gives "".
std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string lower(std::string s) {
    // The cast to unsigned char keeps bytes above 127 from reaching std::tolower as negative
    // values, which it does not accept.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// Occurrences of `needle` in `text`, letters compared without regard to case.
std::size_t countNoCase(const std::string& text, const std::string& needle) {
    const std::string t = lower(text), n = lower(needle);
    std::size_t count = 0;
    // Each search restarts one character after the last hit, so overlapping hits count: "aaa"
    // holds "aa" twice.
    for (std::size_t at = t.find(n); at != std::string::npos; at = t.find(n, at + 1)) ++count;
    return count;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The next search starts after the inserted text, not at the old position. Replacing "\n" with
    // "\r\n" would otherwise find the new "\n" again and never end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// These are the exact commented-out lines in the templates. A test swaps a whole line for a real
// condition to switch that filter on.
const char* const kInvoicePlaceholder = "-- AND a.INVOICENO like INVXXX";
const char* const kReturnInvoicePlaceholder = "-- AND AR.INVOICENO like INVXXX";
const char* const kSalesmanPlaceholder = "-- AND a.SALESMANID=SLSXXX";
const char* const kReturnSalesmanPlaceholder = "-- AND AR.SALESMANID=SLSXXX";

// ---- Rows as comparable texts ----

std::string numberText(double v) {
    // Six fixed decimals, then trailing zeros and a bare point are cut. 1100.0 becomes
    // "1100.000000", then "1100.", then "1100", and 4.5 becomes "4.5". The point stops the cut
    // before any zeros of the whole part.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    // Negative zero prints as "-0.000000", which trims to "-0"; it is reported as "0" so it
    // matches the expected texts.
    return s == "-0" ? "0" : s;
}

// A negative scale counts decimals: unscaled 110000 with scale -2 is divided by 100 and gives
// "1100". A scale of zero or above leaves the divisor at 1.
std::string decimalText(std::int64_t unscaled, int scale) {
    double divisor = 1;
    for (int i = 0; i < -scale; ++i) divisor *= 10;
    return numberText(static_cast<double>(unscaled) / divisor);
}

std::string dateText(const kelta::Date& d) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

// Every value as a text: NULL as "<null>", numbers without trailing zeros, dates as yyyy-mm-dd.
struct Table {
    // names and types are parallel, one entry per result column, in the query's column order.
    std::vector<std::string> names;
    std::vector<ColumnType> types;
    Rows rows;

    // Sorts a copy lexicographically by the cell texts, so tables compare equal whatever order the
    // rows came in.
    Rows sortedRows() const {
        Rows r = rows;
        std::sort(r.begin(), r.end());
        return r;
    }
    std::size_t column(const std::string& name) const {
        auto it = std::find(names.begin(), names.end(), name);
        // A missing name only records a non-fatal failure that names the column, and the test goes
        // on.
        EXPECT_NE(it, names.end()) << name;
        return static_cast<std::size_t>(it - names.begin());
    }
};

Table tableOf(const ResultSet& result) {
    Table t;
    for (const auto& col : result.columns()) t.names.push_back(col.name), t.types.push_back(col.type);
    // One cell buffer is reused for every row; row() fills it with that row's cells.
    std::vector<kelta::db::Cell> cells;
    for (std::size_t i = 0; i < result.rowCount(); ++i) {
        result.row(i, cells);
        Row row;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const auto& col = result.columns()[c];
            const auto& cell = cells[c];
            // NULL is checked before the column type, so a NULL of any type prints as "<null>".
            if (cell.null) {
                row.push_back("<null>");
                continue;
            }
            switch (col.type) {
                case ColumnType::Integer:
                    row.push_back(std::to_string(ResultSet::integerValue(col, cell)));
                    break;
                case ColumnType::Decimal:
                    // Decimals are read as their unscaled integer and scaled here, so the text has
                    // no float noise from the stored value.
                    row.push_back(decimalText(ResultSet::integerValue(col, cell), col.scale));
                    break;
                case ColumnType::Float:
                    row.push_back(numberText(ResultSet::floatValue(col, cell)));
                    break;
                case ColumnType::Date:
                    row.push_back(dateText(ResultSet::dateValue(cell)));
                    break;
                case ColumnType::Text:
                    row.push_back(std::string(cell.raw));
                    break;
                default:
                    // A type outside these five yields a marker text, so the mismatch shows up as
                    // an unequal row rather than an exception.
                    row.push_back("<unexpected type>");
                    break;
            }
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

std::string localToday() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return dateText({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
}

// ---- What the small fixture must give ----

// clang-format off
const std::vector<std::string> kSalesDetailColumns = {
    "DISTID", "DISTNAME", "SALESMAN", "SALESMANNAME", "INVNUMBER", "INVDATE", "OUTLET", "OUTLETNAME",
    "OUTLETADDRESS", "NOMOR", "SKUCODE", "PRODUCTNAME", "TOTALQUANTITYPCS", "PRICECASE", "UNIT", "UNITPRICE",
    "GROSS", "DISCOUNT", "TAX", "NETTPPN", "TOTALHEADER", "IS_PROMO", "TOPDAY"};

// The lines of 1 to 31 March 2017 with the one COMPANY row of lumo_small.sql, worked out by hand.
// Columns: DistID DistName Salesman SalesmanName INVNumber INVDate Outlet OutletName OutletAddress
// Nomor SKUCode ProductName TotalQuantityPCS PriceCase UNIT UNITPRICE Gross Discount Tax NettPPN
// TotalHeader is_promo TopDay.
#define KELTA_C001 "GMR01", "PT GORMELA NUSANTARA", "GMR01-S12", "BUDI"
#define KELTA_C002 "GMR01", "PT GORMELA NUSANTARA", "GMR01-S13", "ANI"
#define KELTA_TOKO_MAJU "GMR01-C001", "TOKO MAJU", "JL MAWAR 1"
#define KELTA_TOKO_SEPI "GMR01-C002", "TOKO SEPI", "JL MELATI 2"
// Each row holds 23 texts in the order of kSalesDetailColumns: the two macros supply 4 and 3 of
// them. Tests sort before comparing, so the order of rows here is free.
const Rows kMarchLines = {
    // Invoice INV-001 on the first day; its line 2 (item "0") is left out. Line 3 has no unit price,
    // so its tax is NULL and NettPPN (2 * 0 + NULL) falls back to 0.
    {KELTA_C001, "INV-001", "2017-03-01", KELTA_TOKO_MAJU,
     "1", "GMR01-A100", "TEH BOTOL",   "10", "0", "PCS",    "100", "1000", "0", "100", "1100", "1100", "0", "30"},
    {KELTA_C001, "INV-001", "2017-03-01", KELTA_TOKO_MAJU,
     "3", "GMR01-B200", "GELAS BONUS", "2",  "0", "<null>", "0",   "0",    "0", "0",   "0",    "1100", "1", "30"},
    // Invoice INV-002 on the last day: no tax code, terms of 14 days.
    {KELTA_C002, "INV-002", "2017-03-31", KELTA_TOKO_SEPI,
     "1", "GMR01-C300", "SABUN MANDI", "5",  "0", "PCS",    "100", "500",  "0", "0",   "500",  "500",  "0", "14"},
    // Delivery-order lines billed by INV-006: date, number, customer, salesman, terms and amount are the
    // billing invoice's. Line 1 of DO-005 and DO-007 is the same in all derived columns: one line.
    {KELTA_C001, "INV-006", "2017-03-15", KELTA_TOKO_MAJU,
     "1", "GMR01-G700", "KOPI SUSU",   "4",  "0", "SCT",    "250", "1000", "0", "100", "1100", "777",  "0", "30"},
    {KELTA_C001, "INV-006", "2017-03-15", KELTA_TOKO_MAJU,
     "2", "GMR01-C300", "SABUN MANDI", "1",  "0", "PCS",    "1000", "1000", "0", "0",  "1000", "777",  "0", "30"},
    // Line 3 of three delivery orders, equal in the 17 grouping terms but not in tax code or price
    // level: tax 30 + 0 + 30, amount 3 * 777, Gross 3 * 100, NettPPN (3 * 3) * (3 * 100) + 60.
    {KELTA_C001, "INV-006", "2017-03-15", KELTA_TOKO_MAJU,
     "3", "GMR01-A100", "TEH BOTOL",   "3",  "0", "PCS",    "100", "300",  "0", "60",  "2760", "2331", "0", "30"},
    // Return RET-001: negative quantities and taxes, TopDay 0; is_promo 2 for a 5-character
    // description, 0 for exactly 6 (even though DISCINFO holds an empty name), 1 for "DISC" + 6
    // characters (DISCINFO holds "DISC" twice: still one line), 0 for a longer description without a
    // discount name. Line 4 (item "0") is left out.
    {KELTA_C001, "RET-001", "2017-03-20", KELTA_TOKO_MAJU,
     "1", "GMR01-F600", "RETUR",       "-2", "0", "PCS",    "100", "-200", "0", "-20", "-220", "220",  "2", "0"},
    {KELTA_C001, "RET-001", "2017-03-20", KELTA_TOKO_MAJU,
     "2", "GMR01-F600", "RETUR!",      "-1", "0", "PCS",    "50",  "-50",  "0", "0",   "-50",  "220",  "0", "0"},
    {KELTA_C001, "RET-001", "2017-03-20", KELTA_TOKO_MAJU,
     "3", "GMR01-A100", "DISC MAR17",  "-1", "0", "PCS",    "100", "-100", "0", "-10", "-110", "220",  "1", "0"},
    {KELTA_C001, "RET-001", "2017-03-20", KELTA_TOKO_MAJU,
     "5", "GMR01-A100", "TEH BOTOL RETUR", "-1", "0", "PCS", "100", "-100", "0", "0",  "-100", "220",  "0", "0"},
    {KELTA_C002, "RET-004", "2017-03-05", KELTA_TOKO_SEPI,
     "1", "GMR01-C300", "SABUN MANDI", "-1", "0", "PCS",    "100", "-100", "0", "-10", "-110", "110",  "0", "0"},
};
#undef KELTA_C001
#undef KELTA_C002
#undef KELTA_TOKO_MAJU
#undef KELTA_TOKO_SEPI
// clang-format on

// The same lines for another distributor row of COMPANY.
Rows forDistributor(const Rows& rows, const std::string& code, const std::string& name) {
    // Copies the rows and sets the distributor code and name in columns 0 and 1.
    Rows out = rows;
    for (auto& row : out) {
        row[0] = code;
        row[1] = name;
        // Columns 2, 6 and 10 (salesman, outlet, SKU code) keep everything from their first '-'
        // and get the new code in front, so "GMR01-S12" becomes "GMR02-S12". Each of these values
        // must contain a '-', or substr(npos) throws std::out_of_range.
        for (std::size_t c : {2u, 6u, 10u}) row[c] = code + row[c].substr(row[c].find('-'));
    }
    return out;
}


// Item numbers of lumo_small.sql sold (or returned) from 1 to 31 March 2017.
const std::vector<std::string> kItemsSoldInMarch = {"A100", "B200", "C300", "F600", "G700"};

// ---- Databases and connections ----

enum class Transport { Embedded, Tcp };
// gtest calls this to print the parameter, so failure messages name the transport in words.
void PrintTo(Transport t, std::ostream* os) {
    *os << (t == Transport::Embedded ? "embedded engine" : "TCP server");
}

// Every TEST_P of this fixture runs once per Transport value listed in the instantiation at the
// end of the file.
class QueryTemplatesDb : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        // Only the TCP runs need server settings; they are kept in m_server for run().
        if (GetParam() == Transport::Tcp) {
            KELTA_REQUIRE_TEST_SERVER(server);
            m_server = server;
        }
    }

    // The fixture databases, made on first use: lumo_small.sql alone, or with a second COMPANY row.
    static const std::string& database(bool secondCompany) {
        // These function-local statics are shared by every test and both transports in the
        // process. Each database file is built once and reused from then on.
        static kelta::test::TempDir dir;
        static std::string paths[2];
        std::string& path = paths[secondCompany ? 1 : 0];
        // An empty path means that database has not been built yet.
        if (path.empty()) {
            std::string file = dir.file(secondCompany ? "lumo-two-companies.fdb" : "lumo-small.fdb");
            std::string schema = std::string(KELTA_SOURCE_DIR) + "/scripts/sql/lumo-schema.sql";
            // The two-company database loads one more fixture script on top of the same schema and
            // base data.
            if (secondCompany)
                kelta::test::createDatabase(file,
                                            {schema, kelta::test::fixturePath("lumo_small.sql"),
                                             kelta::test::fixturePath("lumo_small_second_company.sql")});
            else
                kelta::test::createDatabase(file, {schema, kelta::test::fixturePath("lumo_small.sql")});
            // The path is recorded only after creation returns, so an interrupted build is
            // attempted again on the next call.
            path = file;
        }
        return path;
    }

    Table run(const std::string& sql, bool secondCompany = false) {
        const std::string& db = database(secondCompany);
        // If building the database failed fatally, the test returns an empty table instead of
        // connecting to a missing file.
        if (::testing::Test::HasFatalFailure()) return {};
        Connection c;
        // TCP uses the configured user, password, port and host. The embedded engine uses SYSDBA
        // with an empty password and host on port "3050".
        if (GetParam() == Transport::Tcp)
            kelta::db::copyConnectionFields(c.params, db, m_server.user, m_server.password, m_server.port,
                                            m_server.host, "libfbclient.so.2");
        else
            kelta::db::copyConnectionFields(c.params, db, "SYSDBA", "", "3050", "", "libfbclient.so.2");
        // Each call opens its own connection, so queries in one test share no session state.
        c.open();
        Query q(c);
        q.sql = sql;
        q.open();
        return tableOf(q.result());
    }

    kelta::test::ServerSettings m_server;
};

// (INVNumber "/" Nomor) of every row, sorted.
std::vector<std::string> lineKeys(const Table& t) {
    std::vector<std::string> keys;
    // Keys look like "INV-006/3". The case lists in the tests are written sorted, to match the
    // sort here.
    const std::size_t number = t.column("INVNUMBER"), seq = t.column("NOMOR");
    for (const auto& row : t.rows) keys.push_back(row[number] + "/" + row[seq]);
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> columnValues(const Table& t, const std::string& name) {
    std::vector<std::string> values;
    const std::size_t c = t.column(name);
    for (const auto& row : t.rows) values.push_back(row[c]);
    // Sorted, so the values can be compared with the sorted expectation lists.
    std::sort(values.begin(), values.end());
    return values;
}

}  // namespace

// ---- The stored texts ----

TEST(QueryTemplateText, CompiledInLinesAreTheSqlFilesLines) {
    struct Case {
        const char* file;
        const std::vector<std::string>& lines;
    } cases[] = {{"sql_penjualan_detail.sql", sql_penjualan_detail()},
                 {"sql_master.sql", sql_master()},
                 {"sql_produk.sql", sql_produk()}};
    for (const auto& c : cases) {
        // Compiled lines joined with CRLF must equal the file with every LF turned into CRLF. The
        // file therefore has to use bare LF endings and end with a newline, since joinLines ends
        // the last line too.
        std::string text = kelta::test::readFile(std::string(KELTA_SOURCE_DIR) + "/src/core/query/" + c.file);
        ASSERT_FALSE(text.empty()) << c.file;
        EXPECT_EQ(joinLines(c.lines), replaceAll(text, "\n", "\r\n")) << c.file;
    }
    // The master query must end with "from" and the table alias line, so productMasterSql(true)
    // can add its WHERE straight after them.
    EXPECT_EQ(sql_master().end()[-2], "from");
    EXPECT_EQ(sql_master().back(), "ITEM mp");
}

TEST(QueryTemplateText, PlaceholdersStandOnTheirOwnLinesAfterEachBranchsDateCondition) {
    const std::string invoiceDates = "AND a.INVOICEDATE >= '2017-03-01' AND a.INVOICEDATE <= '2017-03-31'";
    const std::string returnDates = "AND AR.INVOICEDATE >= '2017-03-01' AND AR.INVOICEDATE <= '2017-03-31'";
    // Three branches, each with its date condition followed by its invoice placeholder and then
    // its salesman placeholder.
    const std::vector<std::string> branchLines = {
        invoiceDates, kInvoicePlaceholder,       kSalesmanPlaceholder,         // invoice lines
        invoiceDates, kInvoicePlaceholder,       kSalesmanPlaceholder,         // delivery-order lines
        returnDates,  kReturnInvoicePlaceholder, kReturnSalesmanPlaceholder};  // return lines

    for (const auto* lines : {&sql_penjualan_detail(), &sql_produk()}) {
        // Each branch's date condition line and the two lines right after it.
        std::vector<std::string> found;
        for (std::size_t i = 0; i < lines->size(); ++i) {
            // Any line mentioning "2017-" opens a window of itself and the next two lines; the
            // bound on k keeps a window near the end inside the list.
            if ((*lines)[i].find("2017-") == std::string::npos) continue;
            for (std::size_t k = i; k < i + 3 && k < lines->size(); ++k)
                found.push_back(trimmed((*lines)[k]));
        }
        EXPECT_EQ(found, branchLines);

        // The replacements are made case-insensitively on the whole text: no other spelling may match.
        const std::string text = joinLines(*lines);
        // Exactly three hits of each date and the stated number of each placeholder. Replacing one
        // of these texts therefore changes only the branch conditions.
        EXPECT_EQ(countNoCase(text, "2017-03-01"), 3u);
        EXPECT_EQ(countNoCase(text, "2017-03-31"), 3u);
        EXPECT_EQ(countNoCase(text, kInvoicePlaceholder), 2u);
        EXPECT_EQ(countNoCase(text, kReturnInvoicePlaceholder), 1u);
        EXPECT_EQ(countNoCase(text, kSalesmanPlaceholder), 2u);
        EXPECT_EQ(countNoCase(text, kReturnSalesmanPlaceholder), 1u);
    }
    const std::string master = joinLines(sql_master());
    // The master template has no date or placeholder. Substitutions on productMasterSql(true)
    // therefore change only the appended items-sold part.
    EXPECT_EQ(master.find("2017"), std::string::npos);
    EXPECT_EQ(master.find("XXX"), std::string::npos);
}

TEST(QueryTemplateText, LinesJoinWithCrLfAndTheProductMasterAppendsTheSoldItemsCondition) {
    EXPECT_EQ(joinLines({}), "");
    // Every line gets CRLF, the last one too, and an empty list gives "".
    EXPECT_EQ(joinLines({"select 1", "", "from X"}), "select 1\r\n\r\nfrom X\r\n");

    struct Split {
        const char* text;
        std::vector<std::string> lines;
    } splits[] = {{"", {}},
                  {"a", {"a"}},
                  {"a\r\nb\r\n", {"a", "b"}},
                  {"a\nb", {"a", "b"}},
                  {"a\rb\r", {"a", "b"}},
                  {"a\n\n\nb", {"a", "", "", "b"}}};
    // CRLF, bare LF and bare CR all end a line. A final terminator adds no empty line, but each
    // extra LF does: "a\n\n\nb" gives four lines.
    for (const auto& s : splits) EXPECT_EQ(splitLines(s.text), s.lines) << s.text;

    EXPECT_EQ(productMasterSql(false), joinLines(sql_master()));
    // The restricted form appends "WHERE", "mp.ITEMNO in (", the items-sold lines and ")", each
    // ending in CRLF.
    EXPECT_EQ(productMasterSql(true),
              joinLines(sql_master()) + "WHERE\r\nmp.ITEMNO in (\r\n" + joinLines(sql_produk()) + ")\r\n");
}

// ---- The templates on a LUMO database ----

TEST_P(QueryTemplatesDb, SalesDetailAsStoredGivesTheLinesOfMarch2017) {
    // The stored template carries fixed bounds of 1 and 31 March 2017. The whole 23-column result
    // is compared with the hand-worked rows.
    Table t = run(joinLines(sql_penjualan_detail()));
    EXPECT_EQ(t.names, kSalesDetailColumns);
    Rows expected = kMarchLines;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(t.sortedRows(), expected);
}

TEST_P(QueryTemplatesDb, SecondCompanyRowDeliversEveryLineOncePerDistributor) {
    // With a second COMPANY row, every line comes once for each distributor, with the codes
    // rewritten by forDistributor.
    Table t = run(joinLines(sql_penjualan_detail()), true);
    Rows expected = kMarchLines;
    Rows second = forDistributor(kMarchLines, "GMR02", "PT GORMELA CABANG");
    expected.insert(expected.end(), second.begin(), second.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(t.sortedRows(), expected);
}

TEST_P(QueryTemplatesDb, PlaceholdersNarrowEveryBranchOfSalesDetailAndItemsSold) {
    struct Case {
        const char* name;
        // Applied in order, each one to the text the previous ones left.
        std::vector<std::pair<std::string, std::string>> replacements;
        std::vector<std::string> lines;  // INVNumber/Nomor
        std::vector<std::string> items;
    } cases[] = {
        {"no filter",
         {},
         {"INV-001/1", "INV-001/3", "INV-002/1", "INV-006/1", "INV-006/2", "INV-006/3", "RET-001/1",
          "RET-001/2", "RET-001/3", "RET-001/5", "RET-004/1"},
         kItemsSoldInMarch},
        // Salesman 12 sells INV-001 and RET-001 and bills the delivery orders of salesman 13 on INV-006.
        {"salesman 12",
         {{kSalesmanPlaceholder, "AND a.SALESMANID='12'"},
          {kReturnSalesmanPlaceholder, "AND AR.SALESMANID='12'"}},
         {"INV-001/1", "INV-001/3", "INV-006/1", "INV-006/2", "INV-006/3", "RET-001/1", "RET-001/2",
          "RET-001/3", "RET-001/5"},
         {"A100", "B200", "C300", "F600", "G700"}},
        {"invoice %001",
         {{kInvoicePlaceholder, "AND a.INVOICENO like '%001'"},
          {kReturnInvoicePlaceholder, "AND AR.INVOICENO like '%001'"}},
         {"INV-001/1", "INV-001/3", "RET-001/1", "RET-001/2", "RET-001/3", "RET-001/5"},
         {"A100", "B200", "F600"}},
        // Delivery-order lines are found by their billing invoice's number.
        {"invoice %006",
         {{kInvoicePlaceholder, "AND a.INVOICENO like '%006'"},
          {kReturnInvoicePlaceholder, "AND AR.INVOICENO like '%006'"}},
         {"INV-006/1", "INV-006/2", "INV-006/3"},
         {"A100", "C300", "G700"}},
        {"salesman 13 and invoice %002",
         {{kInvoicePlaceholder, "AND a.INVOICENO like '%002'"},
          {kReturnInvoicePlaceholder, "AND AR.INVOICENO like '%002'"},
          {kSalesmanPlaceholder, "AND a.SALESMANID='13'"},
          {kReturnSalesmanPlaceholder, "AND AR.SALESMANID='13'"}},
         {"INV-002/1"},
         {"C300"}},
        // The bounds are inclusive in all three branches; a delivery order counts on its billing date.
        {"1 April 2017",
         {{"2017-03-01", "2017-04-01"}, {"2017-03-31", "2017-04-01"}},
         {"INV-004/1", "INV-010/1", "RET-003/1"},
         {"D400"}},
        {"28 February 2017",
         {{"2017-03-01", "2017-02-28"}, {"2017-03-31", "2017-02-28"}},
         {"INV-003/1", "RET-002/1"},
         {"D400"}},
        {"an empty range", {{"2017-03-01", "2017-03-05"}, {"2017-03-31", "2017-03-04"}}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto substituted = [&](std::string sql) {
            for (const auto& [from, to] : c.replacements) {
                // Each text to replace must be present, so a case cannot pass on SQL that was left
                // unchanged.
                EXPECT_NE(sql.find(from), std::string::npos) << from;
                sql = replaceAll(sql, from, to);
            }
            return sql;
        };
        const std::string detailSql = substituted(joinLines(sql_penjualan_detail()));
        const std::string soldSql = substituted(joinLines(sql_produk()));
        // The same substitutions go into the restricted master, which embeds the items-sold query,
        // so both must list the same items.
        const std::string masterSql = substituted(productMasterSql(true));
        EXPECT_EQ(lineKeys(run(detailSql)), c.lines);
        EXPECT_EQ(columnValues(run(soldSql), "SKUCODE"), c.items);
        EXPECT_EQ(columnValues(run(masterSql), "KD_PRODUK"), c.items);
    }
}

TEST_P(QueryTemplatesDb, ItemsSoldIsOneColumnWithEachItemOnceAndNeverItemZero) {
    Table t = run(joinLines(sql_produk()));
    // The result is one column named SKUCODE, with one row per item.
    EXPECT_EQ(t.names, std::vector<std::string>{"SKUCODE"});
    Rows expected;
    for (const auto& item : kItemsSoldInMarch) expected.push_back({item});
    EXPECT_EQ(t.sortedRows(), expected);
}

TEST_P(QueryTemplatesDb, ProductMasterListsEveryItemWithItsUnitFallbacks) {
    // Today's date is read before and after the query, so the server's date matches one of them
    // even if midnight passes while the query runs.
    const std::string before = localToday();
    Table t = run(productMasterSql(false));
    const std::string after = localToday();
    ASSERT_EQ(t.names, kMasterColumns);
    ASSERT_EQ(t.names.size(), 82u);

    // kd_produk, satuan_bsr, satuan_tgh, satuan_kcl, konversi_bsr, konversi_tgh of every item.
    const std::size_t unitsFrom = t.column("SATUAN_BSR");
    Rows units;
    for (const auto& row : t.rows) {
        Row r{row[0]};
        r.insert(r.end(), row.begin() + static_cast<std::ptrdiff_t>(unitsFrom),
                 row.begin() + static_cast<std::ptrdiff_t>(unitsFrom + 5));
        units.push_back(r);
    }
    std::sort(units.begin(), units.end());
    EXPECT_EQ(units, (Rows{
                         {"0", "PC", "PC", "PC", "1", "1"},
                         {"A100", "BOX", "BOX", "PCS", "1", "1"},  // no UNIT3, no ratios
                         {"B200", "PC", "PC", "PC", "1", "1"},     // no units at all
                         {"C300", "KRT", "PAK", "PCS", "24", "6"},
                         {"D400", "KRT", "PC", "PC", "10", "1"},  // UNIT3 and RATIO3 only
                         {"E500", "LSN", "LSN", "PCS", "12", "12"},
                         {"F600", "LSN", "LSN", "PCS", "12", "12"},
                         {"G700", "BOX", "SCT", "SCT", "50", "1"},  // no UNIT2, no RATIO2
                     }));

    // One whole row: the item's number and description, the constants, and the server's date.
    auto a100 = std::find_if(t.rows.begin(), t.rows.end(), [](const Row& r) { return r[0] == "A100"; });
    ASSERT_NE(a100, t.rows.end());
    // Every column defaults to "0"; the lines below set the columns that differ.
    Row expected(82, "0");
    expected[0] = "A100";
    expected[1] = "TEH BOTOL 350ML";
    for (const char* one : {"AKTIF", "BATCH", "PAKEPENJTHN", "KONVERSI_BSR", "KONVERSI_TGH"})
        expected[t.column(one)] = "1";
    for (const char* dash : {"NM_LAP1", "NM_LAP2", "NM_LAP3"}) expected[t.column(dash)] = "-";
    expected[t.column("KD_STATUS")] = "Ak";
    expected[t.column("SATUAN_BSR")] = "BOX";
    expected[t.column("SATUAN_TGH")] = "BOX";
    expected[t.column("SATUAN_KCL")] = "PCS";
    expected[t.column("KD_BARCODE")] = "";
    expected[t.column("PPNX")] = "10";
    expected[t.column("JASA")] = "Y";
    const std::size_t tglHrg = t.column("TGLHRG");
    Row actual = *a100;
    // The server's date must be one of the two dates read around the query. It is then copied into
    // expected, so the full-row comparison does not depend on the day.
    EXPECT_TRUE(actual[tglHrg] == before || actual[tglHrg] == after) << actual[tglHrg] << " vs " << before;
    expected[tglHrg] = actual[tglHrg];
    EXPECT_EQ(actual, expected);

    // Texts stay texts ('0', ''), numbers numbers, the date a date.
    using T = ColumnType;
    // Column types are checked separately, since "0" and "" look alike whether they come from a
    // text or a number.
    EXPECT_EQ(t.types[t.column("PRODUKBR")], T::Text);
    EXPECT_EQ(t.types[t.column("KD_BARCODE")], T::Text);
    EXPECT_EQ(t.types[t.column("JASA")], T::Text);
    EXPECT_EQ(t.types[t.column("AKTIF")], T::Integer);
    EXPECT_EQ(t.types[t.column("PPNX")], T::Integer);
    EXPECT_EQ(t.types[tglHrg], T::Date);
}

TEST_P(QueryTemplatesDb, RestrictedProductMasterHasTheSameRowsForTheItemsSoldOnly) {
    Table all = run(productMasterSql(false));
    Table sold = run(productMasterSql(true));
    EXPECT_EQ(sold.names, kMasterColumns);
    Rows expected;
    // The restricted query must return the very rows of the full one for the sold items, not rows
    // built another way.
    for (const auto& row : all.rows)
        if (std::find(kItemsSoldInMarch.begin(), kItemsSoldInMarch.end(), row[0]) != kItemsSoldInMarch.end())
            expected.push_back(row);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sold.sortedRows(), expected);
    // Sorted values equal to the list, which has no duplicates, show that each sold item appears
    // exactly once.
    EXPECT_EQ(columnValues(sold, "KD_PRODUK"), kItemsSoldInMarch);
}

INSTANTIATE_TEST_SUITE_P(Transports, QueryTemplatesDb, ::testing::Values(Transport::Embedded, Transport::Tcp),
                         [](const ::testing::TestParamInfo<Transport>& param) {
                             // Gives the two runs the suffixes "Embedded" and "Tcp" in test names.
                             return param.param == Transport::Embedded ? "Embedded" : "Tcp";
                         });
