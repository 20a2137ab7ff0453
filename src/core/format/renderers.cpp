/*
 * Turns dates, times, numbers and field values into text, and reads short-date text back.
 * formatDateTime does the core work. It walks a pattern from left to right, copies quoted text,
 * expands letter tokens into numbers padded to the token's width, replaces "/" and ":" with the
 * separators of the given settings, and copies every other character. The named renderers fix a
 * pattern and a kind of settings. Their one-argument overloads fetch processSettings() or a fresh
 * systemDefaultFormatSettings(). ReformatDateYmd parses the input first with parseShortDate, which
 * takes the order of the fields from the short date format.
 */
#include "format/renderers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "ascii.h"
#include "error.h"

namespace kelta::format {

namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    // The comparison ignores case, so "AmPm" in a pattern counts as the am/pm token.
    return matchesNoCaseAt(text, 0, prefix);
}

// Appends a non-negative number with at least `digits` digits.
void appendNumber(std::string& out, int value, int digits) {
    // Sixteen characters hold any int magnitude. Padding never truncates: 123 with 2 digits stays
    // "123", and 7 becomes "07".
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -value : value);
    auto length = static_cast<int>(end - buffer);
    if (value < 0) out += '-';
    if (length < digits) out.append(static_cast<std::size_t>(digits - length), '0');
    out.append(buffer, end);
}

// Whether the pattern holds the am/pm token outside quoted text.
bool usesTwelveHourClock(std::string_view pattern) {
    // A double quote flips the quoted state, so "ampm" inside quotes leaves the 24-hour clock in
    // place. An unclosed quote hides the rest of the pattern.
    bool quoted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '"')
            quoted = !quoted;
        else if (!quoted && startsWithIgnoreCase(pattern.substr(i), "ampm"))
            return true;
    }
    return false;
}

// The length of the run of one letter (in either case) that starts at `i`.
std::size_t runLength(std::string_view pattern, std::size_t i) {
    std::size_t end = i;
    while (end < pattern.size() && lowerAscii(pattern[end]) == lowerAscii(pattern[i])) ++end;
    return end - i;
}

// The order in which day, month and year stand in a short date format, e.g. "dmy".
std::string fieldOrder(std::string_view pattern) {
    std::string order;
    bool quoted = false;
    // Only the first occurrence of each letter counts: "yyyy/mm/dd" gives "ymd".
    for (char c : pattern) {
        if (c == '"') quoted = !quoted;
        char lower = lowerAscii(c);
        if (!quoted && (lower == 'd' || lower == 'm' || lower == 'y') &&
            order.find(lower) == std::string::npos)
            order += lower;
    }
    // A format that lacks a field, such as "mm/yyyy" (which gives "my"), falls back to day, month,
    // year.
    return order.size() == 3 ? order : "dmy";
}

std::optional<int> digitsValue(std::string_view text, std::size_t minDigits, std::size_t maxDigits) {
    // The upper bound of at most 4 digits keeps the value far from int overflow. Empty text fails
    // whenever minDigits is at least 1.
    if (text.size() < minDigits || text.size() > maxDigits) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Reads a date in the short date format of `settings`; nothing when the text is not one.
std::optional<Date> parseShortDate(std::string_view text, const FormatSettings& settings) {
    const std::string& separator = settings.dateSeparator;
    // An empty separator would be found at every position, so it is rejected up front.
    if (separator.empty()) return std::nullopt;
    std::string_view parts[3];
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // The third part takes the rest of the text, so "05/03/2017/1" leaves "2017/1" as the
        // year, and digitsValue rejects it.
        std::size_t end = i < 2 ? text.find(separator, start) : text.size();
        if (end == std::string_view::npos) return std::nullopt;
        parts[i] = text.substr(start, end - start);
        start = end + separator.size();
    }
    Date date;
    std::string order = fieldOrder(settings.shortDateFormat);
    for (std::size_t i = 0; i < 3; ++i) {
        // The year must have exactly four digits, so "5/3/17" is rejected. The day and the month
        // take one or two digits.
        std::optional<int> value =
            order[i] == 'y' ? digitsValue(parts[i], 4, 4) : digitsValue(parts[i], 1, 2);
        if (!value) return std::nullopt;
        if (order[i] == 'd')
            date.day = *value;
        else if (order[i] == 'm')
            date.month = *value;
        else
            date.year = *value;
    }
    // The fields can be well-formed and still name no date, as in 31/02/2017; this check turns
    // that case into nothing.
    if (!isValidDate(date.year, date.month, date.day)) return std::nullopt;
    return date;
}

}  // namespace

std::string formatDateTime(std::string_view pattern, const DateTime& value, const FormatSettings& settings) {
    const bool twelveHour = usesTwelveHourClock(pattern);
    int hour = value.time.hour;
    // The hour is mapped onto the 12-hour clock, 0 to 12 and 13 to 1, while the designator below
    // still tests the original hour: 0 gives AM and 12 gives PM.
    if (twelveHour) {
        hour %= 12;
        if (hour == 0) hour = 12;
    }
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '"') {
            std::size_t close = pattern.find('"', i + 1);
            // An unclosed quote copies the rest of the pattern. i then goes past the end, which
            // ends the loop.
            if (close == std::string_view::npos) close = pattern.size();
            out.append(pattern.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        // This is checked before the letter cases, so the "a" of the token is not copied and its
        // "m" is never read as a month.
        if (startsWithIgnoreCase(pattern.substr(i), "ampm")) {
            out += value.time.hour < 12 ? settings.amDesignator : settings.pmDesignator;
            i += 4;
            continue;
        }
        std::size_t run = runLength(pattern, i);
        // A token takes at most two letters of a run: "mmm" with month 3 renders "mm" then "m",
        // giving "033".
        std::size_t used = run >= 2 ? 2 : 1;
        int number = 0;
        // Only "/" and ":" come from the settings. A pattern like "yyyy-mm-dd" therefore keeps
        // literal hyphens.
        switch (lowerAscii(c)) {
            case '/':
                out += settings.dateSeparator;
                i += 1;
                continue;
            case ':':
                out += settings.timeSeparator;
                i += 1;
                continue;
            case 'y':
                // A run of four or more takes exactly four letters, so "yyyyy" gives the full year
                // followed by a two-digit year.
                if (run >= 4) {
                    appendNumber(out, value.date.year, 4);
                    i += 4;
                } else {
                    // One to three letters give the last two digits, always padded: 2005 gives
                    // "05". A single "y" still prints two digits.
                    appendNumber(out, value.date.year % 100, 2);
                    i += used;
                }
                continue;
            case 'm':
                number = value.date.month;
                break;
            case 'd':
                number = value.date.day;
                break;
            case 'h':
                number = hour;
                break;
            case 'n':
                number = value.time.minute;
                break;
            case 's':
                number = value.time.second;
                break;
            default:
                out += c;
                i += 1;
                continue;
        }
        // With one letter there is no padding: minute 7 gives "7" under "n" and "07" under "nn".
        appendNumber(out, number, static_cast<int>(used));
        i += used;
    }
    return out;
}

std::string ShortDateText(const Date& date, const FormatSettings& process) {
    return formatDateTime(process.shortDateFormat, DateTime{date, {}}, process);
}

std::string ShortDateText(const Date& date) {
    return ShortDateText(date, processSettings());
}

std::string LongTimeText(const TimeOfDay& time, const FormatSettings& process) {
    return formatDateTime(process.longTimeFormat, DateTime{Date{}, time}, process);
}

std::string LongTimeText(const TimeOfDay& time) {
    return LongTimeText(time, processSettings());
}

std::string ReformatDateYmd(std::string_view text, const FormatSettings& process,
                            const FormatSettings& system) {
    // The text is parsed with the process settings and written with the system settings. A system
    // separator of "." turns "05/03/2017" into "2017.03.05".
    std::optional<Date> date = parseShortDate(text, process);
    if (!date) throw Error("'" + std::string(text) + "' is not a valid date");
    return formatDateTime("yyyy/mm/dd", DateTime{*date, {}}, system);
}

std::string ReformatDateYmd(std::string_view text) {
    return ReformatDateYmd(text, processSettings(), systemDefaultFormatSettings());
}

std::string DateToYmdDash(const Date& date, const FormatSettings& system) {
    return formatDateTime("yyyy-mm-dd", DateTime{date, {}}, system);
}

std::string DateToYmdDash(const Date& date) {
    return DateToYmdDash(date, systemDefaultFormatSettings());
}

std::string DateTimeToYmdHms(const DateTime& value, FormatSettings system) {
    // The settings are taken by value, so forcing ":" here leaves the caller's settings untouched;
    // the date separator still comes from the system settings.
    system.timeSeparator = ":";
    return formatDateTime("yyyy/mm/dd hh:nn:ss", value, system);
}

std::string DateTimeToYmdHms(const DateTime& value) {
    return DateTimeToYmdHms(value, systemDefaultFormatSettings());
}

std::string TimeToHms(const TimeOfDay& time, FormatSettings system) {
    // Forcing ":" here and the absence of "ampm" keep the output at "hh:nn:ss" on the 24-hour
    // clock, whatever the system locale holds.
    system.timeSeparator = ":";
    return formatDateTime("hh:nn:ss", DateTime{Date{}, time}, system);
}

std::string TimeToHms(const TimeOfDay& time) {
    return TimeToHms(time, systemDefaultFormatSettings());
}

namespace {

// The characters EscapeValue writes as a backslash and a second character; 0 for the others.
constexpr char escapeOf(char c) {
    // The returned character follows the backslash in the escaped text, and 0 marks a byte that is
    // copied unchanged.
    switch (c) {
        case '\0': return '0';
        case '\t': return 't';
        case '\n': return 'n';
        case '\r': return 'r';
        case '"': return '"';
        case '\'': return '\'';
        case '\\': return '\\';
        default: return 0;
    }
}

}  // namespace

// True for the bytes appendEscapedValue must write as two characters.
constexpr auto kNeedsEscape = [] {
    std::array<bool, 256> table{};
    // The table is filled at compile time from escapeOf, with one entry for each byte value, so
    // the loop below needs a single lookup per byte.
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = escapeOf(static_cast<char>(c)) != 0;
    return table;
}();

void appendEscapedValue(std::string& out, std::string_view text) {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t plain = 0;  // start of the run of characters copied as they are
    for (std::size_t i = 0; i < size; ++i) {
        // The cast to unsigned char keeps bytes above 127 from becoming negative indices where
        // char is signed.
        if (!kNeedsEscape[static_cast<unsigned char>(data[i])]) continue;
        // Runs of plain characters are appended in one call each: "a\tb" appends "a", then "\t" as
        // backslash and t, then "b".
        out.append(data + plain, i - plain);
        out += '\\';
        out += escapeOf(data[i]);
        plain = i + 1;
    }
    out.append(data + plain, size - plain);
}

std::string EscapeValue(std::string_view text) {
    std::string out;
    // One extra eighth is reserved for escapes; the string still grows as needed when there are
    // more.
    out.reserve(text.size() + text.size() / 8);
    appendEscapedValue(out, text);
    return out;
}

void appendIntegerText(std::string& out, std::int64_t value) {
    // Twenty-four characters hold any int64 with its sign.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendFloatText(std::string& out, double value) {
    // Whole numbers below 10^15 have at most 15 significant digits: their general form is the integer.
    if (value > -1e15 && value < 1e15 && value == std::trunc(value)) {
        // The cast is exact in this range, and -0.0 becomes 0, so the result is "0" just as
        // FloatText gives.
        appendIntegerText(out, static_cast<std::int64_t>(value));
        return;
    }
    // The shortest general form with 15 significant digits is FloatText's own text whenever it needs
    // no exponent (decimal exponent from -4 to 14); the other cases take the long way.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    if (result.ec == std::errc() && std::char_traits<char>::find(buffer, static_cast<std::size_t>(result.ptr - buffer),
                                                                 'e') == nullptr) {
        out.append(buffer, result.ptr);
        return;
    }
    // Exponent forms go through FloatText, which writes "E" and the exponent without "+" or
    // leading zeros.
    out += FloatText(value);
}

std::string IntegerText(std::int64_t value) {
    return std::to_string(value);
}

std::string DecimalText(std::int64_t unscaled, int scale) {
    // Zero returns "0" whatever the scale, so the trailing-zero stripping below always has a
    // nonzero digit to stop at.
    if (unscaled == 0) return "0";
    const bool negative = unscaled < 0;
    // The magnitude as unsigned, so that the smallest int64 needs no special case.
    std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(unscaled)
                                       : static_cast<std::uint64_t>(unscaled);
    std::string digits = std::to_string(magnitude);
    if (scale > 0) {
        // A positive scale appends zeros: 12 with scale 3 gives "12000".
        digits.append(static_cast<std::size_t>(scale), '0');
    } else if (scale < 0) {
        // Negating through int64 keeps the smallest int from overflowing.
        auto places = static_cast<std::size_t>(-static_cast<std::int64_t>(scale));
        // Leading zeros leave at least one digit before the point: 7 with scale -2 becomes "007",
        // then "0.07".
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, 1, '.');
        while (digits.back() == '0') digits.pop_back();
        // After the zeros are stripped a bare point may remain, as in "10." from 100000 with scale
        // -4, and it is removed as well.
        if (digits.back() == '.') digits.pop_back();
    }
    return negative ? "-" + digits : digits;
}

std::string FloatText(double value) {
    // The special values are caught before to_chars. The test value == 0 also catches negative
    // zero.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";

    // 15 significant digits, rounded: "-d.dddddddddddddde+XX".
    char buffer[40];
    // Scientific notation with 14 fractional digits gives 15 significant digits, rounded. Forty
    // characters hold the sign, the mantissa and the exponent.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const bool negative = text.front() == '-';
    if (negative) text.remove_prefix(1);
    std::size_t e = text.find('e');
    std::string digits;
    // For 1234.5 the text "1.23450000000000e+03" yields the digits "123450000000000" and the
    // exponent 3; trailing zeros later cut this to "12345".
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    std::string_view exponentText = text.substr(e + 1);
    // std::from_chars does not accept a leading "+", so the sign is removed first.
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    // A decimal exponent from -4 to 14 is written plainly; anything else takes the E form, as in
    // 1.5e-7 giving "1.5E-7".
    if (exponent < -4 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        // 0.0001 has exponent -4, which gives "0." followed by three zeros and then "1".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else {
        // whole is the count of digits before the point. 126000 has digits "126" and exponent 5,
        // which pads to "126000"; for 1234.5 it splits after four digits.
        auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
        } else {
            out += digits.substr(0, whole) + "." + digits.substr(whole);
        }
    }
    return out;
}

}  // namespace kelta::format
