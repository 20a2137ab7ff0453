/*
 * Tests the database layer in two parts. The first part checks the pure helpers that build the
 * connection parameters: connectionTarget, parsePort and copyConnectionFields. The second part
 * drives Connection and Query against the ALLTYPES database that TypesDatabaseTest provides, plus
 * one test against a TCP server when one is configured. Every use follows the same order: copy the
 * fields into `params`, open the connection, bind a Query to it, set `sql`, open the query and
 * read its ResultSet. Failures are compared only by the text of the kelta::Error they throw.
 */
#include "db/connection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "error.h"
#include "firebird_fixture.h"

using namespace kelta::db;
using kelta::Error;

namespace {

// An embedded connection: no server, the database file opened directly.
class FirebirdTest : public kelta::test::TypesDatabaseTest {
protected:
    static void embedded(Connection& c) {
        // The blanks around the path are trimmed by copyConnectionFields (see the " X.FDB " case
        // below). The empty server makes connectionTarget return the bare path, so the client
        // opens the file directly with no server.
        copyConnectionFields(c.params, "  " + s_db + "  ", "SYSDBA", "", "3050", "", "libfbclient.so.2");
    }
};

// Returns the sentinel "(no error)" when nothing is thrown, so a call that should fail shows up as
// a message mismatch. Exceptions other than kelta::Error are not caught and fail the test on their
// own.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace

// Port 3050 and port 0 add nothing to the server, and an empty server gives the bare path. A
// server that already carries a port after its slash keeps it, but a bare trailing slash still
// gets "/3051" appended, which produces the doubled slash.
TEST(ConnectionTarget, FollowsTheServerAndPortRule) {
    struct Case {
        const char* server;
        int port;
        const char* expected;
    } cases[] = {
        {"localhost", 3050, "localhost:D:\\LUMO\\DATABASE\\300101.FDB"},
        {"localhost", 3051, "localhost/3051:D:\\LUMO\\DATABASE\\300101.FDB"},
        {"localhost", 0, "localhost:D:\\LUMO\\DATABASE\\300101.FDB"},
        {"", 3051, "D:\\LUMO\\DATABASE\\300101.FDB"},
        {"db.lan/3052", 3051, "db.lan/3052:D:\\LUMO\\DATABASE\\300101.FDB"},
        {"db.lan/", 3051, "db.lan//3051:D:\\LUMO\\DATABASE\\300101.FDB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(connectionTarget(c.server, c.port, "D:\\LUMO\\DATABASE\\300101.FDB"), c.expected) << c.server;
}

// Accepts leading blanks, a sign, and hexadecimal with a "$" or "0x"/"0X" prefix; for example
// "$BEA" = 0xBEA = 3050. The whole signed 32-bit range is accepted, and "-2147483647 - 1" is
// written that way because -2147483648 is not an int literal.
TEST(PortText, ConvertsLikeTheIntegerFieldAndNamesTheTextOnError) {
    struct Good {
        const char* text;
        int value;
    } good[] = {{"3050", 3050}, {"  3050", 3050}, {"+3051", 3051}, {"-1", -1},     {"$BEA", 3050},
                {"0xbea", 3050}, {"0XBEA", 3050}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
                {"007", 7}};
    for (const auto& g : good) EXPECT_EQ(parsePort(g.text), g.value) << g.text;

    // Rejected inputs include trailing or inner blanks, empty text, a prefix or sign with no
    // digits, values one past either end of the range, "$FFFFFFFF" (above INT_MAX as a signed
    // value) and exponent notation. Each message quotes the text exactly as given.
    for (const char* bad : {"abc", "3050 ", "", " ", "30 50", "2147483648", "-2147483649", "$", "0x", "3050x",
                            "$FFFFFFFF", "1e3", "+"}) {
        EXPECT_EQ(messageOf([&] { parsePort(bad); }), std::string("'") + bad + "' is not a valid integer value")
            << bad;
    }
}

TEST(ConnectionFields, InvalidPortStopsBeforeServerAndLibraryAreCopied) {
    ConnectionParams p;
    p.server = "old-server";
    p.clientLibrary = "old.so";
    // Database (trimmed), user and password are stored before the port is parsed, while server and
    // library are stored only after it. So a bad port leaves the last two at their old values.
    EXPECT_EQ(messageOf([&] { copyConnectionFields(p, " X.FDB ", "U", "P", "abc", "new", "new.so"); }),
              "'abc' is not a valid integer value");
    EXPECT_EQ(p.database, "X.FDB");
    EXPECT_EQ(p.user, "U");
    EXPECT_EQ(p.password, "P");
    EXPECT_EQ(p.server, "old-server");
    EXPECT_EQ(p.clientLibrary, "old.so");
}

TEST(ClientLibrary, UnknownLibraryIsNamedInTheMessage) {
    Connection c;
    copyConnectionFields(c.params, "x.fdb", "SYSDBA", "", "3050", "", "libno-such-client.so");
    // A failed load leaves the connection closed, and the same Connection can be opened again with
    // other params.
    EXPECT_EQ(messageOf([&] { c.open(); }), "Cannot load client library: libno-such-client.so");
    EXPECT_FALSE(c.isOpen());
    // A library that loads but is no Firebird client fails the same way.
    c.params.clientLibrary = "libm.so.6";
    // libm loads, but it still yields the same message, so the check covers more than the dlopen
    // step.
    EXPECT_EQ(messageOf([&] { c.open(); }), "Cannot load client library: libm.so.6");
}

// Only the query that was opened reports after-close. `idle` never opened, so closing the
// connection fires nothing for it. Queries are closed before after-disconnect fires.
TEST_F(FirebirdTest, EventsFireInOrderAndCloseClosesQueriesFirst) {
    Connection c;
    embedded(c);
    Query q(c);
    Query idle(c);
    std::vector<std::string> events;
    c.beforeConnect = [&] { events.push_back("before-connect"); };
    c.afterConnect = [&] { events.push_back("after-connect"); };
    c.afterDisconnect = [&] { events.push_back("after-disconnect"); };
    q.afterOpen = [&] { events.push_back("after-open"); };
    q.afterClose = [&] { events.push_back("after-close"); };
    idle.afterClose = [&] { events.push_back("idle-after-close"); };

    c.close();  // closed already: nothing
    c.open();
    // A second open fires before-connect and after-connect only once, just as the closes at 279
    // and 280 fire after-disconnect only once.
    c.open();   // open already: nothing
    q.sql = "select ID from ALLTYPES order by ID";
    q.open();
    EXPECT_EQ(q.recordCount(), 3u);
    c.close();
    c.close();
    EXPECT_EQ(events, (std::vector<std::string>{"before-connect", "after-connect", "after-open", "after-close",
                                                "after-disconnect"}));
    EXPECT_FALSE(q.isOpen());
    // A closed query reports zero records; it does not report the count it had while open.
    EXPECT_EQ(q.recordCount(), 0u);
}

// The parameters are read after beforeConnect has run. Its rewrite to port "abc" therefore makes
// open throw the port message, the connection stays closed and afterConnect never runs.
TEST_F(FirebirdTest, BeforeConnectMayStopTheOpen) {
    Connection c;
    embedded(c);
    bool connected = false;
    c.beforeConnect = [&] { copyConnectionFields(c.params, s_db, "SYSDBA", "", "abc", "", "libfbclient.so.2"); };
    c.afterConnect = [&] { connected = true; };
    EXPECT_EQ(messageOf([&] { c.open(); }), "'abc' is not a valid integer value");
    EXPECT_FALSE(c.isOpen());
    EXPECT_FALSE(connected);
}

TEST_F(FirebirdTest, FetchesEveryColumnTypeWithNullsAndBytesUnchanged) {
    Connection c;
    embedded(c);
    c.open();
    Query q(c);
    q.sql = "select a.*, 'x' || C_CHAR || 'x' as PADDED, C_NUM * 2 NUM2 from ALLTYPES a order by ID";
    q.open();
    const ResultSet& r = q.result();
    ASSERT_EQ(r.rowCount(), 3u);

    std::vector<std::string> names;
    std::vector<ColumnType> types;
    for (const auto& col : r.columns()) names.push_back(col.name), types.push_back(col.type);
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "C_SMALL", "C_INT", "C_BIG", "C_FLOAT", "C_DOUBLE", "C_NUM",
                                               "C_DEC", "C_DATE", "C_TIME", "C_TS", "C_CHAR", "C_VARCHAR", "C_BLOB",
                                               "C_BOOL", "PADDED", "NUM2"}));
    using T = ColumnType;
    // The SMALLINT, INTEGER and BIGINT columns all map to Integer. The numerics map to Decimal,
    // and so does the product C_NUM * 2.
    EXPECT_EQ(types, (std::vector<T>{T::Integer, T::Integer, T::Integer, T::Integer, T::Float, T::Float, T::Decimal,
                                     T::Decimal, T::Date, T::Time, T::Timestamp, T::Text, T::Text, T::Text,
                                     T::Boolean, T::Text, T::Decimal}));
    // For a Decimal, integerValue returns the stored integer without applying the scale. For
    // example, -123456789012345678 at scale -4 is the value -12345678901234.5678, and 123456789 at
    // scale -2 is 1234567.89.
    EXPECT_EQ(r.columns()[6].scale, -4);
    EXPECT_EQ(r.columns()[7].scale, -2);

    std::vector<Cell> row;
    r.row(0, row);
    const auto& cols = r.columns();
    EXPECT_EQ(ResultSet::integerValue(cols[1], row[1]), -32768);
    EXPECT_EQ(ResultSet::integerValue(cols[2], row[2]), 2147483647);
    EXPECT_EQ(ResultSet::integerValue(cols[3], row[3]), INT64_MIN);
    EXPECT_EQ(ResultSet::floatValue(cols[4], row[4]), 1.5);
    EXPECT_EQ(ResultSet::floatValue(cols[5], row[5]), 1234.5);
    EXPECT_EQ(ResultSet::integerValue(cols[6], row[6]), -123456789012345678);
    EXPECT_EQ(ResultSet::integerValue(cols[7], row[7]), 123456789);
    EXPECT_EQ(ResultSet::dateValue(row[8]), (kelta::Date{2017, 3, 5}));
    EXPECT_EQ(ResultSet::timeValue(row[9]), (kelta::TimeOfDay{14, 7, 9, 1234}));
    EXPECT_EQ(ResultSet::timestampValue(row[10]), (kelta::DateTime{{2017, 3, 5}, {23, 59, 58, 0}}));
    EXPECT_EQ(row[11].raw, "AB");  // fixed-length padding dropped
    // Text bytes come back as stored and are not converted, so 0xC9 and 0xFF stay single bytes.
    EXPECT_EQ(row[12].raw, "TOKO \xC9LITE \xFF");
    EXPECT_EQ(row[13].raw, "baris 1\r\nbaris 2");
    EXPECT_TRUE(ResultSet::booleanValue(row[14]));
    // Trailing blanks are dropped only from a CHAR column itself. Blanks that sit inside the
    // result of an expression are kept.
    EXPECT_EQ(row[15].raw, "xAB    x");  // padding inside an expression is data
    for (const auto& cell : row) EXPECT_FALSE(cell.null);

    r.row(1, row);
    EXPECT_FALSE(row[0].null);
    // Row 1 is NULL in every column except ID.
    for (std::size_t i = 1; i < row.size(); ++i) EXPECT_TRUE(row[i].null) << names[i];

    r.row(2, row);
    EXPECT_EQ(ResultSet::dateValue(row[8]), (kelta::Date{1, 1, 1}));
    EXPECT_EQ(ResultSet::timestampValue(row[10]), (kelta::DateTime{{9999, 12, 31}, {23, 59, 59, 0}}));
    EXPECT_FALSE(row[11].null);
    // Row 2 holds the extreme dates and the empty texts. An empty CHAR or VARCHAR is not null: it
    // reads back as an empty raw string.
    EXPECT_EQ(row[11].raw, "");
    EXPECT_FALSE(row[12].null);
    EXPECT_EQ(row[12].raw, "");
    EXPECT_FALSE(ResultSet::booleanValue(row[14]));
}

TEST_F(FirebirdTest, ServerErrorsCarryTheServerMessageAndLeaveTheQueryClosed) {
    Connection c;
    embedded(c);
    c.open();
    Query q(c);
    bool opened = false;
    q.afterOpen = [&] { opened = true; };
    q.sql = "select * from NO_SUCH_TABLE";
    EXPECT_NE(messageOf([&] { q.open(); }).find("NO_SUCH_TABLE"), std::string::npos);
    q.sql = "update ALLTYPES set C_INT = 1";  // the exporter only reads
    // The message for an update contains "read-only", so statements that write are refused.
    EXPECT_NE(messageOf([&] { q.open(); }).find("read-only"), std::string::npos);
    EXPECT_FALSE(q.isOpen());
    EXPECT_FALSE(opened);
    // The connection is still usable.
    q.sql = "select count(*) from ALLTYPES";
    q.open();
    // The failures leave the connection open, and a query can still run on it; count(*) returns
    // one row.
    EXPECT_EQ(q.recordCount(), 1u);
}

TEST_F(FirebirdTest, MissingDatabaseFailsWithTheClientMessage) {
    Connection c;
    copyConnectionFields(c.params, s_dir->file("missing.fdb"), "SYSDBA", "", "3050", "", "libfbclient.so.2");
    const std::string message = messageOf([&] { c.open(); });
    // The error comes from the client library, and its text names the missing file.
    EXPECT_NE(message.find("missing.fdb"), std::string::npos) << message;
    EXPECT_FALSE(c.isOpen());
}

TEST_F(FirebirdTest, EmptyLibraryNameTriesTheUsualNames) {
    Connection c;
    embedded(c);
    // An empty library name is not an error; open still finds a client library.
    c.params.clientLibrary = "";
    c.open();
    EXPECT_TRUE(c.isOpen());
}

TEST_F(FirebirdTest, StoresAMillionRowsCompactly) {
    Connection c;
    embedded(c);
    c.open();
    Query q(c);
    std::size_t lastProgress = 0;
    // fetchProgress receives the running row count. After the fetch, its last value equals the
    // total.
    q.fetchProgress = [&](std::size_t n) { lastProgress = n; };
    // 23 columns like a sales line: texts, numbers and a date.
    q.sql =
        "with recursive n(i) as (select 1 from rdb$database union all select i + 1 from n where i < 1000) "
        "select 'GMR01' a1, 'PT GORMELA NUSANTARA' a2, 'GMR01-S001' a3, 'BUDI SANTOSO' a4, "
        "'INV/2026/' || (a.i * 1000 + b.i) a5, date '2026-03-05' a6, 'GMR01-C0001' a7, 'TOKO SUMBER REJEKI' a8, "
        "'JL. DIPONEGORO NO. 12' a9, b.i a10, 'GMR01-ITM0001' a11, 'SUSU KENTAL MANIS 370G' a12, 12e0 a13, 0 a14, "
        "'PCS' a15, 10500e0 a16, 126000e0 a17, 0 a18, 12600e0 a19, 138600e0 a20, cast(1386000 as numeric(18,4)) a21, "
        "0 a22, 30 a23 from n a cross join n b";
    // 1000 × 1000 cross join = 1,000,000 rows. There is no ORDER BY, so the check at 412 relies on
    // the row order in which the server returns them.
    q.open();
    ASSERT_EQ(q.recordCount(), 1000000u);
    EXPECT_EQ(lastProgress, 1000000u);
    // storageBytes divided by 1e6 rows gives the average bytes per row. RecordProperty writes that
    // number into the test report.
    const double bytesPerRow = static_cast<double>(q.result().storageBytes()) / 1e6;
    RecordProperty("bytes_per_row", std::to_string(bytesPerRow));
    // The texts alone are about 200 bytes a row; the overhead must stay small.
    EXPECT_LT(bytesPerRow, 300.0);
    // For the last pair, a.i = 1000 and b.i = 1000, a5 is "INV/2026/" followed by 1000 * 1000 +
    // 1000 = 1001000.
    EXPECT_EQ(q.result().cell(999999, 4).raw, "INV/2026/1001000");
}

TEST_F(FirebirdTest, KeepRowKeepsOnlyTheAcceptedRowsAndTheirBytes) {
    Connection c;
    embedded(c);
    c.open();
    Query q(c);
    std::size_t lastProgress = 0;
    q.fetchProgress = [&](std::size_t n) { lastProgress = n; };
    // Rows of about 1 KB, so that the kept ones span several storage blocks.
    q.keepRow = [](const ResultSet& rows, std::size_t row) {
        const auto number = ResultSet::integerValue(rows.columns()[0], rows.cell(row, 0));
        return number % 7 == 0;
    };
    // NUM runs from 1 (a = 1, b = 1 gives 100 + 1 - 100) to 10000 (a = 100, b = 100), and the rows
    // are ordered by NUM.
    q.sql =
        "with recursive n(i) as (select 1 from rdb$database union all select i + 1 from n where i < 100) "
        "select a.i * 100 + b.i - 100 as NUM, lpad('', 1000, 'x') || (a.i * 100 + b.i - 100) as PAD "
        "from n a cross join n b order by 1";
    q.open();
    EXPECT_EQ(lastProgress, 10000u);
    // There are floor(10000 / 7) = 1428 multiples of 7, so kept row i holds NUM (i + 1) * 7.
    ASSERT_EQ(q.recordCount(), 1428u);  // 7, 14, ..., 9996
    for (std::size_t i = 0; i < q.recordCount(); ++i) {
        const std::string expected = std::to_string((i + 1) * 7);
        ASSERT_EQ(ResultSet::integerValue(q.result().columns()[0], q.result().cell(i, 0)),
                  static_cast<std::int64_t>(i + 1) * 7);
        ASSERT_EQ(q.result().cell(i, 1).raw, std::string(1000, 'x') + expected);
    }
    // The refused rows left no bytes behind: 1.4 MB kept fit in one storage block.
    EXPECT_LT(q.result().storageBytes(), std::size_t(5) << 20);
}

TEST(FirebirdServer, ConnectsOverTcpAndRefusesAWrongPassword) {
    // Declares `server`, whose host, port, user and password are used below.
    KELTA_REQUIRE_TEST_SERVER(server);
    kelta::test::TempDir dir;
    const std::string db = dir.file("tcp.fdb");
    kelta::test::createDatabase(db, {kelta::test::fixturePath("column_types.sql")});

    Connection c;
    // The port and server are passed in the reverse order of ConnectionTarget's arguments;
    // copyConnectionFields takes the port before the server.
    copyConnectionFields(c.params, db, server.user, server.password, server.port, server.host, "libfbclient.so.2");
    c.open();
    Query q(c);
    q.sql = "select C_VARCHAR, C_NUM from ALLTYPES where ID = 1";
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.result().cell(0, 0).raw, "TOKO \xC9LITE \xFF");
    c.close();

    Connection wrong;
    copyConnectionFields(wrong.params, db, server.user, server.password + "x", server.port, server.host,
                         "libfbclient.so.2");
    const std::string message = messageOf([&] { wrong.open(); });
    EXPECT_NE(message.find("password"), std::string::npos) << message;
    EXPECT_FALSE(wrong.isOpen());

    Connection badPort;
    copyConnectionFields(badPort.params, db, server.user, server.password, "1", server.host, "libfbclient.so.2");
    // Port 1 only has to fail. The message text depends on the client library, so it is not
    // compared.
    EXPECT_NE(messageOf([&] { badPort.open(); }), "(no error)");
}
