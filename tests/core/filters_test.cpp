/*
 * Tests SQL quoting, SQL date text and ApplyFilters on a template modelled on the sales queries.
 * Each expected text is built by filling the same skeleton, so a case names only the dates and
 * filter lines it changes. Filters are passed as invoice and salesman text, and the system date
 * separator is varied through systemWith.
 */
#include "query/filters.h"

#include <gtest/gtest.h>

#include <string>

#include "format/format_settings.h"

using kelta::Date;
using kelta::format::FormatSettings;
using kelta::format::processFormatSettings;
using kelta::query::ApplyFilters;
using kelta::query::quoteSqlText;
using kelta::query::SqlDateText;

namespace {

// Fixed process settings shared by every call; only the system settings from systemWith change
// between cases.
const FormatSettings kProcess = processFormatSettings(FormatSettings{});

FormatSettings systemWith(const std::string& dateSeparator) {
    FormatSettings s;
    s.dateSeparator = dateSeparator;
    // Only the date separator varies; the time separator stays ".".
    s.timeSeparator = ".";
    return s;
}

// A text shaped like the sales templates: three branches, each with its date condition and its two
// filter lines, indented with blanks and a tab, every line ending in CR LF. The markers in braces
// are filled by `fill`.
const std::string kSkeleton =
    "select x.INVNumber, x.Tipe\r\n"
    "from (\r\n"
    "  select 'FKT' as Tipe, a.INVOICENO as INVNumber from ARINVDET r\r\n"
    "  left outer join ARINV a on a.ARINVOICEID=r.ARINVOICEID\r\n"
    "  where r.itemno<>'0' and a.DELIVERYORDER=0\r\n"
    "    and a.INVOICEDATE >= '{FROM}' AND a.INVOICEDATE <= '{TO}'\r\n"
    "    {INV_A}\r\n"
    "    {SLS_A}\r\n"
    "  union\r\n"
    "  select 'FKT', a.INVOICENO from ARINVDET r\r\n"
    "  left outer join ARINV a on a.ARINVOICEID=r.USEDINSIID\r\n"
    "  where r.itemno<>'0' and a.GETFROMDO=1\r\n"
    "\tand a.INVOICEDATE >= '{FROM}' AND a.INVOICEDATE <= '{TO}'\r\n"
    "\t{INV_A}\r\n"
    "\t{SLS_A}\r\n"
    "  union\r\n"
    "  select 'CN', AR.INVOICENO from ARREFDET R\r\n"
    "  left outer join ARREFUND AR on AR.ARREFUNDID=R.ARREFUNDID\r\n"
    "  where r.itemno<>'0'\r\n"
    "    and AR.INVOICEDATE >= '{FROM}' AND AR.INVOICEDATE <= '{TO}'\r\n"
    "    {INV_AR}\r\n"
    "    {SLS_AR}\r\n"
    ") x, COMPANY c\r\n";

// The defaults reproduce the template itself: dates 2017-03-01 to 2017-03-31 and the commented-out
// placeholder lines.
struct Fill {
    std::string from = "2017-03-01";
    std::string to = "2017-03-31";
    std::string invA = "-- AND a.INVOICENO like INVXXX";
    std::string slsA = "-- AND a.SALESMANID=SLSXXX";
    std::string invAr = "-- AND AR.INVOICENO like INVXXX";
    std::string slsAr = "-- AND AR.SALESMANID=SLSXXX";
};

std::string fill(const Fill& f) {
    std::string text = kSkeleton;
    auto put = [&text](const std::string& marker, const std::string& value) {
        // The search resumes after the inserted value, so a value that contains a marker is not
        // expanded again.
        for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
            text.replace(at, marker.size(), value);
    };
    put("{FROM}", f.from);
    put("{TO}", f.to);
    put("{INV_A}", f.invA);
    put("{SLS_A}", f.slsA);
    put("{INV_AR}", f.invAr);
    put("{SLS_AR}", f.slsAr);
    return text;
}

// Tests compare ApplyFilters on this text with another fill of the same skeleton.
const std::string kTemplate = fill(Fill{});

std::string apply(const Date& first, const Date& last, std::string_view invoice, std::string_view salesman,
                  const std::string& sql = kTemplate) {
    // The system separator is "/", which SqlDateText renders with hyphens, as the next tests show.
    return ApplyFilters(sql, first, last, invoice, salesman, kProcess, systemWith("/"));
}

}  // namespace

TEST(QuoteSqlText, DoublesSingleQuotes) {
    // Each single quote is doubled and the whole is wrapped in quotes; double quotes and
    // backslashes pass through unchanged.
    EXPECT_EQ(quoteSqlText(""), "''");
    EXPECT_EQ(quoteSqlText("O'NEIL"), "'O''NEIL'");
    EXPECT_EQ(quoteSqlText("''"), "''''''");
    EXPECT_EQ(quoteSqlText("a\"b\\c"), "'a\"b\\c'");
}

TEST(SqlDateText, IsYearMonthDayWithHyphensUnlessTheSystemSeparatorIsAnother) {
    struct Case {
        const char* separator;
        Date date;
        const char* expected;
    } cases[] = {
        {"/", {2017, 3, 5}, "2017-03-05"},   {"-", {2017, 3, 5}, "2017-03-05"},
        {".", {2017, 3, 5}, "2017.03.05"},   {"/", {2016, 2, 29}, "2016-02-29"},
        {"/", {1999, 12, 31}, "1999-12-31"},
    };
    // "/" and "-" both give hyphens and "." gives dots; month and day are always two digits.
    for (const auto& c : cases) EXPECT_EQ(SqlDateText(c.date, kProcess, systemWith(c.separator)), c.expected);
}

TEST(ApplyFilters, WithoutFiltersOnlyTheDatesChange) {
    Fill expected;
    expected.from = "2017-03-05";
    expected.to = "2017-04-04";
    // The dates change in all three branches, and the placeholder lines stay commented out.
    EXPECT_EQ(apply({2017, 3, 5}, {2017, 4, 4}, "", ""), fill(expected));

    // Equal first and last dates give one day; the template's own dates stay what they are.
    expected.from = expected.to = "2017-03-05";
    EXPECT_EQ(apply({2017, 3, 5}, {2017, 3, 5}, "", ""), fill(expected));
    // Dates equal to the template's own leave the text unchanged.
    EXPECT_EQ(apply({2017, 3, 1}, {2017, 3, 31}, "", ""), kTemplate);
}

TEST(ApplyFilters, FiltersBecomeQuotedConditions) {
    struct Case {
        const char* what;
        std::string invoice;
        std::string salesman;
        std::string invA, slsA, invAr, slsAr;  // empty: the placeholder stays
    } cases[] = {
        {"invoice pattern", "001", "", "AND a.INVOICENO like '%001'", "", "AND AR.INVOICENO like '%001'", ""},
        {"pattern with its own %", "001%", "", "AND a.INVOICENO like '%001%'", "",
         "AND AR.INVOICENO like '%001%'", ""},
        {"salesman as text", "", "12", "", "AND a.SALESMANID='12'", "", "AND AR.SALESMANID='12'"},
        {"quotes doubled", "A'B", "O'NEIL", "AND a.INVOICENO like '%A''B'", "AND a.SALESMANID='O''NEIL'",
         "AND AR.INVOICENO like '%A''B'", "AND AR.SALESMANID='O''NEIL'"},
        {"one blank is a filter", " ", " ", "AND a.INVOICENO like '% '", "AND a.SALESMANID=' '",
         "AND AR.INVOICENO like '% '", "AND AR.SALESMANID=' '"},
        {"blanks kept around", " 7 ", "  S1", "AND a.INVOICENO like '% 7 '", "AND a.SALESMANID='  S1'",
         "AND AR.INVOICENO like '% 7 '", "AND AR.SALESMANID='  S1'"},
    };
    for (const auto& c : cases) {
        Fill expected;
        // With no expected line for a filter, the Fill default placeholder is expected to remain.
        if (!c.invA.empty()) {
            expected.invA = c.invA;
            expected.invAr = c.invAr;
        }
        if (!c.slsA.empty()) {
            expected.slsA = c.slsA;
            expected.slsAr = c.slsAr;
        }
        EXPECT_EQ(apply({2017, 3, 1}, {2017, 3, 31}, c.invoice, c.salesman), fill(expected)) << c.what;
    }
}

TEST(ApplyFilters, InputCannotLeaveItsLiteral) {
    // Every quote is doubled, so the whole text stays within one literal.
    const std::string attack = "x' OR '1'='1";
    Fill expected;
    expected.from = "2017-03-05";
    expected.to = "2017-03-06";
    expected.invA = "AND a.INVOICENO like '%x'' OR ''1''=''1'";
    expected.invAr = "AND AR.INVOICENO like '%x'' OR ''1''=''1'";
    expected.slsA = "AND a.SALESMANID='x'' OR ''1''=''1'";
    expected.slsAr = "AND AR.SALESMANID='x'' OR ''1''=''1'";
    EXPECT_EQ(apply({2017, 3, 5}, {2017, 3, 6}, attack, attack), fill(expected));
}

TEST(ApplyFilters, ReplacedTextIsNotSearchedAgain) {
    // An invoice pattern holding a salesman placeholder stays inside its literal; the salesman
    // code is put only where the template has its placeholders.
    Fill expected;
    // The invoice text that resembles a salesman placeholder stays in its literal, and the
    // salesman value lands only at the SLS placeholders.
    expected.invA = "AND a.INVOICENO like '%-- AND a.SALESMANID=SLSXXX'";
    expected.invAr = "AND AR.INVOICENO like '%-- AND a.SALESMANID=SLSXXX'";
    expected.slsA = "AND a.SALESMANID=''' OR 1=1 --'";
    expected.slsAr = "AND AR.SALESMANID=''' OR 1=1 --'";
    EXPECT_EQ(apply({2017, 3, 1}, {2017, 3, 31}, "-- AND a.SALESMANID=SLSXXX", "' OR 1=1 --"),
              fill(expected));

    // A first date whose text is the template's last date keeps the lower bounds at the first date.
    expected = Fill{};
    expected.from = "2017-03-31";
    expected.to = "2017-04-30";
    EXPECT_EQ(apply({2017, 3, 31}, {2017, 4, 30}, "", ""), fill(expected));
    // Reversed dates are written as given, not swapped.
    expected.from = "2017-03-31";
    expected.to = "2017-03-01";
    EXPECT_EQ(apply({2017, 3, 31}, {2017, 3, 1}, "", ""), fill(expected));
}

TEST(ApplyFilters, PlaceholdersMatchWithoutRegardToCase) {
    Fill lower;
    // Placeholders in mixed case are still found and rewritten in the canonical upper-case form.
    lower.invA = "-- and A.invoiceno LIKE invxxx";
    lower.slsA = "-- And a.SalesmanId=slsXXX";
    lower.invAr = "-- AND ar.INVOICENO like INVxxx";
    lower.slsAr = "-- and ar.salesmanid=slsxxx";
    Fill expected;
    expected.invA = "AND a.INVOICENO like '%9'";
    expected.slsA = "AND a.SALESMANID='S'";
    expected.invAr = "AND AR.INVOICENO like '%9'";
    expected.slsAr = "AND AR.SALESMANID='S'";
    EXPECT_EQ(apply({2017, 3, 1}, {2017, 3, 31}, "9", "S", fill(lower)), fill(expected));

    // Near misses stay as they are.
    const std::string nearMisses =
        "-- AND a.INVOICENO like INVXX\r\n--  AND a.SALESMANID=SLSXXX\r\n-- AND "
        "b.SALESMANID=SLSXXX\r\n2017-3-01\r\n";
    EXPECT_EQ(apply({2017, 3, 1}, {2017, 3, 31}, "9", "S", nearMisses), nearMisses);
}

TEST(ApplyFilters, SystemSeparatorReachesTheDates) {
    Fill expected;
    expected.from = "2017.03.05";
    expected.to = "2017.03.06";
    // A "." system separator gives dotted dates in every branch.
    EXPECT_EQ(ApplyFilters(kTemplate, {2017, 3, 5}, {2017, 3, 6}, "", "", kProcess, systemWith(".")),
              fill(expected));
}
