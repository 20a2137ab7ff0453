/*
 * Turns the rows of an open product master query into a workbook and chooses which rows that query
 * returns. openProductMaster either runs the filtered query text from productMasterQuerySql, or
 * reads the set of sold item numbers once and keeps only the master rows whose trimmed item number
 * is in that set. It takes the second path only when itemNumbersCompareAsBytes finds the item
 * number columns comparable byte for byte. writeProductMaster builds the output path and hands the
 * result set to MasterWorkbookWriter. The writer's constructor registers every font and style in
 * the workbook and plans each column before write() fills one or more sheets.
 */
#include "export/product_master.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/connection.h"
#include "error.h"
#include "format/renderers.h"
#include "query/filters.h"
#include "query/templates.h"
#include "xls/workbook.h"

namespace kelta::exporter {

using db::ColumnType;
using db::ResultSet;

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kDarkRed = 0x800000;
constexpr std::uint32_t kHeaderFill = 0x408080;  // red 64, green 128, blue 128
constexpr int kTitleRowTwips = 1125;             // 56.25 points
// Rows 0 to 3 each use an explicit last column: the title stops at J because it is merged, and
// rows 1 to 3 run on to L.
constexpr int kTitleLastColumn = 9;              // J: the title is merged over B1:J1
constexpr int kBlockLastColumn = 11;             // L: rows 2 to 4 carry their font from B to L
constexpr int kArial8 = 160;                     // font heights in twentieths of a point
constexpr int kArial10 = 200;
constexpr int kArial20 = 400;

// Column widths, in digits of the sheet's standard font. A text column is as wide as its declared
// length, at least kMinTextWidth and at most kMaxTextWidth; a text of unknown length (a text blob,
// or the empty literal '') and every number get kNumberWidth; dates the length of dd/mm/yyyy.
constexpr double kMinTextWidth = 3;
constexpr double kMaxTextWidth = 50;
constexpr double kNumberWidth = 10;
constexpr double kDateWidth = 10;
constexpr double kTimeWidth = 8;
constexpr double kTimestampWidth = 19;
constexpr double kBooleanWidth = 5;

// Number formats of date and time cells: the day first, as the process-wide short date format.
constexpr const char* kDateFormat = "dd/mm/yyyy";
constexpr const char* kTimeFormat = "hh:mm:ss";
constexpr const char* kTimestampFormat = "dd/mm/yyyy hh:mm:ss";

// Excel's limit of characters in a cell; longer texts are cut there.
constexpr std::size_t kMaxCellText = 32767;

enum class Kind { Number, Text, Date, Time, Timestamp, Boolean };

// The per-column plan is fixed once in the constructor, so writeRow needs no type decisions of its
// own.
struct ColumnPlan {
    // The plan points into the result set's column list, so the ResultSet must outlive the writer.
    const db::Column* column = nullptr;
    Kind kind = Kind::Text;
    // An index returned by Workbook::addStyle.
    int style = xls::kDefaultStyle;
    double divisor = 1;  // 10^-scale of a decimal column
};

// Binary columns fall through to Text, so their raw bytes are written as cell text.
Kind kindOf(ColumnType type) {
    switch (type) {
        case ColumnType::Integer:
        case ColumnType::Decimal:
        case ColumnType::Float: return Kind::Number;
        case ColumnType::Date: return Kind::Date;
        case ColumnType::Time: return Kind::Time;
        case ColumnType::Timestamp: return Kind::Timestamp;
        case ColumnType::Boolean: return Kind::Boolean;
        case ColumnType::Text:
        case ColumnType::Binary: break;
    }
    return Kind::Text;
}

// For example, a text column of declared length 80 gets 50, length 2 gets 3, and length 0 gets 10
// like a number.
double displayWidth(const db::Column& column) {
    switch (kindOf(column.type)) {
        case Kind::Number: return kNumberWidth;
        case Kind::Date: return kDateWidth;
        case Kind::Time: return kTimeWidth;
        case Kind::Timestamp: return kTimestampWidth;
        case Kind::Boolean: return kBooleanWidth;
        case Kind::Text: break;
    }
    if (column.length == 0) return kNumberWidth;
    return std::clamp(static_cast<double>(column.length), kMinTextWidth, kMaxTextWidth);
}

// The serial number of a day in the 1900 date system, which counts a 29 February 1900 that never was.
double dateSerial(const Date& date) {
    // The base moves by one day at the phantom leap day, so the first of January 1900 gives 1, the
    // 28th of February gives 59, and the first of March gives 61. Serial 60 is never produced.
    const std::int64_t day = dayNumberFromDate(date);
    const std::int64_t base = day >= dayNumberFromDate(Date{1900, 3, 1}) ? dayNumberFromDate(Date{1899, 12, 30})
                                                                         : dayNumberFromDate(Date{1899, 12, 31});
    return static_cast<double>(day - base);
}

double dayFraction(const TimeOfDay& time) {
    // `fraction` is counted in ten-thousandths of a second. For example, 12:00:00 gives 43200 /
    // 86400 = 0.5.
    const double seconds = time.hour * 3600.0 + time.minute * 60.0 + time.second + time.fraction / 10000.0;
    return seconds / 86400.0;
}

// The 1900 date system has no serial numbers for earlier days, so such values are written as text.
bool before1900(const Date& date) { return date.year < 1900; }

class MasterWorkbookWriter {
public:
    MasterWorkbookWriter(const ResultSet& rows, const ProductMasterRequest& request,
                         const format::FormatSettings& process)
        : m_rows(rows), m_process(process) {
        // Every style is added to m_book here, before any sheet exists, so all sheets share the
        // same style indices.
        m_titleStyle = fontStyle({"Arial", kArial20, true, kBlack});
        m_subtitleStyle = fontStyle({"Arial", kArial10, true, xls::kNoColor});
        m_printStyle = fontStyle({"Arial", kArial8, false, kDarkRed});
        xls::Style header;
        header.font = m_book.addFont({"Arial", kArial8, false, kWhite});
        header.fill = kHeaderFill;
        header.border = kBlack;
        header.hAlign = xls::HAlign::Center;
        header.vAlign = xls::VAlign::Center;
        m_headerStyle = m_book.addStyle(header);
        // This must be set before the planning loop below, because styleFor copies m_detailFont
        // into each column style.
        m_detailFont = m_book.addFont({"Arial", kArial8, false, kBlack});
        m_printLine = "Tanggal Print " + format::ShortDateText(request.today, process) + " " +
                      format::LongTimeText(request.now, process);

        const auto& columns = m_rows.columns();
        // The data starts at column B, so one column of the worksheet limit is already used.
        if (columns.size() > static_cast<std::size_t>(xls::kMaxColumns - kMasterFirstColumn))
            throw Error("The product master has more columns than a worksheet holds");
        for (const db::Column& column : columns) {
            ColumnPlan plan;
            plan.column = &column;
            plan.kind = kindOf(column.type);
            plan.style = styleFor(plan.kind);
            // For a negative scale, -2 gives a divisor of 100. A scale of 0 gives 1.
            if (column.type == ColumnType::Decimal) plan.divisor = std::pow(10.0, -column.scale);
            m_plans.push_back(plan);
        }
    }

    // Rows are read one at a time into `cells`, which is reused between rows.
    void write(const std::string& path, const Progress& progress) {
        const std::size_t count = m_rows.rowCount();
        if (progress) progress(0, count);
        // This gives roughly 200 progress calls. For example, 1000 rows gives a step of 6.
        const std::size_t step = count / 200 + 1;
        std::vector<db::Cell> cells;
        std::size_t next = 0;
        int sheetNumber = 0;
        // The do-while starts at least one sheet, so an empty result still gets a title block and
        // header row.
        do {
            xls::Worksheet& sheet = startSheet(++sheetNumber);
            // Each sheet takes at most kDataRowsPerSheet (65528) rows. For example, 70000 rows
            // fill Sheet1 with 65528 rows and put 4472 on Sheet2.
            const std::size_t end = std::min(count, next + static_cast<std::size_t>(kDataRowsPerSheet));
            for (int row = kMasterHeaderRow + 1; next < end; ++next, ++row) {
                m_rows.row(next, cells);
                writeRow(sheet, row, cells);
                // The report for the last row is withheld here so that (count, count) is sent only
                // after save succeeds.
                if (progress && (next + 1) % step == 0 && next + 1 < count) progress(next + 1, count);
            }
        } while (next < count);
        m_book.save(path);
        if (progress) progress(count, count);
    }

private:
    int fontStyle(const xls::Font& font) {
        xls::Style style;
        style.font = m_book.addFont(font);
        return m_book.addStyle(style);
    }

    int styleFor(Kind kind) {
        xls::Style style;
        style.font = m_detailFont;
        style.hAlign = xls::HAlign::Left;
        switch (kind) {
            case Kind::Number: style.hAlign = xls::HAlign::Right; break;
            case Kind::Date: style.numberFormat = m_book.addNumberFormat(kDateFormat); break;
            case Kind::Time: style.numberFormat = m_book.addNumberFormat(kTimeFormat); break;
            case Kind::Timestamp: style.numberFormat = m_book.addNumberFormat(kTimestampFormat); break;
            case Kind::Text:
            case Kind::Boolean: break;
        }
        return m_book.addStyle(style);
    }

    // Built on first use, because the text style is needed only for dates or timestamps before
    // 1900. The value -1 means it has not been created yet.
    int textStyle() { return m_textStyle >= 0 ? m_textStyle : (m_textStyle = styleFor(Kind::Text)); }

    // A sheet with the title block, the column widths and the header row.
    xls::Worksheet& startSheet(int number) {
        xls::Worksheet& sheet = m_book.addWorksheet("Sheet" + std::to_string(number));
        sheet.setRowHeight(0, kTitleRowTwips);
        // The merge spans columns 1 to kTitleLastColumn of row 0 only.
        sheet.merge(0, 1, 0, kTitleLastColumn);
        styledRow(sheet, 0, "Kelta Distribution Sistem", m_titleStyle, kTitleLastColumn);
        styledRow(sheet, 1, "LUMO to KELTA EXPORT", m_subtitleStyle, kBlockLastColumn);
        styledRow(sheet, 2, m_printLine, m_printStyle, kBlockLastColumn);
        styledRow(sheet, 3, "Pilihan Data : ", m_printStyle, kBlockLastColumn);

        // Rows 4 and 5 are left empty. The header goes in kMasterHeaderRow, and each column gets
        // its width from its declared type.
        for (std::size_t c = 0; c < m_plans.size(); ++c) {
            const int column = kMasterFirstColumn + static_cast<int>(c);
            sheet.setColumnWidth(column, xls::columnWidth(displayWidth(*m_plans[c].column)));
            sheet.setText(kMasterHeaderRow, column, m_plans[c].column->name, m_headerStyle);
        }
        return sheet;
    }

    // The text in column B and styled blanks after it up to `lastColumn`, so the range carries the font.
    static void styledRow(xls::Worksheet& sheet, int row, const std::string& text, int style, int lastColumn) {
        sheet.setText(row, 1, text, style);
        for (int c = 2; c <= lastColumn; ++c) sheet.setBlank(row, c, style);
    }

    void writeRow(xls::Worksheet& sheet, int row, const std::vector<db::Cell>& cells) {
        for (std::size_t c = 0; c < m_plans.size(); ++c) {
            const db::Cell& cell = cells[c];
            // A null leaves the cell absent, with neither a value nor a style.
            if (cell.null) continue;
            const ColumnPlan& plan = m_plans[c];
            const int column = kMasterFirstColumn + static_cast<int>(c);
            switch (plan.kind) {
                case Kind::Number: writeNumber(sheet, row, column, plan, cell); break;
                case Kind::Text: {
                    // An empty text gets a formatted blank: a cell with its column's style but no string.
                    const std::string_view text = cell.raw.substr(0, kMaxCellText);
                    if (text.empty()) sheet.setBlank(row, column, plan.style);
                    else sheet.setText(row, column, text, plan.style);
                    break;
                }
                case Kind::Date: {
                    const Date date = ResultSet::dateValue(cell);
                    if (before1900(date))
                        sheet.setText(row, column, format::ShortDateText(date, m_process), textStyle());
                    else
                        sheet.setNumber(row, column, dateSerial(date), plan.style);
                    break;
                }
                case Kind::Time:
                    sheet.setNumber(row, column, dayFraction(ResultSet::timeValue(cell)), plan.style);
                    break;
                case Kind::Timestamp: {
                    const DateTime value = ResultSet::timestampValue(cell);
                    if (before1900(value.date))
                        sheet.setText(row, column,
                                      format::ShortDateText(value.date, m_process) + " " +
                                          format::TimeToHms(value.time, format::FormatSettings{}),
                                      textStyle());
                    else
                        sheet.setNumber(row, column, dateSerial(value.date) + dayFraction(value.time), plan.style);
                    break;
                }
                case Kind::Boolean:
                    // Booleans are written as the texts "True" and "False", not as numeric or
                    // boolean cells.
                    sheet.setText(row, column, ResultSet::booleanValue(cell) ? "True" : "False", plan.style);
                    break;
            }
        }
    }

    void writeNumber(xls::Worksheet& sheet, int row, int column, const ColumnPlan& plan, const db::Cell& cell) {
        double value = 0;
        // Float and any other numeric type are read through floatValue.
        switch (plan.column->type) {
            case ColumnType::Integer: value = static_cast<double>(ResultSet::integerValue(*plan.column, cell)); break;
            case ColumnType::Decimal:
                // Division by an exact power of ten rounds once: 12345 at scale -2 gives exactly 123.45.
                value = static_cast<double>(ResultSet::integerValue(*plan.column, cell)) / plan.divisor;
                break;
            default: value = ResultSet::floatValue(*plan.column, cell); break;
        }
        // Infinities and NaN are written as text in the column's number style.
        if (std::isfinite(value)) sheet.setNumber(row, column, value, plan.style);
        else sheet.setText(row, column, format::FloatText(value), plan.style);  // no cell number holds these
    }

    const ResultSet& m_rows;
    const format::FormatSettings& m_process;
    xls::Workbook m_book;
    std::vector<ColumnPlan> m_plans;
    std::string m_printLine;
    int m_titleStyle = 0;
    int m_subtitleStyle = 0;
    int m_printStyle = 0;
    int m_headerStyle = 0;
    int m_detailFont = 0;
    // The value -1 marks that textStyle() has not yet created the style.
    int m_textStyle = -1;
};

}  // namespace

std::string productMasterQuerySql(const ProductMasterRequest& request, const format::FormatSettings& process,
                                  const format::FormatSettings& system) {
    // Without the sold-items restriction, the date range and filters of the request are not
    // applied at all.
    if (!request.itemsSoldOnly) return query::productMasterSql(false);
    return query::ApplyFilters(query::productMasterSql(true), request.firstDate, request.lastDate,
                               request.invoicePattern, request.salesmanCode, process, system);
}

namespace {

// The item number as the server compares texts: trailing blanks do not count.
std::string_view itemKey(std::string_view itemNo) {
    // Trailing blanks are trimmed as the server's text comparison ignores them. For example, "A12
    // " becomes "A12", and an all-blank value becomes empty.
    const std::size_t end = itemNo.find_last_not_of(' ');
    return itemNo.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

// Whether equal item numbers are equal bytes apart from trailing blanks: the ITEMNO columns of ITEM
// and of both line tables are CHAR or VARCHAR of one character set (not OCTETS, which pads with
// zero bytes) under the set's own binary collation. Anything else (another collation, mixed
// character sets or types, a column or system table that cannot be read) answers false.
bool itemNumbersCompareAsBytes(db::Connection& connection) {
    // The type and character set codes below are compared as read from the system tables.
    constexpr std::int64_t kChar = 14, kVarchar = 37, kOctets = 1;
    db::Query columns(connection);
    // The collation is taken from the column first, then from its domain, with 0 when both are
    // null.
    columns.sql =
        "select f.RDB$FIELD_TYPE, coalesce(f.RDB$CHARACTER_SET_ID, 0),\r\n"
        "  coalesce(rf.RDB$COLLATION_ID, f.RDB$COLLATION_ID, 0)\r\n"
        "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE\r\n"
        "where rf.RDB$FIELD_NAME = 'ITEMNO' and rf.RDB$RELATION_NAME in ('ITEM', 'ARINVDET', 'ARREFDET')\r\n";
    // A query that fails to open is treated as a no, so the caller falls back to the server-side
    // filtered query.
    try {
        columns.open();
    } catch (const Error&) {
        return false;
    }
    const ResultSet& rows = columns.result();
    // Exactly one row is required for each of the three tables. A missing table or column, or an
    // extra match, answers false.
    if (rows.rowCount() != 3) return false;
    std::vector<db::Cell> cells;
    std::int64_t characterSet = -1;
    for (std::size_t i = 0; i < rows.rowCount(); ++i) {
        rows.row(i, cells);
        std::int64_t value[3];
        for (std::size_t c = 0; c < 3; ++c) {
            // A null or non-integer column cannot be classified and answers false.
            if (cells[c].null || rows.columns()[c].type != ColumnType::Integer) return false;
            value[c] = ResultSet::integerValue(rows.columns()[c], cells[c]);
        }
        if (value[0] != kChar && value[0] != kVarchar) return false;
        // Only collation 0 is accepted, and the OCTETS character set is rejected.
        if (value[1] == kOctets || value[2] != 0) return false;
        // The first row sets the character set, marked by the -1 starting value, and each later
        // row must match it.
        if (characterSet >= 0 && value[1] != characterSet) return false;
        characterSet = value[1];
    }
    return true;
}

}  // namespace

void openProductMaster(db::Query& tblmaster, const ProductMasterRequest& request,
                       const format::FormatSettings& process, const format::FormatSettings& system) {
    tblmaster.close();
    db::Connection& connection = tblmaster.connection();
    // This is the slow path when the filtered query is requested but the item number columns are
    // not known to compare as bytes.
    if (!request.itemsSoldOnly || !itemNumbersCompareAsBytes(connection)) {
        tblmaster.sql = productMasterQuerySql(request, process, system);
        tblmaster.open();
        return;
    }

    // This holds the trimmed item numbers of every sales line in the range and filters. Duplicates
    // collapse, and null item numbers are skipped.
    std::unordered_set<std::string> sold;
    {
        db::Query itemsSold(connection);
        itemsSold.sql = query::ApplyFilters(query::joinLines(query::sql_produk()), request.firstDate,
                                            request.lastDate, request.invoicePattern, request.salesmanCode,
                                            process, system);
        itemsSold.open();
        const ResultSet& rows = itemsSold.result();
        for (std::size_t i = 0; i < rows.rowCount(); ++i) {
            const db::Cell cell = rows.cell(i, 0);
            if (!cell.null) sold.emplace(itemKey(cell.raw));
        }
    }

    // The first column of sql_master is the item number (KD_PRODUK).
    tblmaster.sql = query::productMasterSql(false);
    // The predicate captures `sold` by reference, so keepRow must be cleared before this function
    // returns, on success and on failure alike.
    tblmaster.keepRow = [&sold](const ResultSet& rows, std::size_t row) {
        const db::Cell cell = rows.cell(row, 0);
        // A master row with a null item number is never kept.
        return !cell.null && sold.contains(std::string(itemKey(cell.raw)));
    };
    try {
        tblmaster.open();
    } catch (...) {
        // keepRow is cleared before rethrowing, so the query never holds a predicate pointing at
        // the destroyed local set.
        tblmaster.keepRow = nullptr;
        throw;
    }
    tblmaster.keepRow = nullptr;
}

std::string productMasterFileName(const Date& today, const TimeOfDay& now, const format::FormatSettings& process,
                                  const format::FormatSettings& system) {
    std::string time = format::LongTimeText(now, process);
    // The long time loses its colons. For example, "14:07:09" becomes "140709".
    std::erase(time, ':');
    return "LUMO-GORMELA-MASTER-" + format::DateToYmdDash(today, system) + "-" + time + ".xls";
}

std::string writeProductMaster(const db::Query& tblmaster, const ProductMasterRequest& request,
                               const format::FormatSettings& process, const format::FormatSettings& system,
                               const Progress& progress) {
    // The query must already be open, for example via openProductMaster. Folder checks and writing
    // follow only after that.
    if (!tblmaster.isOpen()) throw Error("The product master query is not open");
    const std::string folder = prepareOutputFolder(request.folder);
    const std::string path = folder + productMasterFileName(request.today, request.now, process, system);
    MasterWorkbookWriter writer(tblmaster.result(), request, process);
    writer.write(path, progress);
    return path;
}

}  // namespace kelta::exporter
