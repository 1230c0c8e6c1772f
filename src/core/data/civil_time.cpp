/*
 * Converts between calendar dates and days since 1970-01-01, and splits a second count into a
 * date, a time of day and a weekday. Both directions shift the year to start on 1 March, and
 * floorDiv keeps times before 1970 on the right day.
 */
#include "core/data/civil_time.h"

namespace kvale {

namespace {

constexpr std::int64_t secondsPerDay = 86400;

}  // namespace

// Days are counted in 400-year eras of 146097 days that start on 1 March, so the
// leap day falls at the end of the shifted year and needs no special case.
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = floorDiv(y, 400);
    const std::int64_t yearOfEra = y - era * 400;                           // 0 … 399
    const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;    // March = 0
    // Gives the days before each shifted month: April (1) gives 155 / 5 = 31 and February (11)
    // gives 337.
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;  // 0 … 365
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // The subtraction makes 1970-01-01 day 0: y 1969, era 4, yearOfEra 369, dayOfYear 306, and 4 ×
    // 146097 + 135080 is 719468.
    return era * 146097 + dayOfEra - 719468;
}

CivilTime civilFromSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, secondsPerDay);
    // secondOfDay is always 0 … 86399: −1 s gives day −1 and 86399, so 23:59:59.
    const std::int64_t secondOfDay = seconds - days * secondsPerDay;

    const std::int64_t z = days + 719468;
    const std::int64_t era = floorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;  // 0 … 146096
    // Leap days come off before dividing by 365; the last term keeps day 146096 in year 399 rather
    // than 400.
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0 … 399
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March = 0
    const int day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    // Shifted months 10 and 11 are January and February, which belong to the next year.
    const int month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);

    CivilTime out{};
    out.year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    out.month = month;
    out.day = day;
    out.hour = static_cast<int>(secondOfDay / 3600);
    out.minute = static_cast<int>(secondOfDay / 60 % 60);
    out.second = static_cast<int>(secondOfDay % 60);
    out.weekday = static_cast<int>(floorMod(days + 4, 7));  // 1970-01-01 was a Thursday
    return out;
}

}  // namespace kvale
