// Puts the operator's date range and filters into the SQL text of a query template.
//
// The templates carry fixed placeholder texts: the dates 2017-03-01 and 2017-03-31 inside the
// quoted bounds of their date conditions, and four commented-out filter lines
//   -- AND a.INVOICENO like INVXXX      -- AND AR.INVOICENO like INVXXX
//   -- AND a.SALESMANID=SLSXXX          -- AND AR.SALESMANID=SLSXXX
// which become real conditions when their filter is given. Operator input enters the SQL only as
// a quoted string literal.
#pragma once

#include <string>
#include <string_view>

#include "datetime.h"
#include "format/format_settings.h"

namespace kelta::query {

// The text as an SQL string literal: enclosed in single quotes, every single quote inside doubled.
// O'NEIL gives 'O''NEIL'.
std::string quoteSqlText(std::string_view text);

// The date as the templates' date literals want it: the process-wide short date text, re-read
// and written as year, month and day with the system-default date separator, then every "/"
// replaced by "-". 5 March 2017 gives 2017-03-05 where that separator is "/" or "-", 2017.03.05
// where it is ".".
std::string SqlDateText(const Date& date, const format::FormatSettings& process,
                        const format::FormatSettings& system);
std::string SqlDateText(const Date& date);

// The SQL text with its placeholders filled, letters of a placeholder matched without regard to
// case (ASCII letters only), every occurrence replaced:
//   "2017-03-01" and "2017-03-31" by SqlDateText of the first and of the last date;
//   when the invoice pattern is not empty, the two invoice lines by
//     AND a.INVOICENO like '%<pattern>'  and  AND AR.INVOICENO like '%<pattern>';
//   when the salesman code is not empty, the two salesman lines by
//     AND a.SALESMANID='<code>'  and  AND AR.SALESMANID='<code>'.
// The values are quoted with quoteSqlText and used as given: no trimming, so a text of one blank is
// a filter. An empty filter leaves its placeholder line as it is. Only the placeholder text is
// replaced, so the blanks in front of it stay.
//
// The placeholders are looked for in the given SQL text only, never in what replaces them: a date
// text or an operator input that happens to contain a placeholder text stays as it was put in.
std::string ApplyFilters(std::string_view sql, const Date& first, const Date& last,
                         std::string_view invoicePattern, std::string_view salesmanCode,
                         const format::FormatSettings& process, const format::FormatSettings& system);
std::string ApplyFilters(std::string_view sql, const Date& first, const Date& last,
                         std::string_view invoicePattern, std::string_view salesmanCode);

}  // namespace kelta::query
