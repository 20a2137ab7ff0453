// Prints the sales detail query for a date range, as kelta-export runs it (benchmark input).
// Usage: print_sales_sql FROM TO [TEMPLATE]   (dates as YYYY-MM-DD)
// With TEMPLATE, the date range is put into that file's SQL text instead (another template, the same
// way of filling it in).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "format/format_settings.h"
#include "query/filters.h"
#include "query/templates.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::cerr << "usage: print_sales_sql YYYY-MM-DD YYYY-MM-DD [TEMPLATE]\n";
        return 2;
    }
    kelta::Date d[2];
    for (int i = 0; i < 2; ++i)
        if (std::sscanf(argv[i + 1], "%d-%d-%d", &d[i].year, &d[i].month, &d[i].day) != 3) return 2;
    using namespace kelta;
    std::string sql = query::joinLines(query::sql_penjualan_detail());
    if (argc == 4) {
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            std::cerr << "print_sales_sql: cannot read " << argv[3] << "\n";
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        sql = query::joinLines(query::splitLines(text.str()));
    }
    const auto process = format::processFormatSettings(format::regionalFormatSettings());
    std::cout << query::ApplyFilters(sql, d[0], d[1], "", "", process, format::systemDefaultFormatSettings());
    return 0;
}
