// ApplyFilters with the three query templates: whatever the operator types as invoice pattern and
// salesman code stays inside one SQL string literal. The SQL is scanned for its string literals; the
// text outside them must be the same as with harmless filter texts, so no input reaches the SQL
// outside a literal.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "datetime.h"
#include "format/format_settings.h"
#include "query/filters.h"
#include "query/templates.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view sql) {
    std::fprintf(stderr, "filters: %s\n%.*s\n", what, static_cast<int>(sql.size()), sql.data());
    std::abort();
}

// The SQL outside its string literals ('...', with '' inside one for a quote), and the literal count.
struct Outside {
    std::vector<std::string> pieces;
    bool operator==(const Outside&) const = default;
};

Outside outsideLiterals(std::string_view sql) {
    Outside out;
    std::string piece;
    bool inLiteral = false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (!inLiteral) {
            if (c == '\'') {
                out.pieces.push_back(piece);
                piece.clear();
                inLiteral = true;
            } else {
                piece += c;
            }
        } else if (c == '\'') {
            if (i + 1 < sql.size() && sql[i + 1] == '\'')
                ++i;  // a quote inside the literal
            else
                inLiteral = false;
        }
    }
    if (inLiteral) fail("a literal is not closed", sql);
    out.pieces.push_back(piece);
    return out;
}

std::string_view take(std::string_view& in) {
    const std::size_t nul = in.find('\0');
    std::string_view piece = in.substr(0, nul);
    in.remove_prefix(nul == std::string_view::npos ? in.size() : nul + 1);
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Two dates from the first four bytes (day numbers around 2017), then the two filter texts.
    const auto day = [&](std::size_t at) { return 57000 + (data[at] | (data[at + 1] << 8)) % 20000; };
    const kelta::Date first = kelta::dateFromDayNumber(day(0)), last = kelta::dateFromDayNumber(day(2));
    std::string_view in(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::string_view invoice = take(in), salesman = in;

    static const std::vector<std::string> templates = {
        kelta::query::joinLines(kelta::query::sql_penjualan_detail()),
        kelta::query::joinLines(kelta::query::sql_master()),
        kelta::query::productMasterSql(true),
    };
    // The process-wide settings as the program fixes them; a system date separator of the usual ones.
    static const kelta::format::FormatSettings process;
    kelta::format::FormatSettings system;
    system.dateSeparator = std::string(1, "/-. "[data[1] % 4]);
    {
        const std::string& sql = templates[(data[0] ^ data[3]) % templates.size()];
        const std::string filled =
            kelta::query::ApplyFilters(sql, first, last, invoice, salesman, process, system);
        const std::string harmless = kelta::query::ApplyFilters(sql, first, last, invoice.empty() ? "" : "I",
                                                                salesman.empty() ? "" : "S", process, system);
        if (!(outsideLiterals(filled) == outsideLiterals(harmless))) fail("input outside a literal", filled);
    }
    return 0;
}
