/*
 * Checks the text renderers of the format layer: short date and long time text, year-first date
 * rewriting, value escaping, integer, scaled-decimal and float text, the settings read from the
 * machine's locale, the appending variants against the string-returning ones, and UTF-8 to
 * Windows-1252 conversion. The helpers build FormatSettings by hand. kProcess is derived once from
 * regional settings through processFormatSettings, which fixes the date and decimal parts and
 * keeps the regional clock. The locale tests change environment variables through ScopedEnv. They
 * compile their own locales with localedef into a temporary folder, point LOCPATH at it, and skip
 * when localedef leaves no usable output.
 */
#include "format/renderers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "format/format_settings.h"
#include "format/windows1252.h"
#include "platform/platform.h"
#include "query/filters.h"
#include "test_support.h"

using namespace kelta::format;
using kelta::Date;
using kelta::DateTime;
using kelta::TimeOfDay;

namespace {

// Builds settings with chosen date and time separators and a fixed month-first short date format;
// the other fields keep their FormatSettings defaults. Tests pass these as the system settings
// whose separator the year-first renderers take: with systemWith("-"), 05/03/2017 becomes
// 2017-03-05.
FormatSettings systemWith(const std::string& dateSeparator, const std::string& timeSeparator = ":") {
    FormatSettings s;
    s.dateSeparator = dateSeparator;
    s.timeSeparator = timeSeparator;
    s.shortDateFormat = "mm/dd/yyyy";
    return s;
}

// Regional settings as the platform layer builds them.
FormatSettings regional(const std::string& timeSeparator, const std::string& longTimeFormat,
                        const std::string& am = "AM", const std::string& pm = "PM") {
    // Starts from default FormatSettings and fills every field that processFormatSettings is
    // tested on. The year-first short date and comma decimal let the ProcessSettings test see both
    // replaced, by dd/mm/yyyy and a period.
    FormatSettings s;
    s.dateSeparator = ".";  // the process-wide settings must not take this one
    s.decimalSeparator = ",";
    s.shortDateFormat = "yyyy/mm/dd";
    s.timeSeparator = timeSeparator;
    s.longTimeFormat = longTimeFormat;
    s.amDesignator = am;
    s.pmDesignator = pm;
    return s;
}

// Settings used by most rendering tests, derived from 24-hour regional settings, so dates come out
// as dd/mm/yyyy with slashes and times as hh:nn:ss with colons. As a namespace-scope constant it
// is built before any test runs, from fixed values rather than from the machine's locale.
const FormatSettings kProcess = processFormatSettings(regional(":", "hh:nn:ss"));

// Sets or clears an environment variable for as long as it lives.
class ScopedEnv {
public:
    // Saves the current value, if any, so the destructor can put it back; a null value unsets the
    // variable instead of setting it. Only the name pointer is stored, so that string must outlive
    // the object; every caller here passes a literal.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable when it was absent at construction. Several
    // ScopedEnv objects on one name must be destroyed in reverse order of construction, as locals
    // are, for the earliest saved value to be the one left in place.
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Copying is disabled because two copies would each restore the variable when destroyed.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    // Empty when the variable was unset at construction, which differs from a variable set to an
    // empty string.
    std::optional<std::string> m_old;
};

}  // namespace

// The regional input has a period as time separator and its own designators. The date separator,
// decimal separator and short date format are replaced by fixed values, while every time field
// passes through unchanged.
TEST(ProcessSettings, FixDateAndDecimalButKeepRegionalTime) {
    FormatSettings p = processFormatSettings(regional(".", "h:nn:ss AMPM", "vm", "nm"));
    EXPECT_EQ(p.dateSeparator, "/");
    EXPECT_EQ(p.decimalSeparator, ".");
    EXPECT_EQ(p.shortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(p.timeSeparator, ".");
    EXPECT_EQ(p.longTimeFormat, "h:nn:ss AMPM");
    EXPECT_EQ(p.amDesignator, "vm");
    EXPECT_EQ(p.pmDesignator, "nm");
}

// Under kProcess the short date is always a two-digit day and month and a four-digit year,
// zero-padded even for year 1.
TEST(ShortDateText, IsDayMonthYearWithSlashes) {
    EXPECT_EQ(ShortDateText(Date{2017, 3, 5}, kProcess), "05/03/2017");
    EXPECT_EQ(ShortDateText(Date{2016, 12, 31}, kProcess), "31/12/2016");
    EXPECT_EQ(ShortDateText(Date{1, 1, 1}, kProcess), "01/01/0001");
}

// Each case runs regional settings through processFormatSettings, so the time separator, hour
// pattern and designators come from the region. In 12-hour patterns hour 0 shows as 12 AM and hour
// 12 as 12 PM. The last case shows that the fourth TimeOfDay field (9999) leaves the seconds
// unchanged.
TEST(LongTimeText, FollowsTheRegionalClock) {
    struct Case {
        const char* what;
        FormatSettings settings;
        TimeOfDay time;
        const char* expected;
    } cases[] = {
        {"24-hour, leading zero", regional(":", "hh:nn:ss"), {14, 7, 9, 0}, "14:07:09"},
        {"24-hour, morning", regional(":", "hh:nn:ss"), {9, 5, 3, 0}, "09:05:03"},
        {"24-hour, no leading zero", regional(":", "h:nn:ss"), {9, 5, 3, 0}, "9:05:03"},
        {"separator .", regional(".", "hh:nn:ss"), {14, 7, 9, 0}, "14.07.09"},
        {"12-hour afternoon", regional(":", "h:nn:ss AMPM"), {14, 7, 9, 0}, "2:07:09 PM"},
        {"12-hour morning, leading zero", regional(":", "hh:nn:ss AMPM"), {9, 5, 3, 0}, "09:05:03 AM"},
        {"12-hour midnight", regional(":", "h:nn:ss AMPM"), {0, 0, 0, 0}, "12:00:00 AM"},
        {"12-hour noon", regional(":", "h:nn:ss AMPM"), {12, 0, 0, 0}, "12:00:00 PM"},
        {"12-hour, own designators",
         regional(".", "h:nn:ss AMPM", "vm", "nm"),
         {23, 59, 59, 9999},
         "11.59.59 nm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LongTimeText(c.time, processFormatSettings(c.settings)), c.expected) << c.what;
    }
}

// The input is parsed in the process format, day/month/year, and rewritten year-first with the
// system settings' separator, padding day and month to two digits: "5/3/2017" with "/" gives
// "2017/03/05". A separator of several characters such as " - " is inserted whole.
TEST(ReformatDateYmd, WritesYearFirstWithTheSystemSeparator) {
    struct Case {
        const char* text;
        const char* separator;
        const char* expected;
    } cases[] = {
        {"05/03/2017", "/", "2017/03/05"},       {"05/03/2017", "-", "2017-03-05"},
        {"05/03/2017", ".", "2017.03.05"},       {"31/12/2016", "/", "2016/12/31"},
        {"29/02/2016", "/", "2016/02/29"},       {"29/02/2000", "/", "2000/02/29"},
        {"5/3/2017", "/", "2017/03/05"},         {"01/01/0001", "/", "0001/01/01"},
        {"31/12/9999", " - ", "9999 - 12 - 31"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReformatDateYmd(c.text, kProcess, systemWith(c.separator)), c.expected)
            << c.text << " with " << c.separator;
    }
}

// Each text must raise kelta::Error with exactly this message quoting the input. Dates are checked
// against the calendar: February 29 exists only in leap years, and 1900 is not one. Day, month and
// year must be non-zero, the year has exactly four digits and day and month at most two, and no
// blanks or signs may surround them.
TEST(ReformatDateYmd, RejectsWhatIsNoDateOfTheProcessFormat) {
    const char* texts[] = {
        "31/02/2017",  // no such day
        "29/02/2017",  // not a leap year
        "29/02/1900",  // century, not a leap year
        "00/03/2017",  "05/00/2017",  "05/13/2017", "05/03/0000",
        "2017/03/05",  // year first
        "05-03-2017",  // other separator
        "05/03/17",    // two-digit year
        "05/03/02017", "005/03/2017", "05//2017",   "05/03",      "05/03/2017/01",
        " 05/03/2017", "05/03/2017 ", "+5/03/2017", "",           "x",
    };
    for (const char* text : texts) {
        try {
            ReformatDateYmd(text, kProcess, systemWith("/"));
            ADD_FAILURE() << "accepted " << text;
        } catch (const kelta::Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid date");
        }
    }
}

// The dash form is fixed; even an empty system date separator leaves it unchanged.
TEST(DateToYmdDash, IsTheSameWhateverTheSystemSeparators) {
    for (const char* separator : {"/", "-", ".", ""}) {
        EXPECT_EQ(DateToYmdDash(Date{2017, 3, 5}, systemWith(separator, ".")), "2017-03-05") << separator;
    }
    EXPECT_EQ(DateToYmdDash(Date{2016, 12, 31}, systemWith("/")), "2016-12-31");
}

// Unlike DateToYmdDash, the date part takes the system date separator. The time part always uses
// colons and two-digit 24-hour fields, whatever the system time separator, and the fourth
// TimeOfDay field is not shown.
TEST(DateTimeToYmdHms, KeepsTheDateSeparatorAndForcesTheColon) {
    struct Case {
        FormatSettings system;
        DateTime value;
        const char* expected;
    } cases[] = {
        {systemWith("/"), {{2017, 3, 5}, {14, 7, 9, 0}}, "2017/03/05 14:07:09"},
        {systemWith("-"), {{2017, 3, 5}, {14, 7, 9, 0}}, "2017-03-05 14:07:09"},
        {systemWith(".", "."), {{2017, 3, 5}, {14, 7, 9, 0}}, "2017.03.05 14:07:09"},
        {systemWith("/"), {{2017, 3, 5}, {0, 0, 0, 0}}, "2017/03/05 00:00:00"},
        {systemWith("/"), {{2016, 12, 31}, {23, 59, 59, 9999}}, "2016/12/31 23:59:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(DateTimeToYmdHms(c.value, c.system), c.expected);

    // A system clock of 12 hours does not change the 24-hour rendering.
    FormatSettings twelve = systemWith("/", ".");
    twelve.longTimeFormat = "h:nn:ss AMPM";
    EXPECT_EQ(DateTimeToYmdHms({{2017, 3, 5}, {21, 0, 1, 0}}, twelve), "2017/03/05 21:00:01");
}

// The output always uses colons and two-digit fields, whichever separators the passed settings
// hold. A default TimeOfDay renders as midnight.
TEST(TimeToHms, IsTwoDigitsEachWithColon) {
    EXPECT_EQ(TimeToHms({9, 5, 3, 0}, systemWith("/", ".")), "09:05:03");
    EXPECT_EQ(TimeToHms({14, 7, 9, 5000}, systemWith("-", ":")), "14:07:09");
    EXPECT_EQ(TimeToHms(TimeOfDay{}, systemWith("/")), "00:00:00");  // a value with no time part
}

// Single letters give unpadded numbers and doubled letters pad to two digits. yyyy gives four
// digits, while yy and y both give the two-digit year. Tokens ignore letter case, quoted text is
// copied literally, and ampm becomes the AM designator. ddd reads as dd followed by d, giving
// "055" for day 5.
TEST(FormatDateTime, Tokens) {
    const DateTime value{{2017, 3, 5}, {9, 7, 2, 0}};
    FormatSettings s = systemWith("/", ":");
    EXPECT_EQ(formatDateTime("yy y-m-d h:n:s", value, s), "17 17-3-5 9:7:2");
    EXPECT_EQ(formatDateTime("YYYY/MM/DD HH:NN:SS", value, s), "2017/03/05 09:07:02");
    EXPECT_EQ(formatDateTime("\"d/m: \"dd", value, s), "d/m: 05");
    EXPECT_EQ(formatDateTime("ddd", value, s), "055");
    EXPECT_EQ(formatDateTime("T=hh ampm", value, s), "T=09 AM");
}

// Exactly seven characters get a backslash: single quote, double quote, backslash, carriage
// return, line feed, tab, and NUL, written as backslash-zero. Everything else passes through
// unchanged, including | % ; , and bytes above 0x7F, so the input need not be valid UTF-8. The s
// suffix keeps embedded NULs in the literals.
TEST(EscapeValue, WritesTheSevenCharactersWithABackslash) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"O'Neil \"big\" C:\\x", "O\\'Neil \\\"big\\\" C:\\\\x"},
        {"line one\r\nline two", "line one\\r\\nline two"},
        {"a\tb", "a\\tb"},
        {"before\0after"s, "before\\0after"},
        {"\0\0"s, "\\0\\0"},
        {"a|b%c;d,e", "a|b%c;d,e"},
        {"caf\xE9 \x80\xFF", "caf\xE9 \x80\xFF"},
        {"\\\\", "\\\\\\\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeValue(c.text), c.expected) << c.text;
}

// Both int64 limits are covered; the minimum matters because it has no positive int64 counterpart.
TEST(NumberText, Integers) {
    EXPECT_EQ(IntegerText(0), "0");
    EXPECT_EQ(IntegerText(-42), "-42");
    EXPECT_EQ(IntegerText(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
    EXPECT_EQ(IntegerText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

// DecimalText writes unscaled times ten to the power scale exactly. Trailing fractional zeros are
// dropped, along with a bare point, so 100000 at scale -4 gives 10. A positive scale appends
// zeros, so 7 at scale 2 gives 700. A magnitude below one gets a leading 0, so -5 at scale -4
// gives -0.0005. The int64 minimum checks the sign at three scales.
TEST(NumberText, ScaledDecimalsAreExact) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::int64_t unscaled;
        int scale;
        const char* expected;
    } cases[] = {
        {12345000, -4, "1234.5"},
        {100000, -4, "10"},
        {-5, -4, "-0.0005"},
        {0, -4, "0"},
        {-120, -2, "-1.2"},
        {5, 0, "5"},
        {7, 2, "700"},
        {123456789012345678, -18, "0.123456789012345678"},
        {kMin, -4, "-922337203685477.5808"},
        {kMin, 0, "-9223372036854775808"},
        {kMin, -19, "-0.9223372036854775808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecimalText(c.unscaled, c.scale), c.expected) << c.unscaled << "e" << c.scale;
    }
}

// The general form keeps at most 15 significant digits: 1.0/3 gives 0.333333333333333 and 0.1*3
// gives 0.3. Plain notation is used from 0.0001 up to below 1E15. Outside that range the exponent
// form appears, with a capital E, no plus sign and no leading zeros. Rounding can carry into the
// next power, as 999999999999999.9 becoming 1E15. Negative zero prints as 0, and the special
// values print as NAN, INF and -INF.
TEST(NumberText, FloatsInGeneralForm) {
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {126000, "126000"},
        {1234.5, "1234.5"},
        {1234.50, "1234.5"},
        {10.0, "10"},
        {-3.25, "-3.25"},
        {0.1 * 3, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1E-5"},
        {1e-7, "1E-7"},
        {-1.5e-7, "-1.5E-7"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.9, "1E15"},
        {1e15, "1E15"},
        {1e20, "1E20"},
        {1.25e300, "1.25E300"},
        {0.0, "0"},
        {-0.0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatText(c.value), c.expected) << c.expected;
}

// ---- The settings read from the machine -----------------------------------------------------------

TEST(SystemDefaultSettings, CLocaleGivesSlashAndColon) {
    // Under the C locale the system settings are month-first with slash, colon and period.
    // SqlDateText of the query layer reads the same locale and here gives the year-first dash
    // form.
    ScopedEnv all("LC_ALL", "C");
    FormatSettings s = systemDefaultFormatSettings();
    EXPECT_EQ(s.dateSeparator, "/");
    EXPECT_EQ(s.timeSeparator, ":");
    EXPECT_EQ(s.decimalSeparator, ".");
    EXPECT_EQ(s.shortDateFormat, "mm/dd/yyyy");
    EXPECT_EQ(s.longTimeFormat, "hh:nn:ss");
    EXPECT_EQ(kelta::query::SqlDateText(Date{2017, 3, 5}), "2017-03-05");
}

// A locale name that cannot be loaded is no error; the C values are used.
TEST(SystemDefaultSettings, LocaleThatIsNotInstalledCountsAsC) {
    ScopedEnv all("LC_ALL", "xx_NOWHERE.KELTA");
    FormatSettings s = systemDefaultFormatSettings();
    EXPECT_EQ(s.dateSeparator, "/");
    EXPECT_EQ(s.timeSeparator, ":");
}

namespace {

// Compiles a locale with the given LC_TIME and LC_NUMERIC values into `dir`/`name`, with a
// character map of its own, so that nothing but glibc's localedef is needed. False when
// localedef is not there or fails.
bool compileLocale(const kelta::test::TempDir& dir, const std::string& name, const std::string& time,
                   const std::string& decimalPoint) {
    // The character map covers only the 128 ASCII code points, each mapped to its own byte, which
    // is enough for the ASCII-only locale source written below.
    std::string charmap = "<code_set_name> KELTA-TEST\n<comment_char> %\n<escape_char> /\nCHARMAP\n";
    for (int c = 0; c < 128; ++c) {
        char line[32];
        // Produces lines such as <U0041> /x41, using the slash declared above as escape character.
        std::snprintf(line, sizeof line, "<U%04X> /x%02X\n", c, c);
        charmap += line;
    }
    charmap += "END CHARMAP\n";
    kelta::test::writeFile(dir.file("charmap"), charmap);
    // The source holds only LC_TIME and LC_NUMERIC. The caller's time text supplies d_fmt, t_fmt,
    // t_fmt_ampm and am_pm, inserted just before END LC_TIME, and the decimal point is written as
    // a quoted string.
    kelta::test::writeFile(
        dir.file(name + ".src"),
        "LC_TIME\n"
        "abday \"Sun\";\"Mon\";\"Tue\";\"Wed\";\"Thu\";\"Fri\";\"Sat\"\n"
        "day \"Sunday\";\"Monday\";\"Tuesday\";\"Wednesday\";\"Thursday\";\"Friday\";"
        "\"Saturday\"\n"
        "abmon \"Jan\";\"Feb\";\"Mar\";\"Apr\";\"May\";\"Jun\";\"Jul\";\"Aug\";\"Sep\";\"Oct\";"
        "\"Nov\";\"Dec\"\n"
        "mon \"January\";\"February\";\"March\";\"April\";\"May\";\"June\";\"July\";"
        "\"August\";\"September\";\"October\";\"November\";\"December\"\n"
        "d_t_fmt \"%a %d %b %Y %T\"\n" +
            time +
            "END LC_TIME\n"
            "LC_NUMERIC\n"
            "decimal_point \"" +
            decimalPoint +
            "\"\n"
            "thousands_sep \"\"\n"
            "grouping -1\n"
            "END LC_NUMERIC\n");
    std::filesystem::create_directories(dir.path() / "locales");
    // -c makes localedef write the locale even when it warns; all output is discarded, so only the
    // files it leaves behind show success.
    std::string command = "localedef -c -i '" + dir.file(name + ".src") + "' -f '" + dir.file("charmap") +
                          "' '" + (dir.path() / "locales" / name).string() + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    (void)status;  // warnings about the categories left out give a non-zero status
    // Success means both category files exist in the output folder, because the exit status is
    // ignored.
    return std::filesystem::exists(dir.path() / "locales" / name / "LC_TIME") &&
           std::filesystem::exists(dir.path() / "locales" / name / "LC_NUMERIC");
}

}  // namespace

// Each case's time text drives what systemDefaultFormatSettings derives. The separators come from
// d_fmt and t_fmt. The short date becomes day-first or year-first by the d_fmt order, always
// written with slashes. A t_fmt of %r switches to the 12-hour pattern of t_fmt_ampm and its
// designators. kelta_NOSEP shows that formats without separators fall back to slash and colon, and
// that %k gives h without a leading zero.
TEST(SystemDefaultSettings, FollowTheLocaleOfTheEnvironment) {
    kelta::test::TempDir dir;
    struct Case {
        const char* name;
        const char* time;
        const char* decimalPoint;
        FormatSettings expected;
        const char* sqlDate;   // SqlDateText of 5 March 2017
        const char* longTime;  // LongTimeText of 14:07:09 under these regional settings
    } cases[] = {
        {"kelta_DOTS",
         "d_fmt \"%Y.%m.%d\"\nt_fmt \"%r\"\nt_fmt_ampm \"%-I.%M.%S %p\"\nam_pm \"vm\";\"nm\"\n",
         ",",
         {".", ".", ",", "yyyy/mm/dd", "h:nn:ss AMPM", "vm", "nm"},
         "2017.03.05",
         "2.07.09 nm"},
        {"kelta_DASH",
         "d_fmt \"%d-%m-%Y\"\nt_fmt \"%T\"\nt_fmt_ampm \"%I:%M:%S %p\"\nam_pm \"\";\"\"\n",
         ".",
         {"-", ":", ".", "dd/mm/yyyy", "hh:nn:ss", "", ""},
         "2017-03-05",
         "14:07:09"},
        {"kelta_NOSEP",
         "d_fmt \"%d%m%Y\"\nt_fmt \"%k%M%S\"\nt_fmt_ampm \"%I:%M:%S %p\"\nam_pm \"AM\";\"PM\"\n",
         ".",
         {"/", ":", ".", "dd/mm/yyyy", "h:nn:ss", "AM", "PM"},
         "2017-03-05",
         "14:07:09"},
    };
    // Every locale is compiled before the environment changes; a single failure skips the whole
    // test.
    for (const auto& c : cases) {
        if (!compileLocale(dir, c.name, c.time, c.decimalPoint))
            GTEST_SKIP() << "localedef is not usable here";
    }
    // LOCPATH makes the C library look for the named locales in the test's folder, for every case
    // below.
    ScopedEnv path("LOCPATH", (dir.path() / "locales").c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set inside the loop, so each case's LC_ALL is restored before the next case sets its
        // own.
        ScopedEnv all("LC_ALL", c.name);
        FormatSettings s = systemDefaultFormatSettings();
        EXPECT_EQ(s.dateSeparator, c.expected.dateSeparator);
        EXPECT_EQ(s.timeSeparator, c.expected.timeSeparator);
        EXPECT_EQ(s.decimalSeparator, c.expected.decimalSeparator);
        EXPECT_EQ(s.shortDateFormat, c.expected.shortDateFormat);
        EXPECT_EQ(s.longTimeFormat, c.expected.longTimeFormat);
        EXPECT_EQ(s.amDesignator, c.expected.amDesignator);
        EXPECT_EQ(s.pmDesignator, c.expected.pmDesignator);
        EXPECT_EQ(kelta::query::SqlDateText(Date{2017, 3, 5}), c.sqlDate);
        // Regional settings are read afresh, so the long time follows this case's locale once
        // processFormatSettings has kept its clock fields.
        EXPECT_EQ(LongTimeText({14, 7, 9, 0}, processFormatSettings(regionalFormatSettings())), c.longTime);
    }
}

// A scheduler's environment names no locale: the machine's default locale files decide, so a job
// run from cron writes the same dates as the desktop does.
TEST(SystemDefaultSettings, WithoutLocaleInTheEnvironmentTheMachineDefaultCounts) {
    kelta::test::TempDir dir;
    // The same locale names with plain 24-hour time settings; only the date and decimal separators
    // are checked below.
    if (!compileLocale(dir, "kelta_DOTS", "d_fmt \"%Y.%m.%d\"\nt_fmt \"%T\"\nt_fmt_ampm \"\"\nam_pm \"\";\"\"\n", ",") ||
        !compileLocale(dir, "kelta_DASH", "d_fmt \"%d-%m-%Y\"\nt_fmt \"%T\"\nt_fmt_ampm \"\"\nam_pm \"\";\"\"\n", "."))
        GTEST_SKIP() << "localedef is not usable here";
    ScopedEnv path("LOCPATH", (dir.path() / "locales").c_str());
    // All four variables are removed, so no locale is named in the environment, as under a
    // scheduler; their destructors restore them.
    ScopedEnv all("LC_ALL", nullptr), time("LC_TIME", nullptr), numeric("LC_NUMERIC", nullptr), lang("LANG", nullptr);
    // The current list is saved, and Restore puts it back on any exit from the test, so later
    // tests see the real machine files.
    const std::vector<std::string> machineFiles = kelta::platform::machineLocaleFiles();
    struct Restore {
        std::vector<std::string> files;
        ~Restore() { kelta::platform::setMachineLocaleFiles(files); }
    } restore{machineFiles};
    EXPECT_EQ(machineFiles, (std::vector<std::string>{"/etc/default/locale", "/etc/locale.conf"}));

    const std::string debian = dir.file("default-locale"), systemd = dir.file("locale.conf");
    kelta::platform::setMachineLocaleFiles({debian, systemd});
    // The first file that names a locale decides, even when that locale is not installed, in which
    // case C applies. A file naming none, or an empty LANG, names nothing. Within a file LC_ALL
    // outweighs LANG, and LC_TIME overrides LANG for the date only. Quotes, export and comment
    // lines are accepted, and with both files missing the C values apply.
    struct Case {
        const char* debian;   // nullptr: no such file
        const char* systemd;
        const char* dateSeparator;
        const char* decimalSeparator;
    } cases[] = {
        {"#  File generated by update-locale\nLANG=kelta_DOTS\n", nullptr, ".", ","},
        {"LANG=\"kelta_DOTS\"\nexport LC_TIME='kelta_DASH'\n", nullptr, "-", ","},
        {"LC_ALL=kelta_DASH\nLANG=kelta_DOTS\n", "LANG=kelta_DOTS\n", "-", "."},
        {nullptr, "LANG=kelta_DOTS\n", ".", ","},
        {"# nothing named\n", "LANG=kelta_DASH\n", "-", "."},
        {"LANG=\n", nullptr, "/", "."},
        {"LANG=xx_NOWHERE.KELTA\n", "LANG=kelta_DOTS\n", "/", "."},  // named but not installed: "C"
        {nullptr, nullptr, "/", "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.debian ? c.debian : "-") + " | " + (c.systemd ? c.systemd : "-"));
        // Both files are removed each round, so a case's missing file is really absent; remove
        // does nothing when the file is not there.
        std::filesystem::remove(debian);
        std::filesystem::remove(systemd);
        if (c.debian) kelta::test::writeFile(debian, c.debian);
        if (c.systemd) kelta::test::writeFile(systemd, c.systemd);
        FormatSettings s = systemDefaultFormatSettings();
        EXPECT_EQ(s.dateSeparator, c.dateSeparator);
        EXPECT_EQ(s.decimalSeparator, c.decimalSeparator);
    }

    // The environment, where it names a locale, still decides.
    kelta::test::writeFile(debian, "LANG=kelta_DOTS\n");
    // With LANG set, the environment wins over the first file naming kelta_DOTS. This ScopedEnv is
    // destroyed before the one that unset LANG, which then restores the original.
    ScopedEnv named("LANG", "kelta_DASH");
    EXPECT_EQ(systemDefaultFormatSettings().dateSeparator, "-");
    EXPECT_EQ(kelta::query::SqlDateText(Date{2017, 3, 5}), "2017-03-05");
}

// The appending variants must write exactly what FloatText and EscapeValue return, after whatever
// the string already holds. The fixed list covers values near 1E15 and large integers. The random
// loop is reproducible through its fixed seed of 7.
TEST(NumberAppenders, GiveTheSameTextAsTheGeneralForm) {
    using kelta::format::appendEscapedValue;
    using kelta::format::appendFloatText;
    using kelta::format::EscapeValue;
    using kelta::format::FloatText;
    for (double v : {0.0, -0.0, 1.0, -1.0, 126000.0, 1234.5, 0.1 * 3, 999999999999999.0, 1e15, -1e15, 1e15 + 2,
                     123456789012345.6, -7.25, 1e-7, 1e20, 4503599627370497.0}) {
        std::string out = "x";
        appendFloatText(out, v);
        EXPECT_EQ(out, "x" + FloatText(v)) << v;
    }
    // Prices, taxes and their products in every magnitude, also the ones a 15-digit rounding carries.
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(-10.0, 10.0)(random);
        // The mantissa, scaled by a power of two from -30 to 60, spreads values over many
        // magnitudes.
        const double v = std::ldexp(mantissa, std::uniform_int_distribution<int>(-30, 60)(random));
        // Rounding to hundredths and multiplying by 1.1 gives values with long binary expansions,
        // like computed amounts.
        const double rounded = std::round(v * 100) / 100 * 1.1;  // quantity x price x tax shapes
        // i % 20 - 5 cycles the power of ten from -5 to 14, so the near-one mantissa, whose
        // 15-digit rounding carries, meets both sides of the plain and exponent boundaries.
        for (double x : {v, rounded, 0.9999999999999995 * std::pow(10.0, i % 20 - 5)}) {
            std::string out;
            appendFloatText(out, x);
            // ASSERT stops at the first mismatch instead of reporting up to 600000 of them.
            ASSERT_EQ(out, FloatText(x)) << x;
        }
    }
    // Explicit lengths keep the NUL characters inside the views; a plain literal would end at the
    // first one.
    for (std::string_view text : {std::string_view(""), std::string_view("plain"), std::string_view("a'b\"c\\d"),
                                  std::string_view("\r\n\t", 3), std::string_view("nul\0end", 7)}) {
        std::string out = "x";
        appendEscapedValue(out, text);
        EXPECT_EQ(out, "x" + EscapeValue(text));
    }
}

// What the operator types reaches the file and the SQL in Windows-1252; what the code page cannot
// hold is refused with the field's name, the character and its number.
TEST(Windows1252, OperatorTextIsConvertedOrRefused) {
    using kelta::format::operatorTextToWindows1252;
    using kelta::format::windows1252ToUtf8;
    struct Case {
        std::string_view utf8;
        std::string_view cp1252;
    } converted[] = {
        {"|", "|"},
        {"", ""},
        {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},               // été
        {"\xE2\x82\xAC \xC5\xA0 \xE2\x80\x94", "\x80 \x8A \x97"},  // euro sign, S caron, em dash
        {"\xC2\x81\xC2\x9D", "\x81\x9D"},                    // the bytes the code page leaves undefined
        {"\xC3\xBF", "\xFF"},
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
    };
    // Each pair is checked in both directions, so windows1252ToUtf8 must exactly invert the
    // conversion on these texts, including the undefined bytes and an embedded NUL.
    for (const auto& c : converted) {
        EXPECT_EQ(operatorTextToWindows1252(c.utf8, "--separator"), c.cp1252);
        EXPECT_EQ(windows1252ToUtf8(c.cp1252), c.utf8);
    }
    struct Refused {
        std::string_view utf8;
        const char* message;
    } refused[] = {
        {"\xCE\xA9", "--invoice: the character \"\xCE\xA9\" (U+03A9) has no place in Windows-1252"},
        {"ok\xF0\x9F\x98\x80", "--invoice: the character \"\xF0\x9F\x98\x80\" (U+1F600) has no place"},
        {"\xE9t\xE9", "--invoice: the text is not valid UTF-8"},  // Windows-1252 bytes typed as they are
        {"\xC0\xAF", "--invoice: the text is not valid UTF-8"},    // overlong "/"
        {"\xED\xA0\x80", "--invoice: the text is not valid UTF-8"},  // a surrogate
        {"\xE2\x82", "--invoice: the text is not valid UTF-8"},    // cut short
    };
    // Only the start of each message is compared. Invalid UTF-8 is reported for the text as a
    // whole, while an unmappable character is quoted along with its code point, and the field name
    // passed in leads every message.
    for (const auto& c : refused) {
        try {
            operatorTextToWindows1252(c.utf8, "--invoice");
            ADD_FAILURE() << "accepted: " << c.utf8;
        } catch (const kelta::Error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.message)) << e.what();
        }
    }
}
