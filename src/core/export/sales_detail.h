// The sales detail file: the previewed rows as delimited 8-bit text lines ending in CR LF.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datetime.h"
#include "db/result_set.h"
#include "format/format_settings.h"

namespace kelta::db {
class Query;
}

namespace kelta::exporter {

// Position and maximum of the progress while rows are written.
using Progress = std::function<void(std::size_t position, std::size_t maximum)>;

struct SalesDetailRequest {
    std::string folder;     // output folder as typed
    std::string separator;  // any text, also empty or several characters
    Date firstDate;         // for the file name only
    Date lastDate;
    TimeOfDay now;          // for the file name when the dates differ
};

// "LUMO-GORMELA-PENJUALAN-<first>[ to <last>-<time without ':'>].csv"
std::string salesDetailFileName(const Date& first, const Date& last, const TimeOfDay& now,
                                const format::FormatSettings& process, const format::FormatSettings& system);

// Checks the output folder text and creates it with every missing parent; returns it with a trailing
// path delimiter. Raises "Direktori tidak boleh kosong", "Force directories gagal" or
// "Direktori tidak ada => <text>".
std::string prepareOutputFolder(const std::string& folderText);

// Raises kelta::Error when the separator holds CR or LF: the lines of the file would break apart.
void checkSeparator(std::string_view separator);

// Renders one row's values joined by the separator (no line ending) into `line`.
class SalesDetailRenderer {
public:
    SalesDetailRenderer(const db::ResultSet& rows, std::string separator, format::FormatSettings process,
                        format::FormatSettings system);
    std::string header() const;
    // Appends the row's values joined by the separator. A reader that splits the line on the
    // separator must find exactly the fields that were joined: raises kelta::Error naming the row
    // (its invoice number where the rows have the column INVNUMBER), the column and the value when a
    // value holds the separator, or forms one with a neighbouring separator. header() checks the
    // column names the same way.
    void renderRow(std::size_t row, std::string& line);

private:
    // `line` holds the fields, `separatorAt` where the separators between them were put.
    void checkFields(std::string_view line, const std::vector<std::size_t>& separatorAt,
                     std::optional<std::size_t> row) const;

    const db::ResultSet& m_rows;
    std::string m_separator;
    format::FormatSettings m_process;
    format::FormatSettings m_system;
    std::vector<db::Cell> m_cells;
    // Dates repeat from row to row: the last one rendered is kept.
    Date m_lastDate{0, 0, 0};
    std::string m_lastDateText;
    std::optional<std::size_t> m_invoiceColumn;  // the column that names a row in messages
    std::vector<std::size_t> m_separatorAt;
};

// Writes the rows of the open query to the sales detail file in the output folder and returns the
// file's full path. The checks run first, in order: the query is open ("Tabel tidak aktif, klik
// preview dahulu"), it has rows ("Tidak ada data"), the separator (checkSeparator), then the folder
// checks above. A value that holds the separator (checkFields) stops the export before the file is
// replaced. The file is written
// under a temporary name and renamed over the target when complete: a failure leaves neither a
// partial file nor a damaged earlier one, and raises kelta::Error with the system's reason.
std::string writeSalesDetail(const db::Query& query, const SalesDetailRequest& request,
                             const format::FormatSettings& process, const format::FormatSettings& system,
                             const Progress& progress = {});

}  // namespace kelta::exporter
