/*
 * Presents a db::ResultSet as a read-only Qt table. setResultSet keeps a non-owning pointer and
 * caches clamped row and column counts inside a model reset. data turns a cell into text only when
 * the view asks for it. Numbers are rendered as ASCII, dates and times through the stored format
 * settings and the local encoding, and texts and column names from Windows-1252. Alignment follows
 * the column type, and the vertical header numbers rows from 1.
 */
#include "gui/result_set_model.h"

#include <climits>

#include "format/renderers.h"
#include "gui/ansi_text.h"

namespace kelta::gui {

namespace {

// Qt counts rows and columns in int, so counts above INT_MAX show as INT_MAX instead of wrapping
// to a negative number.
int clampToInt(std::size_t n) { return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n); }

// The number renderers' output is read as Latin-1, one character per byte.
QString ascii(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

ResultSetModel::ResultSetModel(QObject* parent) : QAbstractTableModel(parent) {}

void ResultSetModel::setResultSet(const db::ResultSet* rows, const format::FormatSettings& process) {
    // beginResetModel and endResetModel bracket the swap, so attached views drop every cached
    // index and read the counts again.
    beginResetModel();
    m_rows = rows;
    m_process = process;
    m_rowCount = rows ? clampToInt(rows->rowCount()) : 0;
    m_columnCount = rows ? clampToInt(rows->columnCount()) : 0;
    endResetModel();
}

int ResultSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

int ResultSetModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_columnCount; }

bool ResultSetModel::isNumeric(std::size_t column) const {
    // Needs m_rows set and column in range; data checks both before calling.
    switch (m_rows->columns()[column].type) {
        case db::ColumnType::Integer:
        case db::ColumnType::Float:
        case db::ColumnType::Decimal: return true;
        default: return false;
    }
}

QString ResultSetModel::cellText(std::size_t row, std::size_t column) const {
    const db::Column& col = m_rows->columns()[column];
    const db::Cell cell = m_rows->cell(row, column);
    // A NULL cell is an empty string, whatever the column type.
    if (cell.null) return {};
    using db::ResultSet;
    switch (col.type) {
        case db::ColumnType::Integer: return ascii(format::IntegerText(ResultSet::integerValue(col, cell)));
        case db::ColumnType::Decimal:
            // A decimal is stored as a scaled integer; the column's scale tells DecimalText where
            // the separator goes.
            return ascii(format::DecimalText(ResultSet::integerValue(col, cell), col.scale));
        case db::ColumnType::Float: return ascii(format::FloatText(ResultSet::floatValue(col, cell)));
        case db::ColumnType::Date: return fromLocalText(format::ShortDateText(ResultSet::dateValue(cell), m_process));
        case db::ColumnType::Time: return fromLocalText(format::LongTimeText(ResultSet::timeValue(cell), m_process));
        case db::ColumnType::Timestamp: {
            // Date and time; a value at midnight shows its date alone.
            const DateTime value = ResultSet::timestampValue(cell);
            std::string text = format::ShortDateText(value.date, m_process);
            // The time is appended after one space only when it differs from a default TimeOfDay.
            if (value.time != TimeOfDay{}) text += " " + format::LongTimeText(value.time, m_process);
            return fromLocalText(text);
        }
        case db::ColumnType::Text: return fromWindows1252(cell.raw);
        case db::ColumnType::Boolean:
            return ResultSet::booleanValue(cell) ? QStringLiteral("True") : QStringLiteral("False");
        // Binary content is never rendered, only this fixed placeholder.
        case db::ColumnType::Binary: return QStringLiteral("(BLOB)");
    }
    // Reached only for a type value outside the listed ones.
    return {};
}

QVariant ResultSetModel::data(const QModelIndex& index, int role) const {
    // With no rows set or an invalid index, every role gives an empty QVariant.
    if (!m_rows || !index.isValid()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const auto column = static_cast<std::size_t>(index.column());
    // The rows may have been released since the view last asked (a closing query): check them afresh.
    if (row >= m_rows->rowCount() || column >= m_rows->columnCount()) return {};
    switch (role) {
        case Qt::DisplayRole: return cellText(row, column);
        case Qt::TextAlignmentRole:
            // Numeric columns align right and all others left, both centred vertically; the flags
            // are returned as an int.
            return (Qt::AlignVCenter | (isNumeric(column) ? Qt::AlignRight : Qt::AlignLeft)).toInt();
        default: return {};
    }
}

QVariant ResultSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    // Row headers need no data: section 0 shows "1" and section 4 shows "5", even with no rows
    // set.
    if (orientation == Qt::Vertical) return QString::number(section + 1);
    // Column headers are checked against the live result set before its column names are read.
    if (!m_rows || static_cast<std::size_t>(section) >= m_rows->columnCount()) return {};
    return fromWindows1252(m_rows->columns()[static_cast<std::size_t>(section)].name);
}

Qt::ItemFlags ResultSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Cells can be selected but never edited.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

}  // namespace kelta::gui
