// Writes a sales detail file and a workbook from fixed rows, without a database, so that the files of
// the Linux and the Windows build can be compared byte for byte.
//   kelta_writer_sample OUTPUT-FOLDER   (writes sample.csv and sample.xls there)
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "datetime.h"
#include "db/result_set.h"
#include "export/sales_detail.h"
#include "format/format_settings.h"
#include "platform/platform.h"
#include "xls/workbook.h"

using namespace kelta;

namespace {

// Builds a column whose width is given in bytes; the scale passes through as given, and the sample
// uses negative scales for its decimals, such as -4 for PRICE and -2 for QTY.
db::Column fixed(const char* name, db::ColumnType type, std::uint8_t width, int scale = 0) {
    db::Column c;
    c.name = name;
    c.type = type;
    c.width = width;
    c.scale = scale;
    return c;
}

// A text column limited to 60; its type is left at the Column default.
db::Column text(const char* name) {
    db::Column c;
    c.name = name;
    c.length = 60;
    return c;
}

// Copies the raw bytes of value into the row as one fixed field, so T must have the column's
// width: int32_t for a 4-byte Integer, int64_t for an 8-byte Decimal.
template <typename T>
void put(db::ResultSet::RowWriter& w, T value) {
    w.setFixed(&value, sizeof value);
}

// Names with quotes, the '|' and ';' that salesDetail passes to the renderer, a backslash, CR LF,
// non-ASCII bytes, an empty string, padding and a tab, so that both writers' quoting and escaping
// are compared.
const char* const kNames[] = {"Kopi \"Bubuk\" 250g", "Teh|Celup;25", "Gula\\Pasir\r\n1kg", "Caf\xE9 cr\xE8me",
                              "", "   spaced   ", "tab\there"};

db::ResultSet sampleRows() {
    db::ResultSet rows({fixed("NO", db::ColumnType::Integer, 4), fixed("BIG", db::ColumnType::Integer, 8),
                        fixed("SMALL", db::ColumnType::Integer, 2), fixed("PRICE", db::ColumnType::Decimal, 8, -4),
                        fixed("QTY", db::ColumnType::Decimal, 4, -2), fixed("RATE", db::ColumnType::Float, 8),
                        fixed("RATE4", db::ColumnType::Float, 4), fixed("TGL", db::ColumnType::Date, 4),
                        fixed("JAM", db::ColumnType::Time, 4), fixed("STAMP", db::ColumnType::Timestamp, 8),
                        fixed("OK", db::ColumnType::Boolean, 1), text("NAMA")});
    // Values at the edges of double formatting; r % 8 picks one and r + 1 scales it, so r = 2
    // gives 1e21 * 3.
    const double rates[] = {0.1, 1.0 / 3.0, 1e21, -2.5e-7, 123456789.125, 0.0, 5e-324, 1.7976931348623157e308};
    for (std::int32_t r = 0; r < 300; ++r) {
        // Each row is filled in the order of the columns above, one call per column, and finish
        // closes it.
        auto w = rows.beginRow(256);
        // NO is null on every 11th row counted from 5 (5, 16, 27, ...).
        if (r % 11 == 5) {
            w.setNull();
        } else {
            put<std::int32_t>(w, r * 37 - 500);
        }
        // 2^62 divided by r + 1, with the sign alternating: r = 0 gives 2^62 and r = 1 gives
        // -2^61.
        put<std::int64_t>(w, (std::int64_t{1} << 62) / (r + 1) * (r % 2 ? -1 : 1));
        put<std::int16_t>(w, static_cast<std::int16_t>(r * 101));
        put<std::int64_t>(w, std::int64_t{r} * 1234567 - 99999);
        put<std::int32_t>(w, r * 250 - 1);
        put<double>(w, rates[r % 8] * (r + 1));
        put<float>(w, static_cast<float>(r) / 7.0f);
        put<std::int32_t>(w, static_cast<std::int32_t>(dayNumberFromDate(Date{2026, 3, 1})) + r % 40);
        put<std::uint32_t>(w, static_cast<std::uint32_t>(r) * 2897u * 10000u % (86400u * 10000u));
        // The 8-byte timestamp is the day number in its first 4 bytes and the time of day in its
        // last 4, joined with memcpy.
        std::int32_t days = static_cast<std::int32_t>(dayNumberFromDate(Date{1999, 12, 31})) + r;
        std::uint32_t time = static_cast<std::uint32_t>(r) * 12345u % (86400u * 10000u);
        char stamp[8];
        std::memcpy(stamp, &days, 4);
        std::memcpy(stamp + 4, &time, 4);
        w.setFixed(stamp, 8);
        // OK is true on every third row, from r = 0.
        put<std::uint8_t>(w, static_cast<std::uint8_t>(r % 3 == 0));
        const char* name = kNames[r % 7];
        w.setText(name, std::strlen(name));
        w.finish();
    }
    return rows;
}

// Renders every row as the sales detail text, with the header first and each line ending in CR LF,
// so both builds produce the same line endings.
std::string salesDetail(const db::ResultSet& rows) {
    // Fixed settings: the comparison is about the writers, not about the machines' locales.
    format::FormatSettings regional;
    regional.timeSeparator = ":";
    regional.longTimeFormat = "hh:nn:ss";
    const format::FormatSettings process = format::processFormatSettings(regional);
    format::FormatSettings system;
    system.dateSeparator = "-";
    system.shortDateFormat = "dd-mm-yyyy";
    exporter::SalesDetailRenderer renderer(rows, "|;", process, system);
    std::string out = renderer.header() + "\r\n";
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        renderer.renderRow(r, out);
        out += "\r\n";
    }
    return out;
}

// Fonts, number formats and styles are registered first, because the cells refer to the indexes
// those calls return.
void writeWorkbook(const std::string& path) {
    xls::Workbook book;
    const int bold = book.addFont({"Tahoma", 240, true, 0x800000});
    const int title = book.addStyle({bold, xls::kNoColor, xls::kNoColor, xls::HAlign::Center, xls::VAlign::Center, 0});
    const int money = book.addStyle({0, 0xFFFFCC, 0x808080, xls::HAlign::Right, xls::VAlign::Top,
                                     book.addNumberFormat("#,##0.00")});
    const int date = book.addStyle({0, xls::kNoColor, xls::kNoColor, xls::HAlign::Left, xls::VAlign::Top,
                                    book.addNumberFormat("dd/mm/yyyy")});
    xls::Worksheet& sheet = book.addWorksheet("MASTER");
    sheet.setColumnWidth(1, 30 * 256);
    sheet.setRowHeight(0, 600);
    sheet.merge(0, 1, 0, 5);
    sheet.setText(0, 1, "PRODUCT MASTER \xA9 sample", title);
    // The rows start at row 2, which leaves row 1 empty below the title, and each name gets the
    // suffix r % 1500.
    for (int r = 0; r < 3000; ++r) {
        const int row = r + 2;
        sheet.setNumber(row, 0, r + 1);
        sheet.setText(row, 1, std::string(kNames[r % 7]) + " #" + std::to_string(r % 1500));
        sheet.setNumber(row, 2, (r * 1234.5678) / 7.0, money);
        sheet.setDate(row, 3, dateFromDayNumber(dayNumberFromDate(Date{2026, 1, 1}) + r % 365), date);
        // Every fifth row gets a styled blank cell in column 4.
        if (r % 5 == 0) sheet.setBlank(row, 4, money);
    }
    book.addWorksheet("Sheet2").setText(0, 0, "second");
    book.save(path);
}

}  // namespace

// Exits with 2 for bad usage, 1 for any failure to write, and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelta_writer_sample OUTPUT-FOLDER\n";
        return 2;
    }
    try {
        // Adds a trailing delimiter so that the file names can simply be appended.
        const std::string folder = platform::includeTrailingDelimiter(argv[1]);
        // The CSV is built in full before it is written. Renderer and workbook errors reach main
        // only as exceptions, which the catch below reports with exit code 1.
        if (!platform::replaceFileAtomically(folder + "sample.csv", salesDetail(sampleRows()))) {
            std::cerr << "cannot write " << folder << "sample.csv\n";
            return 1;
        }
        writeWorkbook(folder + "sample.xls");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
