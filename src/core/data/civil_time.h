// Proleptic Gregorian calendar arithmetic on seconds since 1970 UTC; every
// division rounds towards minus infinity, so times before 1970 work too.
#pragma once

#include <cstdint>

namespace kvale {

/// Calendar fields of a UTC instant.
struct CivilTime {
    std::int64_t year;
    int month;  // 1 … 12
    int day;    // 1 … 31
    int hour, minute, second;
    int weekday;  // 0 = Sunday … 6 = Saturday
};

/// floor(a / b) for b > 0.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

/// a − b × floorDiv(a, b) for b > 0: always in 0 … b − 1.
constexpr std::int64_t floorMod(std::int64_t a, std::int64_t b) {
    return a - b * floorDiv(a, b);
}

/// Days since 1970-01-01 of a calendar date (month 1 … 12).
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

/// Calendar fields of `seconds` since 1970 UTC.
CivilTime civilFromSeconds(std::int64_t seconds);

}  // namespace kvale
