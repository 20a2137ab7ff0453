// Typed cells made from arbitrary bytes, and the workbook that holds them: shared by the workbook
// writer's fuzzer and the test that reads fuzzer-made workbooks back with xlrd.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datetime.h"
#include "xls/workbook.h"

namespace kelta::fuzz {

struct XlsCell {
    enum class Kind { Text, Number, Date, Blank };
    int row = 0;
    int column = 0;
    Kind kind = Kind::Blank;
    std::string text;  // Windows-1252 bytes
    double number = 0;
    Date date;
};

struct XlsSheet {
    std::string name;
    std::vector<XlsCell> cells;  // in row and column order
};

// Reads the input as: a sheet count, then cells, each a position step, a kind and its value. Ends
// at the end of the input or at the sheet's last row or column; byte 0xFF starts the next sheet.
inline std::vector<XlsSheet> xlsSheetsFromInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };
    std::vector<XlsSheet> sheets(1 + next() % 3);
    for (std::size_t s = 0; s < sheets.size(); ++s) sheets[s].name = "Sheet" + std::to_string(s + 1);

    std::size_t sheet = 0, textBytes = 0, cells = 0;
    int row = 0, column = -1;
    while (at < size && cells < 20000) {
        const unsigned step = next();
        if (step == 0xFF) {
            if (++sheet == sheets.size()) break;
            row = 0, column = -1;
            continue;
        }
        if (step & 0x80) {  // a later row
            row += 1 + static_cast<int>(next());
            if (step & 0x40) row += static_cast<int>(next()) * 256;
            column = static_cast<int>(step & 0x07);
        } else {
            column += 1 + static_cast<int>(step & 0x0F);
        }
        if (row >= xls::kMaxRows || column >= xls::kMaxColumns) break;

        XlsCell cell;
        cell.row = row;
        cell.column = column;
        const unsigned kind = next();
        switch (kind % 4) {
            case 0: {
                cell.kind = XlsCell::Kind::Text;
                std::size_t length = next();
                if (kind & 0x10) length = length * 64 + next();  // long texts cross CONTINUE records
                for (std::size_t i = 0; i < length && textBytes < (1u << 20); ++i, ++textBytes)
                    cell.text += static_cast<char>(next());
                break;
            }
            case 1: {
                cell.kind = XlsCell::Kind::Number;
                if (kind & 0x10) {
                    std::uint64_t bits = 0;
                    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{next()} << (8 * i);
                    std::memcpy(&cell.number, &bits, sizeof bits);
                } else {  // whole numbers and hundredths, as prices are
                    const int value = static_cast<int>(next() | (next() << 8) | (next() << 16)) - (1 << 23);
                    cell.number = (kind & 0x20) ? value / 100.0 : value;
                }
                break;
            }
            case 2: {
                cell.kind = XlsCell::Kind::Date;
                const unsigned days = next() | (next() << 8);
                cell.date = dateFromDayNumber(dayNumberFromDate(Date{1900, 1, 1}) + days % 80000);
                break;
            }
            default:
                cell.kind = XlsCell::Kind::Blank;
        }
        sheets[sheet].cells.push_back(std::move(cell));
        ++cells;
    }
    return sheets;
}

// Writes the sheets as a workbook: texts and numbers in the default style, dates as dd/mm/yyyy,
// blanks with a fill (a blank without a style of its own is no cell).
inline void writeXlsSheets(const std::vector<XlsSheet>& sheets, const std::string& path) {
    xls::Workbook book;
    xls::Style dateStyle;
    dateStyle.numberFormat = book.addNumberFormat("dd/mm/yyyy");
    const int date = book.addStyle(dateStyle);
    xls::Style blankStyle;
    blankStyle.fill = 0xFFFF00;
    const int blank = book.addStyle(blankStyle);
    for (const XlsSheet& sheet : sheets) {
        xls::Worksheet& out = book.addWorksheet(sheet.name);
        for (const XlsCell& c : sheet.cells) {
            switch (c.kind) {
                case XlsCell::Kind::Text:
                    out.setText(c.row, c.column, c.text);
                    break;
                case XlsCell::Kind::Number:
                    out.setNumber(c.row, c.column, c.number);
                    break;
                case XlsCell::Kind::Date:
                    out.setDate(c.row, c.column, c.date, date);
                    break;
                case XlsCell::Kind::Blank:
                    out.setBlank(c.row, c.column, blank);
                    break;
            }
        }
    }
    book.save(path);
}

// The serial number a spreadsheet gives a date: days since 1899-12-30, with the day 1900-02-29 that
// never was (so 1900-01-01 is 1 and 1900-03-01 is 61).
inline double xlsSerial(const Date& date) {
    const std::int64_t day = dayNumberFromDate(date);
    const std::int64_t march1900 = dayNumberFromDate(Date{1900, 3, 1});
    return static_cast<double>(day -
                               dayNumberFromDate(day >= march1900 ? Date{1899, 12, 30} : Date{1899, 12, 31}));
}

// Unicode of a Windows-1252 byte; the five bytes it leaves undefined keep their own value.
inline char16_t unicodeOfCp1252(unsigned char byte) {
    static constexpr char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : static_cast<char16_t>(byte);
}

}  // namespace kelta::fuzz
