// Formatting settings: the separators and patterns that the renderers of dates, times and numbers
// use. Two kinds exist: the process-wide settings, fixed once at start, and the system-default
// settings, read from the machine's locale anew for every rendering. The renderers take them as
// arguments; processSettings() holds the process-wide ones for callers that do not pass them.
//
// Patterns are made of these tokens (letters in either case):
//
//   yyyy   year, four digits          yy   year, last two digits (so is y)
//   mm     month, two digits (01-12)  m    month without leading zero
//   dd     day, two digits            d    day without leading zero
//   hh     hour, two digits           h    hour without leading zero
//   nn     minute, two digits         n    minute without leading zero
//   ss     second, two digits         s    second without leading zero
//   ampm   the am or pm designator; its presence anywhere in the pattern puts the hour on the
//          12-hour clock (1 to 12), otherwise the hour runs from 0 to 23
//   /      the date separator of the settings
//   :      the time separator of the settings
//   "..."  the text between the double quotes, as it stands
//
// Any other character stands for itself. A run of one letter is read as the longest tokens it
// starts with, one after the other ("mmm" is "mm" then "m").
#pragma once

#include <string>

namespace kelta::format {

struct FormatSettings {
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    std::string decimalSeparator = ".";
    std::string shortDateFormat = "dd/mm/yyyy";
    std::string longTimeFormat = "hh:nn:ss";
    std::string amDesignator = "AM";
    std::string pmDesignator = "PM";
};

// The process-wide settings built from the operator's regional ones: date separator "/", decimal
// separator ".", short date format "dd/mm/yyyy"; time separator, long time format and designators
// as the regional settings give them.
FormatSettings processFormatSettings(const FormatSettings& regional);

// The machine's system-default locale settings, read anew at every call. A date or time separator
// that the locale does not give is "/" or ":" here.
FormatSettings systemDefaultFormatSettings();

// The operator's regional settings, read anew at every call. The long time format is the hour
// ("hh" where the region writes a leading zero, else "h"), minutes and seconds joined by the time
// separator, followed by a blank and "ampm" where the region uses a 12-hour clock.
FormatSettings regionalFormatSettings();

// The process-wide settings. Until setProcessSettings() is called they are
// processFormatSettings(regionalFormatSettings()), taken at the first call.
const FormatSettings& processSettings();

// Fixes the process-wide settings. Meant to be called once at start, before any rendering and
// from the one thread that renders: the settings are not guarded against concurrent access.
void setProcessSettings(const FormatSettings& settings);

}  // namespace kelta::format
