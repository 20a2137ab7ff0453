/*
 * Writes the previewed rows as a separator-joined text file with CR LF line endings, and checks
 * that each line splits back into exactly its fields. writeSalesDetail runs its checks, builds the
 * path from salesDetailFileName and prepareOutputFolder, and renders the header and each row
 * through a SalesDetailRenderer into a buffer. That buffer is flushed to a StagedFile in chunks of
 * about one megabyte, and the file is committed after the last row. Each render records where it
 * placed separators, and checkFields compares these positions with a left-to-right split, raising
 * an error that names the row, invoice, column and value.
 */
#include "export/sales_detail.h"

#include <filesystem>
#include <system_error>

#include "ascii.h"
#include "db/connection.h"
#include "error.h"
#include "format/renderers.h"
#include "format/windows1252.h"
#include "platform/platform.h"
#include "platform/staged_file.h"

namespace kelta::exporter {

using db::ColumnType;
using db::ResultSet;

std::string salesDetailFileName(const Date& first, const Date& last, const TimeOfDay& now,
                                const format::FormatSettings& process, const format::FormatSettings& system) {
    std::string name = "LUMO-GORMELA-PENJUALAN-" + format::DateToYmdDash(first, system);
    // A single day gives just that date. A range adds " to", the last date and the time.
    if (first == last) return name + ".csv";
    std::string time = format::LongTimeText(now, process);
    std::erase(time, ':');
    return name + " to " + format::DateToYmdDash(last, system) + "-" + time + ".csv";
}

std::string prepareOutputFolder(const std::string& folderText) {
    if (folderText.empty()) throw Error("Direktori tidak boleh kosong");
    const std::string folder = platform::includeTrailingDelimiter(folderText);
    std::error_code ec;
    // This creates any missing parents and does nothing if the folder exists. Only an error code
    // stops the export.
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    if (ec) throw Error("Force directories gagal");
    if (!std::filesystem::is_directory(std::filesystem::path(folder), ec))
        throw Error("Direktori tidak ada => " + folderText);
    return folder;
}

void checkSeparator(std::string_view separator) {
    if (separator.find_first_of("\r\n") != std::string_view::npos)
        throw Error("The separator must not hold a line break (CR or LF): every line of the file would break "
                    "apart");
}

SalesDetailRenderer::SalesDetailRenderer(const ResultSet& rows, std::string separator,
                                         format::FormatSettings process, format::FormatSettings system)
    : m_rows(rows), m_separator(std::move(separator)), m_process(std::move(process)), m_system(std::move(system)) {
    // Only a text column named INVNUMBER in any letter case is chosen. If several qualify, the
    // last one wins.
    for (std::size_t c = 0; c < m_rows.columnCount(); ++c)
        if (equalsNoCase(m_rows.columns()[c].name, "INVNUMBER") && m_rows.columns()[c].type == ColumnType::Text)
            m_invoiceColumn = c;
}

std::string SalesDetailRenderer::header() const {
    std::string line;
    std::vector<std::size_t> separatorAt;
    for (std::size_t c = 0; c < m_rows.columnCount(); ++c) {
        // The position is recorded before the separator is appended, so it is the offset where the
        // separator starts.
        if (c) separatorAt.push_back(line.size()), line += m_separator;
        line += m_rows.columns()[c].name;
    }
    checkFields(line, separatorAt, std::nullopt);
    return line;
}

namespace {

// A value as the operator is to read it in a message: in the platform's encoding, cut when long.
std::string quotedForMessage(std::string_view cp1252) {
    // The value is cut at 120 bytes before conversion, so a long value shows its first 120 bytes
    // followed by "...".
    constexpr std::size_t kShown = 120;
    std::string text = platform::utf8ToLocalText(format::windows1252ToUtf8(cp1252.substr(0, kShown)));
    if (cp1252.size() > kShown) text += "...";
    return "\"" + text + "\"";
}

}  // namespace

void SalesDetailRenderer::checkFields(std::string_view line, const std::vector<std::size_t>& separatorAt,
                                      std::optional<std::size_t> row) const {
    // With an empty separator there is nothing a reader could split on, so every line passes.
    if (m_separator.empty()) return;
    // Split the line as a reader does, from the left, and compare with where the fields were joined.
    std::size_t field = 0, from = 0;
    // For example, with ";" and fields "a;b" and "c", the line "a;b;c" has separatorAt {3}, but
    // the first find gives 1. Field 0 "a;b" therefore holds the separator. With ";;" and fields
    // "a;" and "b", the line "a;;;b" has {2}, but the find gives 1: "a;" and the separator run
    // together.
    for (;;) {
        const std::size_t found = line.find(m_separator, from);
        const std::size_t expected = field < separatorAt.size() ? separatorAt[field] : std::string_view::npos;
        if (found == expected) {
            if (found == std::string_view::npos) return;
            from = found + m_separator.size();
            ++field;
            continue;
        }
        // The field that begins at `from` holds a separator, or one that reaches into the next.
        const std::size_t end = expected == std::string_view::npos ? line.size() : expected;
        const std::string_view value = line.substr(from, end - from);
        std::string where;
        if (!row) {
            where = "The header line";
        } else {
            where = "Row " + std::to_string(*row + 1);
            // The row is read again only to build the message, so the cost falls only on the
            // failing row.
            if (m_invoiceColumn) {
                std::vector<db::Cell> cells;
                m_rows.row(*row, cells);
                const db::Cell& invoice = cells[*m_invoiceColumn];
                if (!invoice.null) where = "Invoice " + quotedForMessage(invoice.raw) + " (" + where + ")";
            }
        }
        const bool holds = value.find(m_separator) != std::string_view::npos;
        throw Error(where + ", column " + m_rows.columns()[field].name + ": the value " + quotedForMessage(value) +
                    (holds ? " holds the separator " : " and the next separator run into one another: separator ") +
                    quotedForMessage(m_separator) +
                    ". A reader would split the line in the wrong places, so the file was not written");
    }
}

void SalesDetailRenderer::renderRow(std::size_t row, std::string& line) {
    m_rows.row(row, m_cells);
    const auto& columns = m_rows.columns();
    // `line` may already hold earlier rows from the buffer, so separator offsets are taken
    // relative to `start`.
    const std::size_t start = line.size();
    m_separatorAt.clear();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c) m_separatorAt.push_back(line.size() - start), line += m_separator;
        const db::Cell& cell = m_cells[c];
        if (cell.null) {
            // Nulls become the literal text NULL, which is not escaped.
            line += "NULL";
            continue;
        }
        const db::Column& column = columns[c];
        // Numbers and dates hold no character that escaping changes; their texts go in as they are.
        switch (column.type) {
            case ColumnType::Integer: format::appendIntegerText(line, ResultSet::integerValue(column, cell)); break;
            case ColumnType::Decimal:
                line += format::DecimalText(ResultSet::integerValue(column, cell), column.scale);
                break;
            case ColumnType::Float:
                // The general form never holds a ",": nothing to replace.
                format::appendFloatText(line, ResultSet::floatValue(column, cell));
                break;
            case ColumnType::Date: {
                const Date date = ResultSet::dateValue(cell);
                // Consecutive rows often share a date, so the short-date reformat and escape run
                // only when the date changes.
                if (!(date == m_lastDate)) {
                    m_lastDateText = format::EscapeValue(
                        format::ReformatDateYmd(format::ShortDateText(date, m_process), m_process, m_system));
                    m_lastDate = date;
                }
                line += m_lastDateText;
                break;
            }
            case ColumnType::Time:
                line += format::EscapeValue(format::TimeToHms(ResultSet::timeValue(cell), m_system));
                break;
            case ColumnType::Timestamp:
                line += format::EscapeValue(format::DateTimeToYmdHms(ResultSet::timestampValue(cell), m_system));
                break;
            case ColumnType::Boolean: line += ResultSet::booleanValue(cell) ? "True" : "False"; break;
            case ColumnType::Text:
            case ColumnType::Binary: format::appendEscapedValue(line, cell.raw); break;
        }
    }
    // Only this row's part of the buffer is checked.
    checkFields(std::string_view(line).substr(start), m_separatorAt, row);
}

std::string writeSalesDetail(const db::Query& query, const SalesDetailRequest& request,
                             const format::FormatSettings& process, const format::FormatSettings& system,
                             const Progress& progress) {
    if (!query.isOpen()) throw Error("Tabel tidak aktif, klik preview dahulu");
    // The row count is checked before the separator and folder, so an empty preview creates no
    // folder.
    if (query.recordCount() < 1) throw Error("Tidak ada data");
    checkSeparator(request.separator);
    const std::string folder = prepareOutputFolder(request.folder);
    const std::string path =
        folder + salesDetailFileName(request.firstDate, request.lastDate, request.now, process, system);

    const ResultSet& rows = query.result();
    SalesDetailRenderer renderer(rows, request.separator, process, system);
    const std::size_t count = rows.rowCount();
    if (progress) progress(0, count);

    platform::StagedFile file(path);
    std::string buffer = renderer.header() + "\r\n";
    // The buffer is flushed once it nears 1 MiB (4096 bytes short), which keeps the write size
    // bounded, with one final write after the loop.
    buffer.reserve(1 << 20);
    const std::size_t step = count / 200 + 1;
    for (std::size_t r = 0; r < count; ++r) {
        renderer.renderRow(r, buffer);
        buffer += "\r\n";
        if (buffer.size() >= (1 << 20) - 4096) {
            file.write(buffer);
            buffer.clear();
        }
        // The last row may already report (count, count) here. It is sent again after commit.
        if (progress && (r + 1) % step == 0) progress(r + 1, count);
    }
    file.write(buffer);
    file.commit();
    if (progress) progress(count, count);
    return path;
}

}  // namespace kelta::exporter
