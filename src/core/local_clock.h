// The machine's local date and time, read from the clock now.
#pragma once

#include <ctime>

#include "datetime.h"
#include "platform/platform.h"

namespace kelta {

inline DateTime localNow() {
    std::tm tm{};
    platform::localTime(std::time(nullptr), tm);
    return DateTime{Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, TimeOfDay{tm.tm_hour, tm.tm_min, tm.tm_sec, 0}};
}

}  // namespace kelta
