// Prints the sales detail query for a date range, as kelta-export runs it (benchmark input).
// Usage: print_sales_sql FROM TO   (dates as YYYY-MM-DD)
#include <cstdio>
#include <iostream>

#include "format/format_settings.h"
#include "query/filters.h"
#include "query/templates.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: print_sales_sql YYYY-MM-DD YYYY-MM-DD\n";
        return 2;
    }
    kelta::Date d[2];
    for (int i = 0; i < 2; ++i)
        if (std::sscanf(argv[i + 1], "%d-%d-%d", &d[i].year, &d[i].month, &d[i].day) != 3) return 2;
    using namespace kelta;
    const auto process = format::processFormatSettings(format::regionalFormatSettings());
    std::cout << query::ApplyFilters(query::joinLines(query::sql_penjualan_detail()), d[0], d[1], "", "", process,
                                     format::systemDefaultFormatSettings());
    return 0;
}
