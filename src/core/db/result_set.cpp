/*
 * Keeps query rows in large byte blocks and decodes them on demand. A row is built with beginRow,
 * one RowWriter setter per column in order, then finish; dropLastRow undoes the last finished row.
 * Each row is a null bitmap followed by the non-null values: fixed-width values as their raw
 * bytes, texts as a base-128 length and then their bytes. row() walks this layout from the start,
 * and the static readers reinterpret a cell's raw bytes by column width.
 */
#include "db/result_set.h"

#include <cstring>

namespace kelta::db {

namespace {

// 4 MiB, which is 4 << 20 = 4,194,304 bytes.
constexpr std::size_t kBlockSize = std::size_t(4) << 20;

// Little-endian base-128: each byte gives 7 bits, and a set high bit means another byte follows.
const char* readLength(const char* p, std::size_t& length) {
    length = 0;
    int shift = 0;
    for (;;) {
        auto byte = static_cast<unsigned char>(*p++);
        length |= std::size_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return p;
        shift += 7;
    }
}

// Example: 300 is written as 0xAC (44 | 0x80), then 0x02, and readLength rebuilds 44 | 2 << 7 =
// 300. A 64-bit length takes at most ten bytes, which matches the +10 in encodedTextBound.
char* writeLength(char* p, std::size_t length) {
    while (length >= 0x80) {
        *p++ = static_cast<char>((length & 0x7F) | 0x80);
        length >>= 7;
    }
    *p++ = static_cast<char>(length);
    return p;
}

template <typename T>
T load(const Cell& cell) {
    T v{};
    std::memcpy(&v, cell.raw.data(), sizeof v);
    return v;
}

}  // namespace

ResultSet::ResultSet(std::vector<Column> columns) : m_columns(std::move(columns)) {}

char* ResultSet::reserve(std::size_t bytes) {
    // Only the newest block is written to. When it lacks room, its unused tail is abandoned, and a
    // row bigger than kBlockSize gets a block of exactly its own size.
    if (m_blocks.empty() || m_blockSizes.back() - m_blockUsed < bytes) {
        std::size_t size = bytes > kBlockSize ? bytes : kBlockSize;
        m_blocks.emplace_back(new char[size]);
        m_blockSizes.push_back(size);
        m_blockUsed = 0;
    }
    return m_blocks.back().get() + m_blockUsed;
}

ResultSet::RowWriter ResultSet::beginRow(std::size_t maxBytes) {
    // reserve does not move m_blockUsed, so the worst case is reserved but only the bytes actually
    // written are consumed in finish.
    char* start = reserve(maxBytes + nullMapBytes(m_columns.size()));
    // A zeroed map marks every column non-null; setNull sets bits as it goes.
    std::memset(start, 0, nullMapBytes(m_columns.size()));
    return RowWriter(*this, start);
}

ResultSet::RowWriter::RowWriter(ResultSet& set, char* start)
    : m_set(set), m_start(start), m_pos(start + nullMapBytes(set.m_columns.size())) {}

void ResultSet::RowWriter::setNull() {
    // Column 10 sets bit 2 of byte 1; a null column writes no value bytes, which is why row()
    // skips nulls while walking.
    m_start[m_column / 8] = static_cast<char>(m_start[m_column / 8] | (1 << (m_column % 8)));
    ++m_column;
}

void ResultSet::RowWriter::setFixed(const void* bytes, std::size_t width) {
    std::memcpy(m_pos, bytes, width);
    m_pos += width;
    ++m_column;
}

void ResultSet::RowWriter::setText(const char* bytes, std::size_t length) {
    m_pos = writeLength(m_pos, length);
    std::memcpy(m_pos, bytes, length);
    m_pos += length;
    ++m_column;
}

void ResultSet::RowWriter::finish() {
    // Rows stay put because blocks are never reallocated, so the stored start pointer remains
    // valid.
    m_set.m_blockUsed += static_cast<std::size_t>(m_pos - m_start);
    m_set.m_rows.push_back(m_start);
}

void ResultSet::dropLastRow() {
    if (m_rows.empty()) return;
    // Rows are written one after the other into the newest block, so the last one ends its used part.
    m_blockUsed = static_cast<std::size_t>(m_rows.back() - m_blocks.back().get());
    m_rows.pop_back();
}

void ResultSet::row(std::size_t index, std::vector<Cell>& out) const {
    const std::size_t n = m_columns.size();
    out.resize(n);
    const char* start = m_rows[index];
    const char* p = start + nullMapBytes(n);
    // Texts vary in length, so reaching any column means decoding every column before it.
    for (std::size_t c = 0; c < n; ++c) {
        if (start[c / 8] & (1 << (c % 8))) {
            out[c] = Cell{};
            continue;
        }
        const Column& col = m_columns[c];
        if (col.width) {
            out[c] = Cell{false, std::string_view(p, col.width)};
            p += col.width;
        } else {
            std::size_t length = 0;
            p = readLength(p, length);
            out[c] = Cell{false, std::string_view(p, length)};
            p += length;
        }
    }
}

Cell ResultSet::cell(std::size_t rowIndex, std::size_t column) const {
    // Reused per thread so that single-cell reads do not allocate a vector each time.
    thread_local std::vector<Cell> cells;
    row(rowIndex, cells);
    return cells[column];
}

std::int64_t ResultSet::integerValue(const Column& column, const Cell& cell) {
    switch (column.width) {
        case 2: return load<std::int16_t>(cell);
        case 4: return load<std::int32_t>(cell);
        // Any width other than 2 or 4 is read as 8 bytes.
        default: return load<std::int64_t>(cell);
    }
}

double ResultSet::floatValue(const Column& column, const Cell& cell) {
    return column.width == 4 ? static_cast<double>(load<float>(cell)) : load<double>(cell);
}

Date ResultSet::dateValue(const Cell& cell) { return dateFromDayNumber(load<std::int32_t>(cell)); }

TimeOfDay ResultSet::timeValue(const Cell& cell) { return timeFromFractions(load<std::uint32_t>(cell)); }

DateTime ResultSet::timestampValue(const Cell& cell) {
    std::int32_t days = 0;
    std::uint32_t time = 0;
    // The first four bytes hold the day number and the next four the time fractions.
    std::memcpy(&days, cell.raw.data(), 4);
    std::memcpy(&time, cell.raw.data() + 4, 4);
    return DateTime{dateFromDayNumber(days), timeFromFractions(time)};
}

bool ResultSet::booleanValue(const Cell& cell) { return cell.raw[0] != 0; }

std::size_t ResultSet::storageBytes() const {
    // Whole blocks are counted, including their unused tails, plus the row pointer vector's
    // capacity.
    std::size_t total = m_rows.capacity() * sizeof(const char*);
    for (std::size_t size : m_blockSizes) total += size;
    return total;
}

}  // namespace kelta::db
