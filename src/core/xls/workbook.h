// An Excel 97-2003 workbook (.xls: BIFF8 records in a compound file) built in memory and saved in one go.
//
// Cells are given row by row, left to right; each finished block of 32 rows is encoded at once, so a
// sheet costs about as much memory as its share of the file. Texts are 8-bit Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datetime.h"
#include "xls/byte_buffer.h"

namespace kelta::xls {

constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;

// Colours are 0xRRGGBB; kNoColor means "automatic" for a font and "none" for a fill or a border.
constexpr std::uint32_t kNoColor = 0xFFFFFFFF;

struct Font {
    std::string name = "Arial";  // Windows-1252 bytes
    int height = 200;            // twentieths of a point
    bool bold = false;
    std::uint32_t color = kNoColor;
};

enum class HAlign { General, Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

struct Style {
    int font = 0;                     // 0 (Arial 10) or a value of addFont
    std::uint32_t fill = kNoColor;    // solid fill colour
    std::uint32_t border = kNoColor;  // colour of a thin border on all four sides
    HAlign hAlign = HAlign::General;
    VAlign vAlign = VAlign::Bottom;
    int numberFormat = 0;  // a built-in format number (0 = General) or a value of addNumberFormat
};

// The style of cells given no other: Arial 10, General.
constexpr int kDefaultStyle = 15;

// Column width in 1/256 of a character for a width of `characters` digits of Arial 10.
int columnWidth(double characters);

class Workbook;
class SharedStrings;

class Worksheet {
public:
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;
    ~Worksheet();

    const std::string& name() const { return m_name; }

    // Layout; raise kelta::Error for positions outside the sheet. A row's height must be set before
    // cells of a later block of 32 rows are given.
    void setColumnWidth(int column, int width256);
    void setRowHeight(int row, int twips);
    void merge(int firstRow, int firstColumn, int lastRow, int lastColumn);  // ranges must not overlap

    // Cells, in increasing (row, column) order; raise kelta::Error otherwise.
    void setText(int row, int column, std::string_view cp1252, int style = kDefaultStyle);
    void setNumber(int row, int column, double value, int style = kDefaultStyle);
    void setDate(int row, int column, const Date& date, int style);  // from 1900-01-01 on
    void setBlank(int row, int column, int style);

private:
    friend class Workbook;
    struct PendingCell;
    struct RowEntry;
    struct MergedRange {
        std::uint16_t firstRow, lastRow;
        std::uint8_t firstColumn, lastColumn;
    };

    Worksheet(std::string name, const Workbook& book, SharedStrings& strings);
    PendingCell& place(int row, int column, int style);
    void finishRow();
    void flushBlock();
    void flushHeightsBefore(int block);
    void finish();
    // The records before the cell table for a sheet whose BOF is at stream position `start`.
    std::string prefix(std::uint64_t start) const;
    std::string suffix(bool first) const;

    std::string m_name;
    const Workbook& m_book;
    SharedStrings& m_strings;

    std::map<int, int> m_columnWidths;
    std::map<int, int> m_rowHeights;
    std::vector<MergedRange> m_merged;

    // Cell order and extent.
    int m_lastRow = -1;
    int m_lastColumn = -1;
    int m_firstCellRow = -1;
    int m_minColumn = kMaxColumns;
    int m_maxColumn = -1;
    int m_firstRecordRow = -1;  // rows with a ROW record: cells or a height
    int m_lastRecordRow = -1;

    // The row and block being built.
    std::vector<PendingCell> m_rowCells;
    std::vector<RowEntry> m_blockRows;
    std::string m_blockCells;
    int m_block = -1;       // block of m_blockRows
    int m_flushedRows = 0;  // rows below this are encoded

    // The encoded cell table and the positions of its DBCELL records within it.
    ChunkedBuffer m_cellTable;
    std::vector<std::uint32_t> m_dbcells;
};

class Workbook {
public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Identical definitions give the same index. Raise kelta::Error for invalid values (and past
    // the format's limits: 56 custom colours, about 220 number formats, 4000 styles).
    int addFont(const Font& font);
    int addNumberFormat(std::string_view format);  // e.g. "dd/mm/yyyy"
    int addStyle(const Style& style);

    // Names of 1 to 31 characters, none of []:\?/* and unique regardless of case.
    Worksheet& addWorksheet(std::string_view name);

    // Writes the file through a staged file (the target is replaced only when complete); raises
    // kelta::Error with the reason when it cannot.
    void save(const std::string& path);

    bool validStyle(int style) const {
        return style >= kDefaultStyle && style < 16 + static_cast<int>(m_xfs.size());
    }

private:
    std::uint16_t colorIndex(std::uint32_t rgb);
    void buildGlobals(ChunkedBuffer& out, std::vector<std::uint64_t>& sheetOffsetFields);

    std::vector<std::string> m_fonts;          // FONT record data from index 5 on
    std::vector<std::string> m_numberFormats;  // custom formats from 164 on
    std::vector<std::string> m_xfs;            // cell XF record data from index 16 on
    std::vector<std::uint32_t> m_palette;      // colours of palette indexes 8 to 63
    std::vector<bool> m_paletteUsed;
    bool m_paletteChanged = false;
    std::unique_ptr<SharedStrings> m_strings;
    std::vector<std::unique_ptr<Worksheet>> m_sheets;
};

}  // namespace kelta::xls
