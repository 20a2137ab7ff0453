// The texts that dates, times, numbers and field values become in SQL, file names and export files.
//
// Each renderer takes the settings it uses as arguments; the overloads without them use the
// process-wide settings (processSettings()) and a fresh copy of the system-default settings
// (systemDefaultFormatSettings()), which is what the program wants. None keeps state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "datetime.h"
#include "format/format_settings.h"

namespace kelta::format {

// Renders a date and time with a pattern of the tokens described in format_settings.h.
std::string formatDateTime(std::string_view pattern, const DateTime& value, const FormatSettings& settings);

// The date in the short date format of the process-wide settings: "dd/mm/yyyy", 05/03/2017.
std::string ShortDateText(const Date& date, const FormatSettings& process);
std::string ShortDateText(const Date& date);

// The time in the long time format of the process-wide settings: 14:07:09, 14.07.09 or 2:07:09 PM
// depending on the regional settings. The fraction of a second is not shown.
std::string LongTimeText(const TimeOfDay& time, const FormatSettings& process);
std::string LongTimeText(const TimeOfDay& time);

// Reads a date text in the process-wide short date format (day and month of one or two digits,
// a four-digit year, in the order of the format, separated by the process-wide date separator,
// nothing else) and writes it as "yyyy/mm/dd" with the date separator of `system`: 05/03/2017
// gives 2017/03/05, 2017-03-05 or 2017.03.05. Raises kelta::Error("'<text>' is not a valid date")
// when the text cannot be read or names no calendar date (31/02/2017).
std::string ReformatDateYmd(std::string_view text, const FormatSettings& process,
                            const FormatSettings& system);
std::string ReformatDateYmd(std::string_view text);

// "yyyy-mm-dd" with literal hyphens, whatever the separators of `system`: 2017-03-05.
std::string DateToYmdDash(const Date& date, const FormatSettings& system);
std::string DateToYmdDash(const Date& date);

// "yyyy/mm/dd hh:nn:ss" with the date separator of `system` and ":" between the time's parts,
// the hour from 00 to 23: 2017/03/05 14:07:09.
std::string DateTimeToYmdHms(const DateTime& value, FormatSettings system);
std::string DateTimeToYmdHms(const DateTime& value);

// "hh:nn:ss" with ":", the hour from 00 to 23: 09:05:03.
std::string TimeToHms(const TimeOfDay& time, FormatSettings system);
std::string TimeToHms(const TimeOfDay& time);

// The text with NUL, tab, line feed, carriage return, double quote, single quote and backslash
// written as a backslash and 0, t, n, r, ", ' or \ respectively. Every other byte, those above 127
// included, is copied; a NUL does not end the text.
std::string EscapeValue(std::string_view text);
// EscapeValue of `text` appended to `out` (no intermediate string).
void appendEscapedValue(std::string& out, std::string_view text);

// ---- Numbers as the sales detail file writes them ----------------------------------------------
// Plain texts with "." as the decimal separator: a minus sign for negative values, no grouping,
// no decimal point for whole numbers, no trailing zeros in a fraction.

std::string IntegerText(std::int64_t value);
void appendIntegerText(std::string& out, std::int64_t value);

// The exact value unscaled * 10^scale: unscaled 12345000 with scale -4 gives 1234.5, 100000 with
// scale -4 gives 10, -5 with scale -4 gives -0.0005. A positive scale appends zeros.
std::string DecimalText(std::int64_t unscaled, int scale);

// The value rounded to 15 significant digits. Written plainly (126000, 1234.5, 0.0001) when its
// decimal exponent lies from -4 to 14; otherwise as digits with an exponent, "E" then the exponent
// without "+" or leading zeros (1E20, 1.5E-7). Zero, negative zero included, is "0"; not-a-number
// is "NAN" and the infinities are "INF" and "-INF". Independent of the C locale.
std::string FloatText(double value);
// FloatText of `value` appended to `out`; whole numbers take a fast path with the same result.
void appendFloatText(std::string& out, double value);

}  // namespace kelta::format
