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

/// While it lives, times written without a zone are read on this thread at a fixed
/// `offsetSeconds` east of UTC instead of in the computer's zone (nullopt keeps the
/// computer's zone). Scopes nest; the innermost wins.
class ZonelessTimesAt {
public:
    explicit ZonelessTimesAt(std::optional<std::int64_t> offsetSeconds);
    ~ZonelessTimesAt();
    ZonelessTimesAt(const ZonelessTimesAt&) = delete;
    ZonelessTimesAt& operator=(const ZonelessTimesAt&) = delete;

private:
    std::optional<std::int64_t> previous_;
};

/// Whether a time without a zone was read on this thread since the last call.
bool takeZonelessRead();

/// parseTimeCell for a column read top to bottom: the date of the usual
/// YYYY-MM-DD hh:mm[:ss][Z] layout is remembered, so rows of one day share its
/// calendar work. The same reading as parseTimeCell, with a memory.
class TimeColumnReader {
public:
    std::optional<std::int64_t> read(std::string_view cell);

    /// The last date of the usual layout read, and its day number.
    struct Date {
        char text[10] = {};
        std::int64_t days = 0;
        bool known = false;
    };

private:
    Date date_;
};

/// A time cell of a file whose numeric dates are written day first: d.m.y, d/m/y or
/// d-m-y (a two-digit year is 20xx), alone (midnight) or with a time of day and an
/// optional zone, honoured; UTC without one. Cells of other shapes read as
/// parseTimeCell reads them.
std::optional<std::int64_t> readDayFirstCell(std::string_view cell);

/// The three numbers of a date whose order is in doubt; `year` is the third, two-digit
/// years taken as 20xx.
struct DayMonthYear {
    int first = 0;
    int second = 0;
    int year = 0;
};

/// The numbers when `cell` starts with a numeric date of three numbers, the first two of
/// one or two digits, joined by the same ".", "/" or "-": the dates whose order is in
/// doubt. nullopt for any other text.
std::optional<DayMonthYear> looksDayMonthYear(std::string_view cell);

}  // namespace kvale
