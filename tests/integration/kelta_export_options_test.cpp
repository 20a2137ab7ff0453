// kelta-export's --help, --version and --period: what a scheduler or an administrator types.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "cli/period.h"
#include "firebird_fixture.h"
#include "local_clock.h"

namespace {

using kelta::Date;
using kelta::cli::DateRange;
using kelta::cli::periodRange;
using kelta::test::readFile;
using kelta::test::TempDir;

// The result of one run of the program: exitCode stays -1 when the process did not end through
// exit (for example on a signal), and out and err hold the whole captured streams.
struct ExportRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built program through the shell with KELTA_PASSWORD removed from the environment and
// stdin tied to /dev/null, so a password in the caller's shell cannot reach it and nothing can
// wait on input; the stdout and stderr files in `dir` are overwritten by each call.
ExportRun runExport(const TempDir& dir, const std::string& args) {
    const std::string outFile = dir.file("stdout"), errFile = dir.file("stderr");
    const std::string cmd = "env -u KELTA_PASSWORD '" + std::string(KELTA_EXPORT_PATH) + "' " + args + " >'" +
                            outFile + "' 2>'" + errFile + "' </dev/null";
    const int status = std::system(cmd.c_str());
    // A normal exit gives its status code, anything else -1, so a crash never passes for the usage
    // (2) or no-data (3) codes.
    return ExportRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(outFile), readFile(errFile)};
}

// Zero-padded year-month-day with hyphens, the form the file names use: {2026, 3, 1} gives
// "2026-03-01".
std::string ymd(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return text;
}

}  // namespace

// Each case fixes "today" so the ranges do not depend on the clock: month ends, the leap day of
// 2024, 2000 (a leap year) and 2100 (not one, so February ends on the 28th).
TEST(KeltaExportPeriod, RangesAreCalendarDaysAndMonths) {
    struct Case {
        const char* name;
        Date today;
        DateRange expected;
    } cases[] = {
        {"yesterday", {2026, 3, 15}, {{2026, 3, 14}, {2026, 3, 14}}},
        {"yesterday", {2026, 3, 1}, {{2026, 2, 28}, {2026, 2, 28}}},
        {"yesterday", {2024, 3, 1}, {{2024, 2, 29}, {2024, 2, 29}}},
        {"yesterday", {2027, 1, 1}, {{2026, 12, 31}, {2026, 12, 31}}},
        {"this-month", {2026, 2, 10}, {{2026, 2, 1}, {2026, 2, 28}}},
        {"this-month", {2000, 2, 29}, {{2000, 2, 1}, {2000, 2, 29}}},
        {"this-month", {2026, 12, 31}, {{2026, 12, 1}, {2026, 12, 31}}},
        {"last-month", {2026, 3, 31}, {{2026, 2, 1}, {2026, 2, 28}}},
        {"last-month", {2026, 1, 1}, {{2025, 12, 1}, {2025, 12, 31}}},
        {"last-month", {2100, 3, 1}, {{2100, 2, 1}, {2100, 2, 28}}},
        {"last-month", {2026, 5, 1}, {{2026, 4, 1}, {2026, 4, 30}}},
    };
    for (const auto& c : cases) {
        const auto range = periodRange(c.name, c.today);
        ASSERT_TRUE(range) << c.name;
        // The message prints both dates through ymd, so a failing case shows the range it got.
        EXPECT_EQ(*range, c.expected) << c.name << " seen from " << ymd(c.today) << ": " << ymd(range->first)
                                      << " to " << ymd(range->last);
    }
    // Names are matched exactly: case, an underscore for the hyphen, a trailing space, the empty
    // name and unknown names all give no range.
    for (const char* name : {"", "Yesterday", "last_month", "today", "this-month "})
        EXPECT_FALSE(periodRange(name, Date{2026, 3, 15})) << '"' << name << '"';
}

TEST(KeltaExportOptions, HelpAndVersionPrintOnStdoutAndExitZero) {
    TempDir dir;
    // Help wins even after another option, and the short form -h behaves like --help.
    for (const char* args : {"--help", "-h", "--from 2026-03-01 --help"}) {
        const ExportRun r = runExport(dir, args);
        EXPECT_EQ(r.exitCode, 0) << args;
        EXPECT_TRUE(r.out.starts_with("usage: kelta-export")) << args << ": " << r.out;
        // The help text must name the period option, one period value, the password variable and
        // the exit codes section.
        for (const char* word : {"--period", "this-month", "KELTA_PASSWORD", "Exit codes"})
            EXPECT_NE(r.out.find(word), std::string::npos) << args << ": no " << word;
        EXPECT_EQ(r.err, "") << args;
    }
    const ExportRun v = runExport(dir, "--version");
    EXPECT_EQ(v.exitCode, 0);
    // The whole of stdout is the program name, the build's version and one newline.
    EXPECT_EQ(v.out, std::string("kelta-export ") + KELTA_VERSION + "\n");
    EXPECT_EQ(v.err, "");
}

// Each misuse must exit 2 and print the program's message, then the usage text on the next line,
// on stderr only.
TEST(KeltaExportOptions, PeriodMisuseIsAUsageError) {
    TempDir dir;
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"--period last-month --from 2026-03-01", "--period cannot be combined with --from or --to"},
        {"--to 2026-03-31 --period=yesterday", "--period cannot be combined with --from or --to"},
        {"--period next-month", "--period: unknown period: next-month (yesterday, this-month or last-month)"},
        {"--period", "--period needs a value"},
    };
    for (const auto& c : cases) {
        const ExportRun r = runExport(dir, c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args;
        // The message and the usage text are checked as one prefix, so the usage must directly
        // follow the message line.
        EXPECT_TRUE(r.err.starts_with(std::string("kelta-export: ") + c.message + "\nusage: kelta-export"))
            << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// The hand-made March 2017 rows moved next to today's date, then exported by period name: each
// period finds exactly the rows moved into it and names the file after its own range.
TEST(KeltaExportOptions, PeriodsExportTheRowsOfTheirDates) {
    // The database is built fresh for this test, because moveDates changes its dates.
    TempDir dir;
    const std::string db = dir.file("small.fdb");
    kelta::test::createDatabase(db, {std::string(KELTA_SOURCE_DIR) + "/scripts/sql/lumo-schema.sql",
                                     kelta::test::fixturePath("lumo_small.sql")});
    // Sets every invoice and return date to the SQL expression `moved` of its INVOICEDATE.
    auto moveDates = [&](const std::string& moved) {
        const std::string script = dir.file("move.sql");
        // The script opens the file directly as SYSDBA, the user createDatabase made it with, so
        // isql-fb needs no -user flag below.
        std::string sql = "CONNECT '" + db + "' USER 'SYSDBA';\n";
        // Both the invoice and the return tables move together, so returns keep their place
        // relative to the invoices.
        for (const char* table : {"ARINV", "ARREFUND"})
            sql += std::string("UPDATE ") + table + " SET INVOICEDATE = " + moved + ";\n";
        kelta::test::writeFile(script, sql + "COMMIT;\nQUIT;\n");
        const std::string cmd = "isql-fb -q -b -i '" + script + "' >'" + dir.file("move.log") + "' 2>&1";
        // An ASSERT inside the lambda only leaves the lambda; the log is shown so a failing UPDATE
        // can be read.
        ASSERT_EQ(std::system(cmd.c_str()), 0) << readFile(dir.file("move.log"));
    };
    // INVNUMBER and INVDATE of every line of the sales detail file.
    auto lines = [](const std::string& path) {
        // A multiset, because one invoice has one entry per detail line: INV-006 with three lines
        // gives three equal entries.
        std::multiset<std::string> found;
        const std::string text = readFile(path);
        // Starts after the header's CR LF and steps from one CR LF to the next.
        for (std::size_t at = text.find("\r\n") + 2; at < text.size(); at = text.find("\r\n", at) + 2) {
            std::size_t field = at;
            // Skipping four '|' lands on INVNUMBER; the substring ends at the second '|' after it,
            // so a line gives e.g. "INV-006|2017/03/15".
            for (int i = 0; i < 4; ++i) field = text.find('|', field) + 1;
            found.insert(text.substr(field, text.find('|', text.find('|', field) + 1) - field));
        }
        return found;
    };
    kelta::test::writeFile(dir.file("none.ini"), "");
    // The empty settings file keeps values from any settings file out, and --server '' selects the
    // embedded engine on the file.
    const std::string common = "--settings '" + dir.file("none.ini") + "' --server '' --database '" + db +
                               "' --client-library libfbclient.so.2 --dir '" + dir.file("out") + "' ";

    // 15 March 2017 (INV-006, three lines) becomes yesterday.
    moveDates("DATEADD(DAY, CURRENT_DATE - 1 - DATE '2017-03-15', INVOICEDATE)");
    // Every row moved by the same day count, so only 15 March 2017 lands on yesterday; 14 March,
    // for example, becomes the day before yesterday.
    ExportRun r = runExport(dir, common + "--period yesterday");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Yesterday is worked out the program's way from the local clock, so the expected name and
    // dates match what it used.
    const Date yesterday = periodRange("yesterday", kelta::localNow().date)->first;
    std::string path = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(path, dir.file("out/LUMO-GORMELA-PENJUALAN-" + ymd(yesterday) + ".csv"));
    std::string day = ymd(yesterday);
    // INVDATE is written with slashes, so "2026-03-14" becomes "2026/03/14".
    std::replace(day.begin(), day.end(), '-', '/');
    EXPECT_EQ(lines(path),
              (std::multiset<std::string>{"INV-006|" + day, "INV-006|" + day, "INV-006|" + day}));

    // Back to 2017, then March 2017 becomes last month: its eleven lines, none of February or April.
    moveDates(
        "DATEADD(MONTH, EXTRACT(YEAR FROM CURRENT_DATE) * 12 + EXTRACT(MONTH FROM CURRENT_DATE) - 1 - (2017 "
        "* 12 + 3), "
        "DATEADD(DAY, DATE '2017-03-15' - (CURRENT_DATE - 1), INVOICEDATE))");
    // The inner DATEADD undoes the earlier day shift, and the outer one moves by whole months to
    // last month: seen from May 2026, 2026 * 12 + 5 - 1 - (2017 * 12 + 3) = 109 months, which
    // takes March 2017 to April 2026.
    const DateRange lastMonth = *periodRange("last-month", kelta::localNow().date);
    r = runExport(dir, common + "--period last-month");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    path = r.out.substr(0, r.out.find('\n'));
    EXPECT_TRUE(path.starts_with(
        dir.file("out/LUMO-GORMELA-PENJUALAN-" + ymd(lastMonth.first) + " to " + ymd(lastMonth.last) + "-")))
        << path;
    const auto found = lines(path);
    // The eleven lines of March 2017, with no line from the months around it.
    EXPECT_EQ(found.size(), 11u);
    for (const auto& line : found) {
        // The year and month of the range, "YYYY-MM", compared with the "YYYY/MM" start of each
        // INVDATE.
        const std::string prefix = ymd(lastMonth.first).substr(0, 7);
        EXPECT_EQ(line.substr(line.find('|') + 1, 7), prefix.substr(0, 4) + "/" + prefix.substr(5, 2))
            << line;
    }

    // This month holds what was 1 April 2017: INV-004 and INV-010, and the return RET-003.
    r = runExport(dir, common + "--period this-month --all-items");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> invoices;
    // Only the invoice numbers are kept, so repeated lines of one invoice count once.
    for (const auto& line : lines(r.out.substr(0, r.out.find('\n'))))
        invoices.insert(line.substr(0, line.find('|')));
    EXPECT_EQ(invoices, (std::set<std::string>{"INV-004", "INV-010", "RET-003"}));
}
