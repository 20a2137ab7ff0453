/*
 * Builds FormatSettings from the platform's locale data and keeps one process-wide copy.
 * fromLocale fills every field, putting "/", ":" or "." in place of a separator the locale leaves
 * empty, and picks a short date format from the locale's date order. processSettingsStore holds a
 * function-local static that is created on the first call. It starts as the regional settings
 * after processFormatSettings has fixed the date separator, the decimal separator and the short
 * date format. setProcessSettings overwrites that same object, so references already returned by
 * processSettings see the new values.
 */
#include "format/format_settings.h"

#include "platform/platform.h"

namespace kelta::format {

namespace {

// An empty locale value gives the fallback; any other value is kept as it is.
std::string orDefault(std::string value, const char* fallback) {
    return value.empty() ? fallback : value;
}

FormatSettings fromLocale(const platform::LocaleFormats& locale) {
    FormatSettings settings;
    settings.dateSeparator = orDefault(locale.dateSeparator, "/");
    settings.timeSeparator = orDefault(locale.timeSeparator, ":");
    settings.decimalSeparator = orDefault(locale.decimalSeparator, ".");
    // Only "mdy" and "ymd" are recognised; any other order, an empty one included, gives the
    // day-first format.
    if (locale.dateOrder == "mdy")
        settings.shortDateFormat = "mm/dd/yyyy";
    else if (locale.dateOrder == "ymd")
        settings.shortDateFormat = "yyyy/mm/dd";
    else
        settings.shortDateFormat = "dd/mm/yyyy";
    // The pattern always uses the ":" token, and the renderer replaces it with timeSeparator. A
    // region with a leading zero and a 12-hour clock gets "hh:nn:ss AMPM".
    settings.longTimeFormat = locale.hourLeadingZero ? "hh:nn:ss" : "h:nn:ss";
    if (locale.twelveHourClock) settings.longTimeFormat += " AMPM";
    settings.amDesignator = locale.amDesignator;
    settings.pmDesignator = locale.pmDesignator;
    return settings;
}

FormatSettings& processSettingsStore() {
    // Built once, on the first call from either processSettings or setProcessSettings; the
    // language makes that first initialisation thread-safe.
    static FormatSettings settings = processFormatSettings(regionalFormatSettings());
    return settings;
}

}  // namespace

FormatSettings processFormatSettings(const FormatSettings& regional) {
    // Starts from a copy of the regional settings, so the time separator, the long time format and
    // the designators pass through unchanged.
    FormatSettings settings = regional;
    settings.dateSeparator = "/";
    settings.decimalSeparator = ".";
    settings.shortDateFormat = "dd/mm/yyyy";
    return settings;
}

FormatSettings systemDefaultFormatSettings() {
    return fromLocale(platform::systemLocaleFormats());
}

FormatSettings regionalFormatSettings() {
    return fromLocale(platform::regionalLocaleFormats());
}

const FormatSettings& processSettings() {
    return processSettingsStore();
}

void setProcessSettings(const FormatSettings& settings) {
    processSettingsStore() = settings;
}

}  // namespace kelta::format
