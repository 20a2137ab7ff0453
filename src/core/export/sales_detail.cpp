#include "export/sales_detail.h"

#include <filesystem>
#include <system_error>

#include "db/connection.h"
#include "error.h"
#include "format/renderers.h"
#include "platform/platform.h"
#include "platform/staged_file.h"

namespace kelta::exporter {

using db::ColumnType;
using db::ResultSet;

std::string salesDetailFileName(const Date& first, const Date& last, const TimeOfDay& now,
                                const format::FormatSettings& process, const format::FormatSettings& system) {
    std::string name = "LUMO-GORMELA-PENJUALAN-" + format::DateToYmdDash(first, system);
    if (first == last) return name + ".csv";
    std::string time = format::LongTimeText(now, process);
    std::erase(time, ':');
    return name + " to " + format::DateToYmdDash(last, system) + "-" + time + ".csv";
}

std::string prepareOutputFolder(const std::string& folderText) {
    if (folderText.empty()) throw Error("Direktori tidak boleh kosong");
    const std::string folder = platform::includeTrailingDelimiter(folderText);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    if (ec) throw Error("Force directories gagal");
    if (!std::filesystem::is_directory(std::filesystem::path(folder), ec))
        throw Error("Direktori tidak ada => " + folderText);
    return folder;
}

SalesDetailRenderer::SalesDetailRenderer(const ResultSet& rows, std::string separator,
                                         format::FormatSettings process, format::FormatSettings system)
    : m_rows(rows), m_separator(std::move(separator)), m_process(std::move(process)), m_system(std::move(system)) {}

std::string SalesDetailRenderer::header() const {
    std::string line;
    for (std::size_t c = 0; c < m_rows.columnCount(); ++c) {
        if (c) line += m_separator;
        line += m_rows.columns()[c].name;
    }
    return line;
}

void SalesDetailRenderer::renderRow(std::size_t row, std::string& line) {
    m_rows.row(row, m_cells);
    const auto& columns = m_rows.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c) line += m_separator;
        const db::Cell& cell = m_cells[c];
        if (cell.null) {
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
}

std::string writeSalesDetail(const db::Query& query, const SalesDetailRequest& request,
                             const format::FormatSettings& process, const format::FormatSettings& system,
                             const Progress& progress) {
    if (!query.isOpen()) throw Error("Tabel tidak aktif, klik preview dahulu");
    if (query.recordCount() < 1) throw Error("Tidak ada data");
    const std::string folder = prepareOutputFolder(request.folder);
    const std::string path =
        folder + salesDetailFileName(request.firstDate, request.lastDate, request.now, process, system);

    const ResultSet& rows = query.result();
    SalesDetailRenderer renderer(rows, request.separator, process, system);
    const std::size_t count = rows.rowCount();
    if (progress) progress(0, count);

    platform::StagedFile file(path);
    std::string buffer = renderer.header() + "\r\n";
    buffer.reserve(1 << 20);
    const std::size_t step = count / 200 + 1;
    for (std::size_t r = 0; r < count; ++r) {
        renderer.renderRow(r, buffer);
        buffer += "\r\n";
        if (buffer.size() >= (1 << 20) - 4096) {
            file.write(buffer);
            buffer.clear();
        }
        if (progress && (r + 1) % step == 0) progress(r + 1, count);
    }
    file.write(buffer);
    file.commit();
    if (progress) progress(count, count);
    return path;
}

}  // namespace kelta::exporter
