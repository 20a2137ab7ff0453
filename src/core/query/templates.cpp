/*
 * Turns the compiled-in template texts into cached line lists and builds query text from lines.
 * Each template accessor splits its embedded text only once, into a function-local static.
 * productMasterLines copies the master list and can add the products-sold list as an IN subquery.
 * joinLines turns the lines back into one text ending in CR LF.
 */
#include "query/templates.h"

#include "query/embedded_sql.h"

namespace kelta::query {

const std::vector<std::string>& sql_penjualan_detail() {
    // A function-local static is built on the first call, and C++ makes that first initialisation
    // thread-safe.
    static const std::vector<std::string> lines = splitLines(embedded::sql_penjualan_detail());
    return lines;
}

const std::vector<std::string>& sql_master() {
    static const std::vector<std::string> lines = splitLines(embedded::sql_master());
    return lines;
}

const std::vector<std::string>& sql_produk() {
    static const std::vector<std::string> lines = splitLines(embedded::sql_produk());
    return lines;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // For "a\r\nb", end is 1 and a '\n' follows the '\r', so start becomes 3. A lone CR or LF
        // moves start on by 1. An empty text gives an empty list.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    // Each line takes 2 more bytes for its CR LF.
    for (const auto& line : lines) size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> productMasterLines(bool restrictedToItemsSold) {
    // The cached list is copied so that appending to it never changes the shared template.
    std::vector<std::string> lines = sql_master();
    if (restrictedToItemsSold) {
        lines.emplace_back("WHERE");
        lines.emplace_back("mp.ITEMNO in (");
        lines.insert(lines.end(), sql_produk().begin(), sql_produk().end());
        lines.emplace_back(")");
    }
    return lines;
}

std::string productMasterSql(bool restrictedToItemsSold) {
    return joinLines(productMasterLines(restrictedToItemsSold));
}

}  // namespace kelta::query
