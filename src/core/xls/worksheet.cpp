/*
 * Encodes a worksheet's cells into a BIFF8 cell table as they arrive in row order. place checks
 * each cell and buffers it in m_rowCells. A change of row makes finishRow encode that row into
 * m_blockCells. A change of 32-row block makes flushBlock write the block's ROW records, cell
 * bytes and a DBCELL to m_cellTable, noting each DBCELL's offset. Heights wait in m_rowHeights
 * until their block is flushed, and flushHeightsBefore writes blocks that hold only heights. After
 * finish, prefix and suffix give the records around the table, with INDEX pointing at the DBCELLs'
 * absolute positions.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "error.h"
#include "xls/shared_strings.h"
#include "xls/workbook.h"

namespace kelta::xls {

namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kCalcCount = 0x000C;
constexpr std::uint16_t kCalcMode = 0x000D;
constexpr std::uint16_t kRefMode = 0x000F;
constexpr std::uint16_t kDelta = 0x0010;
constexpr std::uint16_t kIteration = 0x0011;
constexpr std::uint16_t kPrintHeaders = 0x002A;
constexpr std::uint16_t kPrintGridLines = 0x002B;
constexpr std::uint16_t kGridSet = 0x0082;
constexpr std::uint16_t kGuts = 0x0080;
constexpr std::uint16_t kDefaultRowHeight = 0x0225;
constexpr std::uint16_t kWsBool = 0x0081;
constexpr std::uint16_t kDefColWidth = 0x0055;
constexpr std::uint16_t kColInfo = 0x007D;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kRow = 0x0208;
constexpr std::uint16_t kDbCell = 0x00D7;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kRk = 0x027E;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kBlank = 0x0201;
constexpr std::uint16_t kMulBlank = 0x00BE;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kMergedCells = 0x00E5;

// A row belongs to block row / 32, and each flushed block gets one DBCELL.
constexpr int kRowsPerBlock = 32;
constexpr int kDefaultRowTwips = 255;
// 2 + 8 * 1026 = 8210 bytes of MERGEDCELLS data, within the 8224 bytes a BIFF8 record holds.
constexpr std::size_t kMaxMergesPerRecord = 1026;

// Raw IEEE bits via memcpy, so comparisons can tell -0.0 from 0.0.
std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double doubleOf(std::uint64_t bits) {
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The RK form of `value` when one decodes to exactly the same double.
std::optional<std::uint32_t> rkFromDouble(double value) {
    // Non-finite values go to NUMBER; the range checks below also keep the integer casts defined.
    if (!std::isfinite(value)) return std::nullopt;
    const std::uint64_t bits = bitsOf(value);
    // Compares bits: -0.0 truncates to integer 0, whose double is +0.0, so it fails the integer
    // form and is written as 0x80000000 by the float form.
    auto exact = [bits](double decoded) { return bitsOf(decoded) == bits; };
    constexpr double kMin = -536870912.0;  // 30-bit signed integers
    constexpr double kMax = 536870911.0;
    // A 30-bit integer: 42 becomes 42 << 2 | 2 = 170.
    if (value >= kMin && value <= kMax && exact(static_cast<double>(static_cast<std::int32_t>(value))))
        return (static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) << 2) | 2u;
    // When the low 34 bits of the double are zero, its top 30 bits suffice and both flags are 0:
    // 0.5 is 0x3FE0000000000000, giving 0x3FE00000.
    if ((bits & 0x3FFFFFFFFull) == 0) return static_cast<std::uint32_t>(bits >> 32);
    const double hundred = value * 100;
    // Whole hundredths: 1.25 gives n = 125 and 125 << 2 | 3 = 503, kept only because 125 / 100
    // gives back 1.25 exactly.
    if (hundred >= kMin && hundred <= kMax && hundred == std::trunc(hundred)) {
        auto n = static_cast<std::int32_t>(hundred);
        if (exact(static_cast<double>(n) / 100)) return (static_cast<std::uint32_t>(n) << 2) | 3u;
    }
    // Last comes the truncated float form of value * 100 with the divide flag. For a large value
    // the product can overflow to infinity, hence the isfinite check.
    const std::uint64_t hundredBits = bitsOf(hundred);
    if (std::isfinite(hundred) && (hundredBits & 0x3FFFFFFFFull) == 0 && exact(doubleOf(hundredBits) / 100))
        return static_cast<std::uint32_t>(hundredBits >> 32) | 1u;
    return std::nullopt;
}

// Little-endian appends to the block's cell bytes.
void put16(std::string& out, unsigned value) {
    char b[2] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
    out.append(b, 2);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}
// The size must fit 16 bits; the largest record here is a full-row MULRK of 6 + 6 * 256 = 1542
// bytes.
void putHeader(std::string& out, std::uint16_t type, std::size_t size) {
    put16(out, type);
    put16(out, static_cast<unsigned>(size));
}

// Also called with a placeholder 0 to check a lone row or column.
void checkCell(int row, int column) {
    if (row < 0 || row >= kMaxRows || column < 0 || column >= kMaxColumns)
        throw Error("Cell (" + std::to_string(row) + ", " + std::to_string(column) +
                    ") is outside the sheet");
}

}  // namespace

// One cell of the row being built. Rows are encoded only once complete, which lets adjacent RK or
// blank cells share one record.
struct Worksheet::PendingCell {
    enum Kind : std::uint8_t { Text, Rk, Number, Blank };
    std::uint16_t column = 0;
    std::uint16_t style = 0;
    Kind kind = Blank;
    std::uint32_t value = 0;  // RK value or string index
    double number = 0;
};

// What a ROW record and the DBCELL need for one row; a row with a height but no cells keeps both
// columns at 0.
struct Worksheet::RowEntry {
    std::uint16_t row = 0;
    std::uint16_t firstColumn = 0;
    std::uint16_t lastColumnPlusOne = 0;
    std::uint16_t height = kDefaultRowTwips;
    bool customHeight = false;
    std::uint32_t cellsStart = 0;  // offset of the row's first cell in the block's cell bytes
};

Worksheet::Worksheet(std::string name, const Workbook& book, SharedStrings& strings)
    : m_name(std::move(name)), m_book(book), m_strings(strings) {}

Worksheet::~Worksheet() = default;

// A later width for the same column replaces the earlier one. prefix writes the widths, so they
// can be set at any time before save.
void Worksheet::setColumnWidth(int column, int width256) {
    checkCell(0, column);
    if (width256 < 0 || width256 > 65535) throw Error("Invalid column width");
    m_columnWidths[column] = width256;
}

// A height joins its ROW record when the block is flushed, so rows below m_flushedRows are
// refused. Rows in a block earlier than the last cell's are refused too: a skipped block is never
// flushed, so m_flushedRows may lag. With cells only in row 100 it stays 0, and a height for row 5
// would come out after block 3. Rows of the current block are still accepted.
void Worksheet::setRowHeight(int row, int twips) {
    checkCell(row, 0);
    if (twips < 2 || twips > 8192) throw Error("Invalid row height");
    if (row < m_flushedRows || (row < m_lastRow && row / kRowsPerBlock != m_lastRow / kRowsPerBlock))
        throw Error("The height of row " + std::to_string(row + 1) + " comes after its cells were written");
    m_rowHeights[row] = twips;
}

// Every earlier range is tested with inclusive bounds, so ranges sharing even one cell are
// refused; a single-cell range is allowed.
void Worksheet::merge(int firstRow, int firstColumn, int lastRow, int lastColumn) {
    checkCell(firstRow, firstColumn);
    checkCell(lastRow, lastColumn);
    if (firstRow > lastRow || firstColumn > lastColumn) throw Error("Invalid merged range");
    for (const MergedRange& m : m_merged) {
        if (firstRow <= m.lastRow && m.firstRow <= lastRow && firstColumn <= m.lastColumn &&
            m.firstColumn <= lastColumn)
            throw Error("Merged ranges overlap");
    }
    m_merged.push_back({static_cast<std::uint16_t>(firstRow), static_cast<std::uint16_t>(lastRow),
                        static_cast<std::uint8_t>(firstColumn), static_cast<std::uint8_t>(lastColumn)});
}

// Every check comes before any state change, so a refused cell leaves the sheet untouched. The
// returned reference points into m_rowCells and is valid only until the next cell is placed.
Worksheet::PendingCell& Worksheet::place(int row, int column, int style) {
    checkCell(row, column);
    if (row < m_lastRow || (row == m_lastRow && column <= m_lastColumn))
        throw Error("Cells must be given in row and column order");
    if (!m_book.validStyle(style)) throw Error("Unknown cell style " + std::to_string(style));
    // The previous row is encoded first. On a new block, the old block is flushed while m_block
    // still names it, then any height-only blocks in between, and only then does m_block move on.
    if (row != m_lastRow) {
        if (m_lastRow >= 0) finishRow();
        if (row / kRowsPerBlock != m_block) {
            flushBlock();
            flushHeightsBefore(row / kRowsPerBlock);
            m_block = row / kRowsPerBlock;
        }
        // Kept for the first row of DIMENSIONS.
        if (m_firstCellRow < 0) m_firstCellRow = row;
    }
    m_lastRow = row;
    m_lastColumn = column;
    m_minColumn = std::min(m_minColumn, column);
    m_maxColumn = std::max(m_maxColumn, column);
    PendingCell& cell = m_rowCells.emplace_back();
    cell.column = static_cast<std::uint16_t>(column);
    cell.style = static_cast<std::uint16_t>(style);
    return cell;
}

void Worksheet::setText(int row, int column, std::string_view cp1252, int style) {
    // Checked before the text enters the table, so that a refused cell leaves no string behind.
    if (cp1252.size() > SharedStrings::kMaxLength) m_strings.add(cp1252);
    PendingCell& cell = place(row, column, style);
    cell.kind = PendingCell::Text;
    cell.value = m_strings.add(cp1252);
}

// An RK cell takes 10 bytes when an RK encodes the value exactly; otherwise a 14-byte NUMBER keeps
// all 64 bits.
void Worksheet::setNumber(int row, int column, double value, int style) {
    PendingCell& cell = place(row, column, style);
    if (auto rk = rkFromDouble(value)) {
        cell.kind = PendingCell::Rk;
        cell.value = *rk;
    } else {
        cell.kind = PendingCell::Number;
        cell.number = value;
    }
}

// 1900-01-01 is 1 and 1900-02-28 is 59, counted from 31 December 1899. From 1900-03-01 the count
// starts a day earlier, so 1 March is 61 and serial 60 is never produced.
void Worksheet::setDate(int row, int column, const Date& date, int style) {
    // Serial numbers of the 1900 date system, which counts a 29 February 1900 that never was.
    const std::int64_t day = dayNumberFromDate(date);
    const std::int64_t march1900 = dayNumberFromDate(Date{1900, 3, 1});
    const std::int64_t serial = day >= march1900 ? day - dayNumberFromDate(Date{1899, 12, 30})
                                                 : day - dayNumberFromDate(Date{1899, 12, 31});
    // Dates up to 31 December 1899 give 0 or less.
    if (serial < 1) throw Error("Dates before 1900 cannot be written to a workbook");
    setNumber(row, column, static_cast<double>(serial), style);
}

void Worksheet::setBlank(int row, int column, int style) {
    place(row, column, style).kind = PendingCell::Blank;
}

// Appends the row's records to m_blockCells and notes where they start. An empty buffer, as when
// finish runs a second time, adds nothing.
void Worksheet::finishRow() {
    if (m_rowCells.empty()) return;
    RowEntry entry;
    entry.row = static_cast<std::uint16_t>(m_lastRow);
    entry.firstColumn = m_rowCells.front().column;
    entry.lastColumnPlusOne = static_cast<std::uint16_t>(m_rowCells.back().column + 1);
    entry.cellsStart = static_cast<std::uint32_t>(m_blockCells.size());
    std::string& out = m_blockCells;
    const unsigned row = entry.row;

    const std::size_t n = m_rowCells.size();
    for (std::size_t i = 0; i < n;) {
        const PendingCell& cell = m_rowCells[i];
        // The run of cells of the same kind in adjacent columns (for MULRK and MULBLANK).
        std::size_t end = i + 1;
        // Only RK and blank cells form runs, and a column gap ends one: RK cells in columns 2, 3
        // and 5 give a MULRK for 2 and 3 and an RK for 5.
        if (cell.kind == PendingCell::Rk || cell.kind == PendingCell::Blank) {
            while (end < n && m_rowCells[end].kind == cell.kind &&
                   m_rowCells[end].column == m_rowCells[end - 1].column + 1)
                ++end;
        }
        const std::size_t run = end - i;
        switch (cell.kind) {
            case PendingCell::Text:
                putHeader(out, kLabelSst, 10);
                put16(out, row), put16(out, cell.column), put16(out, cell.style), put32(out, cell.value);
                break;
            case PendingCell::Number: {
                putHeader(out, kNumber, 14);
                put16(out, row), put16(out, cell.column), put16(out, cell.style);
                std::uint64_t bits = bitsOf(cell.number);
                put32(out, static_cast<std::uint32_t>(bits)),
                    put32(out, static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            case PendingCell::Rk:
                if (run == 1) {
                    putHeader(out, kRk, 10);
                    put16(out, row), put16(out, cell.column), put16(out, cell.style), put32(out, cell.value);
                } else {
                    // Row, first column, a style and value per cell, then the last column: three
                    // cells take 2 + 2 + 18 + 2 = 24 bytes.
                    putHeader(out, kMulRk, 6 + 6 * run);
                    put16(out, row), put16(out, cell.column);
                    for (std::size_t k = i; k < end; ++k)
                        put16(out, m_rowCells[k].style), put32(out, m_rowCells[k].value);
                    put16(out, m_rowCells[end - 1].column);
                }
                break;
            case PendingCell::Blank:
                if (run == 1) {
                    putHeader(out, kBlank, 6);
                    put16(out, row), put16(out, cell.column), put16(out, cell.style);
                } else {
                    // Same layout without values: 6 bytes plus 2 per cell.
                    putHeader(out, kMulBlank, 6 + 2 * run);
                    put16(out, row), put16(out, cell.column);
                    for (std::size_t k = i; k < end; ++k) put16(out, m_rowCells[k].style);
                    put16(out, m_rowCells[end - 1].column);
                }
                break;
        }
        i = end;
    }
    m_rowCells.clear();
    m_blockRows.push_back(entry);
}

// Merges the block's cell rows with the heights of rows first to limit - 1, both in row order, so
// a row with cells and a height gets one entry. A height-only row takes the next cell row's
// cellsStart, or the end of the cell bytes, so its DBCELL step is 0. Afterwards m_flushedRows
// moves to limit.
void Worksheet::flushBlock() {
    if (m_block < 0) return;
    // Rows of the block that have a height but no cells get their ROW record too.
    const int first = m_block * kRowsPerBlock;
    const int limit = first + kRowsPerBlock;
    std::vector<RowEntry> rows;
    auto cellRow = m_blockRows.begin();
    auto height = m_rowHeights.lower_bound(first);
    while (cellRow != m_blockRows.end() || (height != m_rowHeights.end() && height->first < limit)) {
        bool takeHeight = height != m_rowHeights.end() && height->first < limit &&
                          (cellRow == m_blockRows.end() || height->first <= cellRow->row);
        RowEntry entry;
        if (takeHeight && cellRow != m_blockRows.end() && height->first == cellRow->row) {
            entry = *cellRow++;
        } else if (takeHeight) {
            entry.row = static_cast<std::uint16_t>(height->first);
            entry.cellsStart = cellRow != m_blockRows.end() ? cellRow->cellsStart
                                                            : static_cast<std::uint32_t>(m_blockCells.size());
        } else {
            entry = *cellRow++;
        }
        if (takeHeight) {
            entry.height = static_cast<std::uint16_t>(height->second);
            entry.customHeight = true;
            ++height;
        }
        rows.push_back(entry);
    }
    m_blockRows.clear();
    m_flushedRows = limit;
    // A block with neither cells nor heights writes nothing, not even a DBCELL.
    if (rows.empty()) return;

    // Row extent for DIMENSIONS and INDEX in prefix.
    if (m_firstRecordRow < 0) m_firstRecordRow = rows.front().row;
    m_lastRecordRow = rows.back().row;

    std::string records;
    records.reserve(20 * rows.size());
    for (const RowEntry& r : rows) {
        putHeader(records, kRow, 16);
        put16(records, r.row), put16(records, r.firstColumn), put16(records, r.lastColumnPlusOne);
        put16(records, r.height), put16(records, 0), put16(records, 0);
        put32(records, r.customHeight ? 0x0140u : 0x0100u);  // fUnsynced for a set height; reserved bit
    }
    m_cellTable.append(records);
    m_cellTable.append(m_blockCells);

    // DBCELL: back to the first ROW record, then the steps between the rows' first cells.
    m_dbcells.push_back(static_cast<std::uint32_t>(m_cellTable.size()));
    // m_dbcells holds the DBCELL's offset within the cell table, taken just before it is appended;
    // prefix adds the table's stream start.
    std::string dbcell;
    putHeader(dbcell, kDbCell, 4 + 2 * rows.size());
    // The DBCELL follows the cell bytes directly, so the first ROW record lies records.size() +
    // the cell bytes before it.
    put32(dbcell, static_cast<std::uint32_t>(records.size() + m_blockCells.size()));
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first step runs from the end of the first 20-byte ROW record to the first row's
        // cells. With three rows whose cells start at 0, 14 and 38, the steps are 40, 14 and 24.
        std::uint32_t position =
            rows[i].cellsStart + (i == 0 ? static_cast<std::uint32_t>(records.size() - 20) : 0);
        put16(dbcell, i == 0 ? position : rows[i].cellsStart - previous);
        previous = rows[i].cellsStart;
    }
    m_cellTable.append(dbcell);
    m_blockCells.clear();
}

// Flushes, one block at a time, every block before `block` that holds a height at or after
// m_flushedRows. Each flush moves m_flushedRows past that block, so the search advances. Callers
// run it right after flushBlock, while m_blockRows is empty; otherwise pending cell rows would be
// written into the height's block.
void Worksheet::flushHeightsBefore(int block) {
    for (auto it = m_rowHeights.lower_bound(m_flushedRows);
         it != m_rowHeights.end() && it->first / kRowsPerBlock < block;
         it = m_rowHeights.lower_bound(m_flushedRows)) {
        m_block = it->first / kRowsPerBlock;
        flushBlock();
    }
}

// Writes the last row, the last block and every later height-only block. Setting m_block to -1
// keeps another flushBlock from writing, and the 65536 limits make place and setRowHeight refuse
// anything more. A second call writes nothing.
void Worksheet::finish() {
    if (m_lastRow >= 0) finishRow();
    flushBlock();
    flushHeightsBefore(kMaxRows / kRowsPerBlock);
    m_block = -1;
    // The sheet is complete: no cells nor heights may follow.
    m_lastRow = kMaxRows;
    m_flushedRows = kMaxRows;
}

// The records after BOF and INDEX are built first, because INDEX needs their length: its
// DEFCOLWIDTH offset and DBCELL positions are absolute stream positions computed from `start`.
std::string Worksheet::prefix(std::uint64_t start) const {
    RecordData rest(256 + 16 * m_columnWidths.size());
    auto rec = [&rest](std::uint16_t type, const RecordData& data) {
        rest.u16(type).u16(static_cast<unsigned>(data.size())).bytes(data.view());
    };
    rec(kCalcCount, RecordData().u16(100));
    rec(kCalcMode, RecordData().u16(1));
    rec(kRefMode, RecordData().u16(1));
    rec(kIteration, RecordData().u16(0));
    rec(kDelta, RecordData().f64(0.001));
    rec(kPrintHeaders, RecordData().u16(0));
    rec(kPrintGridLines, RecordData().u16(0));
    rec(kGridSet, RecordData().u16(1));
    rec(kGuts, RecordData().u16(0).u16(0).u16(0).u16(0));
    rec(kDefaultRowHeight, RecordData().u16(0).u16(kDefaultRowTwips));
    rec(kWsBool, RecordData().u16(0x04C1));
    // INDEX points at DEFCOLWIDTH, so its offset within `rest` is kept.
    const std::size_t defColWidthAt = rest.size();
    rec(kDefColWidth, RecordData().u16(8));
    // One COLINFO per column that has a width, each with XF 15.
    for (const auto& [column, width] : m_columnWidths)
        rec(kColInfo, RecordData()
                          .u16(static_cast<unsigned>(column))
                          .u16(static_cast<unsigned>(column))
                          .u16(static_cast<unsigned>(width))
                          .u16(kDefaultStyle)
                          .u16(0)
                          .u16(0));
    const bool hasRows = m_firstRecordRow >= 0;
    const bool hasCells = m_maxColumn >= 0;
    // Rows span the ROW records and columns span the cells. An empty sheet gives all zeros, and a
    // sheet with only heights gives columns 0 to 0.
    const int firstRow = hasRows ? std::min(m_firstRecordRow, hasCells ? m_firstCellRow : kMaxRows) : 0;
    const int rowLimit = hasRows ? m_lastRecordRow + 1 : 0;
    rec(kDimensions, RecordData()
                         .u32(static_cast<std::uint32_t>(firstRow))
                         .u32(static_cast<std::uint32_t>(rowLimit))
                         .u16(hasCells ? static_cast<unsigned>(m_minColumn) : 0)
                         .u16(hasCells ? static_cast<unsigned>(m_maxColumn + 1) : 0)
                         .u16(0));

    // INDEX is a 4-byte header, 16 bytes of fixed fields and 4 bytes per DBCELL, and BOF takes 20
    // bytes. With start 1000, two DBCELLs and 300 bytes of rest, the cell table begins at 1000 +
    // 20 + 28 + 300 = 1348.
    const std::size_t indexSize = 4 + 16 + 4 * m_dbcells.size();
    const std::uint64_t tableStart = start + 20 + indexSize + rest.size();
    RecordData out(20 + indexSize + rest.size());
    out.u16(kBof).u16(16).u16(0x0600).u16(0x0010).u16(0x0DBB).u16(0x07CC).u32(0x41).u32(0x06);
    out.u16(kIndex).u16(static_cast<unsigned>(indexSize - 4)).u32(0);
    out.u32(static_cast<std::uint32_t>(firstRow)).u32(static_cast<std::uint32_t>(rowLimit));
    out.u32(static_cast<std::uint32_t>(start + 20 + indexSize + defColWidthAt));
    // Each DBCELL offset becomes absolute by adding the table's start.
    for (std::uint32_t dbcell : m_dbcells) out.u32(static_cast<std::uint32_t>(tableStart + dbcell));
    out.bytes(rest.view());
    return std::string(out.view());
}

// The WINDOW2 options differ only in bits 0x0600, which are set for the first sheet alone.
std::string Worksheet::suffix(bool first) const {
    RecordData out(64 + 8 * m_merged.size());
    RecordData window2;
    window2.u16(first ? 0x06B6 : 0x00B6).u16(0).u16(0).u16(0x40).u16(0).u16(0).u16(0).u32(0);
    out.u16(kWindow2).u16(static_cast<unsigned>(window2.size())).bytes(window2.view());
    // Ranges are split into records of at most 1026: 2000 ranges give records of 1026 and 974.
    for (std::size_t i = 0; i < m_merged.size(); i += kMaxMergesPerRecord) {
        std::size_t n = std::min(kMaxMergesPerRecord, m_merged.size() - i);
        out.u16(kMergedCells).u16(static_cast<unsigned>(2 + 8 * n)).u16(static_cast<unsigned>(n));
        for (std::size_t k = i; k < i + n; ++k)
            out.u16(m_merged[k].firstRow)
                .u16(m_merged[k].lastRow)
                .u16(m_merged[k].firstColumn)
                .u16(m_merged[k].lastColumn);
    }
    out.u16(kEof).u16(0);
    return std::string(out.view());
}

}  // namespace kelta::xls
