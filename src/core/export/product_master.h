// The product master workbook: the rows of the product master query as an Excel 97-2003 workbook
// under a four-row title block.
#pragma once

#include <string>

#include "datetime.h"
#include "export/sales_detail.h"
#include "format/format_settings.h"

namespace kelta::db {
class Query;
}

namespace kelta::exporter {

struct ProductMasterRequest {
    std::string folder;          // output folder as typed
    bool itemsSoldOnly = true;   // only the items that occur in the sales lines of the range and filters
    Date firstDate;              // range and filters of the items sold
    Date lastDate;
    std::string invoicePattern;
    std::string salesmanCode;
    Date today;                  // for the file name and the print line of the title block
    TimeOfDay now;
};

// The SQL text of the product master query: every line of sql_master; when only the items sold are
// wanted, then "WHERE", "mp.ITEMNO in (", every line of sql_produk and ")", with the date range and
// filters of the request put in by ApplyFilters.
std::string productMasterQuerySql(const ProductMasterRequest& request, const format::FormatSettings& process,
                                  const format::FormatSettings& system);

// Closes `tblmaster` and opens it on the product master of the request: the rows, values and order
// of the query of productMasterQuerySql, at a cost that does not grow with ITEM times the sales lines.
// Only the items sold: the items sold in the range and filters are read once (sql_produk), then the
// master of every item in ITEM's stored order, of which only the rows of those items are kept; the
// item numbers are compared as the server compares them where the ITEMNO columns of ITEM, ARINVDET
// and ARREFDET are texts of one character set under its binary collation (bytes equal, trailing
// blanks not counted). On a database where they are not, the query of productMasterQuerySql runs as it
// is. Afterwards `tblmaster.sql` is the text of the last query run on it. Failures raise kelta::Error
// with the server's message and leave `tblmaster` closed.
void openProductMaster(db::Query& tblmaster, const ProductMasterRequest& request,
                       const format::FormatSettings& process, const format::FormatSettings& system);

// "LUMO-GORMELA-MASTER-<yyyy-mm-dd>-<long time without ':'>.xls": LUMO-GORMELA-MASTER-2017-03-05-140709.xls.
std::string productMasterFileName(const Date& today, const TimeOfDay& now, const format::FormatSettings& process,
                                  const format::FormatSettings& system);

// Worksheet rows (counted from 0) of the layout. A sheet holds rows 0 to kLastSheetRow: the title
// block in rows 0 to 3, the header in row 6, then at most kDataRowsPerSheet data rows; further rows
// go on to a new sheet ("Sheet2", "Sheet3", ...) with its own title block and header.
constexpr int kMasterHeaderRow = 6;
constexpr int kMasterFirstColumn = 1;  // column B
constexpr int kLastSheetRow = 65534;   // worksheet row 65535
constexpr int kDataRowsPerSheet = kLastSheetRow - kMasterHeaderRow;

// Writes the rows of the open query to the product master workbook in the output folder and returns
// its full path. The folder is checked and created as for the sales detail (prepareOutputFolder).
// An empty result gives the title block and the header row only. The workbook is written under a
// temporary name and renamed over the target when complete; failures raise kelta::Error.
//
// `progress` gets (rows written, row count) now and then, and (row count, row count) once the file
// is in place.
std::string writeProductMaster(const db::Query& tblmaster, const ProductMasterRequest& request,
                               const format::FormatSettings& process, const format::FormatSettings& system,
                               const Progress& progress = {});

}  // namespace kelta::exporter
