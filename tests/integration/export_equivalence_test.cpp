// The sales detail file and the product master workbook as exported now, against the same exports
// made the former way: with the templates that joined each line to its header with an outer join
// (tests/fixtures/outer_join_templates/) and the product master restricted inside the server by
// "mp.ITEMNO in (<items sold>)". The files must be equal byte for byte, on the hand-made fixture and on
// demo databases with and without the indexes on the lines' item numbers (embedded engine).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "db/connection.h"
#include "error.h"
#include "export/product_master.h"
#include "export/sales_detail.h"
#include "firebird_fixture.h"
#include "query/filters.h"
#include "query/templates.h"

using namespace kelta;
using kelta::test::readFile;
using kelta::test::TempDir;

namespace {

// The file is split into lines and joined again, which puts it in the same form as the built-in
// templates made with query::joinLines. An empty read is recorded as a failure, but the test goes
// on.
std::string outerJoinTemplate(const std::string& name) {
    const std::string text =
        readFile(std::string(KELTA_SOURCE_DIR) + "/tests/fixtures/outer_join_templates/" + name + ".sql");
    EXPECT_FALSE(text.empty()) << name;
    return query::joinLines(query::splitLines(text));
}

// Where two texts part: the first differing line of each (whole files are too long to print).
std::string firstDifference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    auto lineAround = [at](const std::string& text) {
        // The search for the newline starts just before the first differing byte. For a = "ab\ncd"
        // and b = "ab\nce", at = 4 and the newline is found at 2, so the line shown is "cd".
        const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = start == std::string::npos ? 0 : start + 1;
        // When there is no later newline, find returns npos and substr takes everything to the end
        // of the text.
        return text.substr(from, text.find('\n', from) - from);
    };
    return "byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " / " +
           std::to_string(b.size()) + ":\n  " + lineAround(a) + "\n  " + lineAround(b);
}

// databaseName indexes its names by these values, so the two lists must stay in the same order.
enum class Db { Fixture, FixtureTwoCompanies, Demo, DemoWithoutItemIndexes, ItemNumbersIgnoringCase };

std::string schemaPath() {
    return std::string(KELTA_SOURCE_DIR) + "/scripts/sql/lumo-schema.sql";
}

// A demo database of `lines` invoice lines over 2026. Without the item-number indexes the former
// restricted product master reads every line once per item, so that one is kept small.
void makeDemoDatabase(const std::string& path, bool itemIndexes, int lines) {
    // The path is put in single quotes for the shell. All output goes to a .log file beside the
    // database, and that log is printed if the script fails.
    const std::string command = std::string(KELTA_SOURCE_DIR) + "/scripts/make-demo-db " +
                                (itemIndexes ? "" : "--no-item-indexes ") + "'" + path + "' " +
                                std::to_string(lines) + " >'" + path + ".log' 2>&1";
    // An ASSERT here returns only from this function. database() picks up the failure through
    // HasFatalFailure at 589.
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(path + ".log");
}

class ExportEquivalence : public ::testing::TestWithParam<Db> {
protected:
    // The two statics are shared by every database parameter of the suite, so they are dropped
    // only when the whole suite ends.
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
        s_paths.clear();
    }

    // The databases, each made on first use.
    static std::string database(Db which) {
        if (!s_dir) s_dir = new TempDir();
        // Each database is built at most once per suite run, and later cases reuse its cached
        // path.
        if (auto it = s_paths.find(which); it != s_paths.end()) return it->second;
        const std::string fixture[] = {kelta::test::fixturePath("lumo_small.sql"),
                                       kelta::test::fixturePath("product_master_items.sql"),
                                       kelta::test::fixturePath("join_edges.sql")};
        std::string path;
        switch (which) {
            case Db::Fixture:
                path = s_dir->file("fixture.fdb");
                // The fixture scripts run after the schema in a fixed order, since each one loads
                // rows into its tables.
                kelta::test::createDatabase(path, {schemaPath(), fixture[0], fixture[1], fixture[2]});
                break;
            case Db::FixtureTwoCompanies:
                path = s_dir->file("fixture-two-companies.fdb");
                kelta::test::createDatabase(path,
                                            {schemaPath(), fixture[0], fixture[1], fixture[2],
                                             kelta::test::fixturePath("lumo_small_second_company.sql")});
                break;
            case Db::Demo:
                path = s_dir->file("demo.fdb");
                makeDemoDatabase(path, true, 6000);
                break;
            case Db::DemoWithoutItemIndexes:
                path = s_dir->file("demo-without-item-indexes.fdb");
                makeDemoDatabase(path, false, 1200);
                break;
            case Db::ItemNumbersIgnoringCase: {
                // Every item number column under a collation that ignores letter case: the line's
                // "j900" is the item J900.
                std::string schema = readFile(schemaPath());
                int replaced = 0;
                const std::pair<std::string, std::string> columns[] = {
                    {"ITEMNO         VARCHAR(20),",
                     "ITEMNO VARCHAR(20) CHARACTER SET WIN1252 COLLATE WIN_PTBR,"},
                    {"ITEMNO          VARCHAR(20) NOT NULL,",
                     "ITEMNO VARCHAR(20) CHARACTER SET WIN1252 NOT NULL COLLATE WIN_PTBR,"}};
                // Each exact declaration is rewritten. The search restarts at the replaced text,
                // which no longer contains `from`, so the loop always ends.
                for (const auto& [from, to] : columns)
                    for (std::size_t at = schema.find(from); at != std::string::npos;
                         at = schema.find(from, at))
                        schema.replace(at, from.size(), to), ++replaced;
                EXPECT_EQ(replaced, 3);
                // Three rewrites are expected. Any other count gives an empty path, and the cases
                // for this database then compare nothing beyond the failure already reported.
                if (replaced != 3) return "";
                kelta::test::writeFile(s_dir->file("schema-ci.sql"), schema);
                path = s_dir->file("item-numbers-ignoring-case.fdb");
                kelta::test::createDatabase(
                    path, {s_dir->file("schema-ci.sql"), fixture[0], fixture[1], fixture[2]});
                break;
            }
        }
        // A fatal failure returns "" without caching it, so a later call tries to build the
        // database again.
        if (::testing::Test::HasFatalFailure()) return "";
        return s_paths[which] = path;
    }

    // The field order matches the brace list built from each Case at 735.
    struct Filters {
        Date first;
        Date last;
        std::string invoice;
        std::string salesman;
    };

    // The sales detail file written from the query text, or the error it stopped with.
    std::string salesDetail(db::Connection& c, const std::string& sql, const Filters& f,
                            const std::string& folder) {
        db::Query q(c);
        // q.open stands outside the try, so a query error escapes and fails the test. Only a
        // failure while writing is turned into text, and that text must then match on both sides.
        q.sql = query::ApplyFilters(sql, f.first, f.last, f.invoice, f.salesman, process, system);
        q.open();
        try {
            // The time is fixed, so both files carry the same stamp whatever the clock says.
            return readFile(exporter::writeSalesDetail(
                q, {folder, "|", f.first, f.last, TimeOfDay{14, 7, 9, 0}}, process, system));
        } catch (const Error& e) {
            return std::string("error: ") + e.what();
        }
    }

    exporter::ProductMasterRequest masterRequest(const Filters& f, const std::string& folder) const {
        exporter::ProductMasterRequest r;
        r.folder = folder;
        r.firstDate = f.first;
        r.lastDate = f.last;
        r.invoicePattern = f.invoice;
        r.salesmanCode = f.salesman;
        // A fixed date and time keep the two workbooks byte for byte comparable.
        r.today = Date{2017, 3, 5};
        r.now = TimeOfDay{14, 7, 9, 0};
        return r;
    }

    // Compares both exports of one case and returns the number of sales detail lines and of items.
    std::pair<std::size_t, std::size_t> expectSameFiles(Db which, const Filters& f) {
        const std::string path = database(which);
        if (path.empty()) return {};
        db::Connection c;
        db::copyConnectionFields(c.params, path, "SYSDBA", "", "3050", "", "libfbclient.so.2");
        c.open();
        TempDir out;

        const std::string before =
            salesDetail(c, outerJoinTemplate("sql_penjualan_detail"), f, out.file("before"));
        const std::string now =
            salesDetail(c, query::joinLines(query::sql_penjualan_detail()), f, out.file("now"));
        EXPECT_TRUE(now == before) << "sales detail files differ at " << firstDifference(now, before);

        db::Query former(c);
        // The former master query is the master template with a WHERE that keeps only the items
        // returned by the outer-join product template. ApplyFilters runs over the whole text, so
        // the date, invoice and salesman filters reach that inner query as well.
        former.sql =
            query::ApplyFilters(query::joinLines(query::sql_master()) + "WHERE\r\nmp.ITEMNO in (\r\n" +
                                    outerJoinTemplate("sql_produk") + ")\r\n",
                                f.first, f.last, f.invoice, f.salesman, process, system);
        former.open();
        const std::string beforeMaster = readFile(
            exporter::writeProductMaster(former, masterRequest(f, out.file("before")), process, system));
        db::Query tblmaster(c);
        // The current way: openProductMaster builds and opens the query from the request itself.
        exporter::openProductMaster(tblmaster, masterRequest(f, out.file("now")), process, system);
        const std::string nowMaster = readFile(
            exporter::writeProductMaster(tblmaster, masterRequest(f, out.file("now")), process, system));
        EXPECT_EQ(tblmaster.recordCount(), former.recordCount());
        EXPECT_TRUE(nowMaster == beforeMaster) << "product master workbooks differ";

        // An export that stopped with an error counts as no lines. Otherwise the newlines are
        // counted less one, so a file with 3 line ends reports 2 lines.
        std::size_t lines = 0;
        if (!now.starts_with("error: "))
            for (char ch : now) lines += ch == '\n';
        return {lines > 0 ? lines - 1 : 0, former.recordCount()};
    }

    static inline TempDir* s_dir = nullptr;
    static inline std::map<Db, std::string> s_paths;
    // Both settings are passed unchanged to ApplyFilters and to every writer, so the two sides
    // format values alike.
    format::FormatSettings process = format::processFormatSettings(format::FormatSettings{});
    format::FormatSettings system;
};

// Each case with the number of sales detail lines and of items it must give, so that a case never
// passes by giving nothing on both sides.
struct Case {
    const char* name;
    Db db;
    Date first;
    Date last;
    const char* invoice;
    const char* salesman;
    bool lines;  // some sales detail lines expected
    bool items;  // some items expected
};

// Each case runs only in the instance whose parameter equals its db. So the demo databases are
// built only for the demo instances.
const Case kCases[] = {
    {"fixture March 2017", Db::Fixture, {2017, 3, 1}, {2017, 3, 31}, "", "", true, true},
    {"fixture every day, edge rows included", Db::Fixture, {1900, 1, 1}, {2100, 12, 31}, "", "", true, true},
    {"fixture one day of delivery-order billing only",
     Db::Fixture,
     {2017, 3, 15},
     {2017, 3, 15},
     "",
     "",
     true,
     true},
    {"fixture one day of returns only", Db::Fixture, {2017, 3, 5}, {2017, 3, 5}, "", "", true, true},
    {"fixture empty range", Db::Fixture, {2017, 5, 1}, {2017, 5, 31}, "", "", false, false},
    {"fixture range ending before it starts", Db::Fixture, {2017, 3, 31}, {2017, 3, 1}, "", "", false, false},
    {"fixture invoice pattern", Db::Fixture, {1900, 1, 1}, {2100, 12, 31}, "-001", "", true, true},
    {"fixture salesman", Db::Fixture, {2017, 3, 1}, {2017, 3, 31}, "", "13", true, true},
    {"fixture invoice pattern and salesman",
     Db::Fixture,
     {2017, 3, 1},
     {2017, 3, 31},
     "021",
     "13",
     true,
     true},
    {"fixture second COMPANY row", Db::FixtureTwoCompanies, {2017, 3, 1}, {2017, 3, 31}, "", "", true, true},
    {"demo whole year", Db::Demo, {2026, 1, 1}, {2026, 12, 31}, "", "", true, true},
    {"demo one day", Db::Demo, {2026, 3, 16}, {2026, 3, 16}, "", "", true, true},
    {"demo March with an invoice pattern", Db::Demo, {2026, 3, 1}, {2026, 3, 31}, "5", "", true, true},
    {"demo March with a salesman", Db::Demo, {2026, 3, 1}, {2026, 3, 31}, "", "7", true, true},
    {"demo empty range", Db::Demo, {2025, 1, 1}, {2025, 12, 31}, "", "", false, false},
    {"demo without item indexes, March",
     Db::DemoWithoutItemIndexes,
     {2026, 3, 1},
     {2026, 3, 31},
     "",
     "",
     true,
     true},
    {"item numbers ignoring letter case, March",
     Db::ItemNumbersIgnoringCase,
     {2017, 3, 1},
     {2017, 3, 31},
     "",
     "",
     true,
     true},
};

}  // namespace

TEST_P(ExportEquivalence, SalesDetailAndProductMasterEqualTheFormerExportsByteForByte) {
    for (const Case& c : kCases) {
        if (c.db != GetParam()) continue;
        SCOPED_TRACE(c.name);
        const auto [lines, items] = expectSameFiles(c.db, {c.first, c.last, c.invoice, c.salesman});
        // After a fatal failure, for example a database that could not be built, the remaining
        // cases of this parameter are skipped.
        if (HasFatalFailure()) return;
        EXPECT_EQ(lines > 0, c.lines) << lines << " lines";
        EXPECT_EQ(items > 0, c.items) << items << " items";
    }
}

// gtest appends this name to the test name, so it must hold only letters, digits or underscores
// and follow the order of Db.
std::string databaseName(const ::testing::TestParamInfo<Db>& info) {
    static const char* const names[] = {"Fixture", "FixtureTwoCompanies", "Demo", "DemoWithoutItemIndexes",
                                        "ItemNumbersIgnoringCase"};
    return names[static_cast<int>(info.param)];
}

// There is one instance per database, and each builds its database on first use through
// database().
INSTANTIATE_TEST_SUITE_P(Databases, ExportEquivalence,
                         ::testing::Values(Db::Fixture, Db::FixtureTwoCompanies, Db::Demo,
                                           Db::DemoWithoutItemIndexes, Db::ItemNumbersIgnoringCase),
                         databaseName);
