// The rows of an opened query, kept compactly: every row is one run of bytes (a null map, then the
// columns' values in their stored widths, texts as length and bytes) in large shared blocks, so a
// million rows of two dozen columns cost little more than their data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datetime.h"

namespace kelta::db {

enum class ColumnType : std::uint8_t {
    Integer,    // SMALLINT, INTEGER, BIGINT without scale
    Float,      // FLOAT, DOUBLE PRECISION
    Decimal,    // NUMERIC / DECIMAL: a scaled integer
    Date,       // date only
    Time,       // time only
    Timestamp,  // date and time
    Text,       // CHAR, VARCHAR, text BLOB: 8-bit bytes as the server sent them
    Boolean,
    Binary,     // binary BLOB
};

struct Column {
    std::string name;  // as the server reports it (the alias, else the field name)
    ColumnType type = ColumnType::Text;
    int scale = 0;          // for Decimal: the value is the integer times 10^scale (scale <= 0)
    std::uint8_t width = 0; // bytes of a fixed-width value; 0 for texts and blobs
    std::uint32_t length = 0;  // declared characters/bytes of a text column (0 for blobs)
};

// One value of a row. `raw` points into the result set and stays valid as long as it does.
struct Cell {
    bool null = true;
    std::string_view raw;  // fixed-width bytes, or the text itself
};

class ResultSet {
public:
    ResultSet() = default;
    explicit ResultSet(std::vector<Column> columns);
    ResultSet(ResultSet&&) noexcept = default;
    ResultSet& operator=(ResultSet&&) noexcept = default;

    const std::vector<Column>& columns() const { return m_columns; }
    std::size_t columnCount() const { return m_columns.size(); }
    std::size_t rowCount() const { return m_rows.size(); }

    // The cells of one row, decoded into `out` (resized to the column count).
    void row(std::size_t index, std::vector<Cell>& out) const;
    Cell cell(std::size_t rowIndex, std::size_t column) const;

    // Typed readers of a non-null cell of a column of the matching type.
    static std::int64_t integerValue(const Column& column, const Cell& cell);  // Integer, Decimal (unscaled)
    static double floatValue(const Column& column, const Cell& cell);
    static Date dateValue(const Cell& cell);
    static TimeOfDay timeValue(const Cell& cell);
    static DateTime timestampValue(const Cell& cell);
    static bool booleanValue(const Cell& cell);

    // Bytes held by the rows (for figures and tests).
    std::size_t storageBytes() const;

    // ---- Building (used while fetching) ----
    // Starts a row of at most `maxBytes` encoded bytes; returns where to write it.
    class RowWriter;
    RowWriter beginRow(std::size_t maxBytes);
    // Removes the last finished row and gives its bytes back for the next one.
    void dropLastRow();

private:
    friend class RowWriter;
    char* reserve(std::size_t bytes);

    std::vector<Column> m_columns;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::size_t> m_blockSizes;
    std::size_t m_blockUsed = 0;
    std::vector<const char*> m_rows;
};

// Writes one row: call the setters once per column, in column order, then finish().
class ResultSet::RowWriter {
public:
    RowWriter(ResultSet& set, char* start);
    void setNull();
    void setFixed(const void* bytes, std::size_t width);
    void setText(const char* bytes, std::size_t length);
    void finish();

private:
    ResultSet& m_set;
    char* m_start;
    char* m_pos;
    std::size_t m_column = 0;
};

// Upper bound of the encoded size of a text of `length` bytes.
constexpr std::size_t encodedTextBound(std::size_t length) { return length + 10; }
constexpr std::size_t nullMapBytes(std::size_t columns) { return (columns + 7) / 8; }

}  // namespace kelta::db
