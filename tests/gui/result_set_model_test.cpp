// The grid's model over the rows of a real query: every column type as the grid shows it.
#include "db/connection.h"
#include "format/format_settings.h"
#include "gui/result_set_model.h"
#include "gui_fixture.h"

namespace kelta::test {
namespace {

// Builds a three-row table from the fixture script and reads it through a real connection, so each
// column type passes through the driver before the model formats it.
TEST(ResultSetModel, ShowsEveryColumnTypeAndNullAsEmpty) {
    TempDir dir;
    const std::string database = dir.file("types.fdb");
    createDatabase(database, {fixturePath("column_types.sql")});
    db::Connection connection;
    db::copyConnectionFields(connection.params, database, "SYSDBA", "", "3050", "", "libfbclient.so.2");
    connection.open();
    db::Query query(connection);
    query.sql = "SELECT * FROM ALLTYPES ORDER BY ID";
    query.open();

    gui::ResultSetModel model;
    format::FormatSettings process;  // dd/mm/yyyy, hh:nn:ss
    // The model keeps the query's result rather than a copy of its rows, which is why closing the
    // query later empties the cells.
    model.setResultSet(&query.result(), process);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 15);
    auto text = [&](int row, int column) { return model.index(row, column).data().toString(); };

    const QStringList titles{"ID",     "C_SMALL", "C_INT",  "C_BIG",  "C_FLOAT",   "C_DOUBLE", "C_NUM", "C_DEC",
                             "C_DATE", "C_TIME",  "C_TS",   "C_CHAR", "C_VARCHAR", "C_BLOB",   "C_BOOL"};
    QStringList first;
    for (int c = 0; c < model.columnCount(); ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), titles[c]);
        first << text(0, c);
    }
    EXPECT_EQ(first, (QStringList{"1", "-32768", "2147483647", "-9223372036854775808", "1.5", "1234.5",
                                  "-12345678901234.5678", "1234567.89", "05/03/2017", "14:07:09",
                                  "05/03/2017 23:59:58", "AB", QString::fromUtf8("TOKO \u00C9LITE \u00FF"),
                                  "baris 1\r\nbaris 2", "True"}));
    // Column 0 is skipped because row 1 keeps its ID while every other column is NULL.
    for (int c = 1; c < model.columnCount(); ++c) EXPECT_EQ(text(1, c), "") << c;  // NULLs
    // The extreme dates 0001 and 9999 come out whole, with no clamping.
    EXPECT_EQ(text(2, 8), "01/01/0001");
    EXPECT_EQ(text(2, 10), "31/12/9999 23:59:59");
    // A numeric zero shows as "0", not padded to the four decimals row 0 has.
    EXPECT_EQ(text(2, 6), "0");
    // The vertical header counts from 1, so row index 2 reads "3".
    EXPECT_EQ(model.headerData(2, Qt::Vertical).toString(), "3");

    // Closing the query hands the model nothing but empty rows until it is told.
    query.close();
    EXPECT_EQ(text(0, 0), "");
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 0);
}

}  // namespace
}  // namespace kelta::test
