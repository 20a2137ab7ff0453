// The product master workbook of every item (check box cleared), timed from the fetched rows.
//
//   product_master_bench DATABASE OUT_DIR [TSV]
//
// Opens DATABASE with the embedded engine, runs the unrestricted product master query, and writes
// the workbook into OUT_DIR. With TSV it first writes the same rows for the peers of the benchmark
// (bench/peers/): the title block's print line, the column kinds (N number, T text, D date as its
// serial number), the column names, then one line per row; fields are separated by tabs, NULL is
// \N, and a text's backslash, tab, CR and LF are written as \\, \t, \r and \n (Windows-1252 bytes).
//
// Prints "name value" lines: rows, result_bytes, fetch_s, write_s, rss_before_kb, peak_kb, file_bytes.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "db/connection.h"
#include "export/product_master.h"
#include "format/renderers.h"

namespace {

using namespace kelta;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// A field of /proc/self/status in kB.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

std::string serialOf(const Date& d) {
    return std::to_string(dayNumberFromDate(d) - dayNumberFromDate(Date{1899, 12, 30}));
}

void writeTsv(const db::ResultSet& rows, const std::string& printLine, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    std::string line = printLine + "\n";
    std::string names;
    for (std::size_t c = 0; c < rows.columnCount(); ++c) {
        const db::Column& col = rows.columns()[c];
        const bool number = col.type == db::ColumnType::Integer || col.type == db::ColumnType::Decimal ||
                            col.type == db::ColumnType::Float;
        line += (c ? "\t" : "") + std::string(number ? "N" : col.type == db::ColumnType::Date ? "D" : "T");
        names += (c ? "\t" : "") + col.name;
    }
    line += "\n" + names + "\n";
    std::vector<db::Cell> cells;
    char buffer[64];
    for (std::size_t r = 0; r < rows.rowCount(); ++r) {
        rows.row(r, cells);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c) line += '\t';
            const db::Column& col = rows.columns()[c];
            const db::Cell& cell = cells[c];
            if (cell.null) {
                line += "\\N";
                continue;
            }
            switch (col.type) {
                case db::ColumnType::Integer:
                    line += std::to_string(db::ResultSet::integerValue(col, cell));
                    break;
                case db::ColumnType::Decimal:
                    line += format::DecimalText(db::ResultSet::integerValue(col, cell), col.scale);
                    break;
                case db::ColumnType::Float:
                    std::snprintf(buffer, sizeof buffer, "%.17g", db::ResultSet::floatValue(col, cell));
                    line += buffer;
                    break;
                case db::ColumnType::Date: line += serialOf(db::ResultSet::dateValue(cell)); break;
                default:
                    for (char ch : cell.raw) {
                        switch (ch) {
                            case '\\': line += "\\\\"; break;
                            case '\t': line += "\\t"; break;
                            case '\r': line += "\\r"; break;
                            case '\n': line += "\\n"; break;
                            default: line += ch;
                        }
                    }
            }
        }
        line += '\n';
        if (line.size() > (1 << 20)) {
            out << line;
            line.clear();
        }
    }
    out << line;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cerr << "usage: product_master_bench DATABASE OUT_DIR [TSV]\n";
        return 2;
    }
    try {
        const format::FormatSettings process = format::processFormatSettings(format::FormatSettings{});
        const format::FormatSettings system;
        db::Connection connection;
        db::copyConnectionFields(connection.params, argv[1], "SYSDBA", "", "3050", "", "libfbclient.so.2");
        connection.open();

        exporter::ProductMasterRequest request;
        request.folder = argv[2];
        request.itemsSoldOnly = false;
        request.today = Date{2017, 3, 5};
        request.now = TimeOfDay{14, 7, 9, 0};

        db::Query tblmaster(connection);
        tblmaster.sql = exporter::productMasterQuerySql(request, process, system);
        auto start = Clock::now();
        tblmaster.open();
        const double fetch = seconds(start);

        if (argc == 4)
            writeTsv(tblmaster.result(),
                     "Tanggal Print " + format::ShortDateText(request.today, process) + " " +
                         format::LongTimeText(request.now, process),
                     argv[3]);

        // The peak from here on: the write's own, on top of the fetched rows and the engine.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKb("VmRSS:");
        start = Clock::now();
        const std::string path = exporter::writeProductMaster(tblmaster, request, process, system);
        const double write = seconds(start);
        const long peak = statusKb("VmHWM:");

        std::cout << "path " << path << "\n"
                  << "rows " << tblmaster.recordCount() << "\n"
                  << "result_bytes " << tblmaster.result().storageBytes() << "\n"
                  << "fetch_s " << fetch << "\n"
                  << "write_s " << write << "\n"
                  << "rss_before_kb " << before << "\n"
                  << "peak_kb " << peak << "\n"
                  << "file_bytes " << std::filesystem::file_size(path) << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
