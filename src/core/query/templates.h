// The three fixed SQL templates through which the export reads the LUMO database, and the query
// texts built from them. The templates are the .sql files of this folder, compiled in unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelta::query {

// Each template as its list of lines, in stored order, without line ends. The lists are built on
// first use and never change.
//   sql_penjualan_detail: the sales detail, 23 columns, one row per sold or returned item line.
//   sql_master:           the product master, 82 columns of ITEM mp; its last lines are "from", "ITEM mp".
//   sql_produk:           the item numbers that occur in the sales lines (one column, SKUCODE).
// The sales detail and products-sold templates carry the date and filter placeholders as stored:
// "2017-03-01", "2017-03-31", "-- AND a.INVOICENO like INVXXX", "-- AND AR.INVOICENO like INVXXX",
// "-- AND a.SALESMANID=SLSXXX", "-- AND AR.SALESMANID=SLSXXX".
const std::vector<std::string>& sql_penjualan_detail();
const std::vector<std::string>& sql_master();
const std::vector<std::string>& sql_produk();

// Splits a text into lines the way a string list takes a text: CR LF, LF and CR each end a line, and
// a line end at the very end does not start another (empty) line.
std::vector<std::string> splitLines(std::string_view text);

// The SQL text of a query holding these lines: every line followed by CR LF, the last one included.
std::string joinLines(const std::vector<std::string>& lines);

// The product master query's lines: all lines of sql_master; when restricted to the items sold, then
// the line "WHERE", the line "mp.ITEMNO in (", all lines of sql_produk and the line ")".
std::vector<std::string> productMasterLines(bool restrictedToItemsSold);

// joinLines(productMasterLines(restrictedToItemsSold)). The placeholders of sql_produk stay in the
// text, for the caller's date and filter substitution.
std::string productMasterSql(bool restrictedToItemsSold);

}  // namespace kelta::query
