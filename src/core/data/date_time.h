// Reading the time cells of a CSV file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kvale {

/// A time cell in whole seconds since 1970 UTC: 10–13-digit epoch counts (13 digits are
/// milliseconds), then readDateTime, then the day-first numeric reading; nullopt otherwise.
std::optional<std::int64_t> parseTimeCell(std::string_view cell);

/// The general date-time reading, in milliseconds since 1970 UTC: ISO forms and loose
/// forms (numeric month-first or year-first dates, English month names, times of day,
/// AM/PM, zones). Texts without a zone are local time of the computer's time zone.
std::optional<std::int64_t> readDateTime(std::string_view text);

/// The UTC offset in seconds of the computer's time zone at the local wall-clock time
/// `localSeconds` (seconds since 1970 as if the wall clock were UTC). Cached, so that
/// millions of conversions stay cheap; safe to call from any thread.
std::int64_t localUtcOffsetAt(std::int64_t localSeconds);

/// parseTimeCell for a column read top to bottom: the date of the usual
/// YYYY-MM-DD hh:mm[:ss][Z] layout is remembered, so rows of one day share its
/// calendar work. Same answers as parseTimeCell for every text.
class TimeColumnReader {
public:
    std::optional<std::int64_t> read(std::string_view cell);

private:
    char date_[10] = {};
    std::int64_t days_ = 0;
    bool haveDate_ = false;
};

/// A time cell of a file whose numeric dates are written day first: d.m.y, d/m/y or
/// d-m-y (a two-digit year is 20xx), alone (midnight) or with a time of day and an
/// optional zone, honoured; UTC without one. Cells of other shapes read as
/// parseTimeCell reads them.
std::optional<std::int64_t> readDayFirstCell(std::string_view cell);

/// True when `cell` starts with a numeric date of three numbers, the first two of one or
/// two digits, joined by the same ".", "/" or "-": the dates whose order is in doubt.
/// `year` is the third number, two-digit years taken as 20xx.
bool looksDayMonthYear(std::string_view cell, int& first, int& second, int& year);

}  // namespace kvale
