// Named date ranges for scheduled runs, which cannot compute dates themselves: --period NAME.
#pragma once

#include <optional>
#include <string_view>

#include "datetime.h"

namespace kelta::cli {

struct DateRange {
    Date first;
    Date last;
    friend bool operator==(const DateRange&, const DateRange&) = default;
};

constexpr int daysInMonth(int year, int month) {
    int days = 31;
    while (days > 28 && !isValidDate(year, month, days)) --days;
    return days;
}

// The range a period name stands for, seen from the local date `today`: "yesterday" (one day),
// "this-month" and "last-month" (whole calendar months, first to last day). Any other name: nothing.
constexpr std::optional<DateRange> periodRange(std::string_view name, const Date& today) {
    if (name == "yesterday") {
        const Date day = dateFromDayNumber(dayNumberFromDate(today) - 1);
        return DateRange{day, day};
    }
    int year = today.year, month = today.month;
    if (name == "last-month") {
        if (--month == 0) month = 12, --year;
    } else if (name != "this-month") {
        return std::nullopt;
    }
    return DateRange{Date{year, month, 1}, Date{year, month, daysInMonth(year, month)}};
}

}  // namespace kelta::cli
