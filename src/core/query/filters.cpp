/*
 * Fills a query template's placeholders with the operator's date range and filters. ApplyFilters
 * builds a list of placeholder and replacement pairs and hands it to replaceAll, which copies the
 * text once from left to right. The two date pairs are always in the list. The invoice and
 * salesman pairs are added only when their input is not empty. Operator values are made into
 * literals by quoteSqlText, and dates are written by SqlDateText from the process and system
 * format settings. The overloads without settings use the process-wide and system default
 * settings.
 */
#include "query/filters.h"

#include <vector>

#include "ascii.h"
#include "format/renderers.h"

namespace kelta::query {

namespace {

struct Replacement {
    std::string_view placeholder;
    std::string text;
};

// Replaces every occurrence of each placeholder in one pass over `text`. The replacement texts are
// not searched again. No placeholder is a prefix of another, so at most one matches at a place.
std::string replaceAll(std::string_view text, const std::vector<Replacement>& replacements) {
    std::string out;
    out.reserve(text.size() + 256);
    std::size_t i = 0;
    while (i < text.size()) {
        const Replacement* found = nullptr;
        for (const Replacement& r : replacements) {
            // The replacements are tried in list order and the first match is taken.
            if (matchesNoCaseAt(text, i, r.placeholder)) {
                found = &r;
                break;
            }
        }
        if (found) {
            out += found->text;
            // Moves past the whole placeholder in the source, so the text just put in is never
            // scanned again.
            i += found->placeholder.size();
        } else {
            // A character that starts no placeholder is copied unchanged.
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::string quoteSqlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '\'';
    for (char c : text) {
        // Inside an SQL literal a doubled quote stands for one quote, so operator text cannot end
        // the literal early. For example, it's gives 'it''s'.
        if (c == '\'') out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

std::string SqlDateText(const Date& date, const format::FormatSettings& process,
                        const format::FormatSettings& system) {
    std::string text = format::ReformatDateYmd(format::ShortDateText(date, process), process, system);
    for (char& c : text) {
        // Only slashes are changed. A dot or another separator from the system settings stays as
        // it is.
        if (c == '/') c = '-';
    }
    return text;
}

std::string SqlDateText(const Date& date) {
    return SqlDateText(date, format::processSettings(), format::systemDefaultFormatSettings());
}

std::string ApplyFilters(std::string_view sql, const Date& first, const Date& last,
                         std::string_view invoicePattern, std::string_view salesmanCode,
                         const format::FormatSettings& process, const format::FormatSettings& system) {
    std::vector<Replacement> replacements;
    replacements.push_back({"2017-03-01", SqlDateText(first, process, system)});
    replacements.push_back({"2017-03-31", SqlDateText(last, process, system)});
    if (!invoicePattern.empty()) {
        // The leading % makes LIKE match invoice numbers that end with the pattern. For example,
        // 123 gives '%123', which matches INV00123.
        std::string value = quoteSqlText("%" + std::string(invoicePattern));
        // Both table aliases get a pair because a template may use either one. A placeholder the
        // text does not contain is simply never matched.
        replacements.push_back({"-- AND a.INVOICENO like INVXXX", "AND a.INVOICENO like " + value});
        replacements.push_back({"-- AND AR.INVOICENO like INVXXX", "AND AR.INVOICENO like " + value});
    }
    if (!salesmanCode.empty()) {
        std::string value = quoteSqlText(salesmanCode);
        replacements.push_back({"-- AND a.SALESMANID=SLSXXX", "AND a.SALESMANID=" + value});
        replacements.push_back({"-- AND AR.SALESMANID=SLSXXX", "AND AR.SALESMANID=" + value});
    }
    return replaceAll(sql, replacements);
}

std::string ApplyFilters(std::string_view sql, const Date& first, const Date& last,
                         std::string_view invoicePattern, std::string_view salesmanCode) {
    return ApplyFilters(sql, first, last, invoicePattern, salesmanCode, format::processSettings(),
                        format::systemDefaultFormatSettings());
}

}  // namespace kelta::query
