// Calendar dates and times of day as the core passes them around.
#pragma once

#include <cstdint>

namespace kelta {

struct Date {
    int year = 1858;
    int month = 11;
    int day = 17;
    friend bool operator==(const Date&, const Date&) = default;
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fraction = 0;  // ten-thousandths of a second
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

struct DateTime {
    Date date;
    TimeOfDay time;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Days since 17 November 1858 (the day count Firebird stores for a DATE).
constexpr Date dateFromDayNumber(std::int64_t days) {
    // Civil-from-days on the proleptic Gregorian calendar, shifted from 1970-01-01 to 1858-11-17.
    std::int64_t z = days - 40587 + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

constexpr std::int64_t dayNumberFromDate(const Date& date) {
    std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yoe = y - era * 400;
    std::int64_t mp = date.month > 2 ? date.month - 3 : date.month + 9;
    std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + 40587;
}

// Ten-thousandths of a second since midnight (the unit Firebird stores for a TIME).
constexpr TimeOfDay timeFromFractions(std::uint32_t units) {
    return TimeOfDay{static_cast<int>(units / 36000000u), static_cast<int>(units / 600000u % 60u),
                     static_cast<int>(units / 10000u % 60u), static_cast<int>(units % 10000u)};
}

constexpr bool isValidDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

}  // namespace kelta
