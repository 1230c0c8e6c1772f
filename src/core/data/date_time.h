// Reading the time cells of a CSV file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QTimeZone>

#include "core/data/local_offset_cache.h"

namespace kvale {

/// A time cell in whole seconds since 1970 UTC: 10–13-digit epoch counts (13 digits are
/// milliseconds), then readDateTime, then the day-first numeric reading; nullopt otherwise.
std::optional<std::int64_t> parseTimeCell(std::string_view cell);

/// The general date-time reading, in milliseconds since 1970 UTC: ISO forms and loose
/// forms (numeric month-first or year-first dates, English month names, times of day,
/// AM/PM, zones). Texts without a zone are local time of the computer's time zone.
std::optional<std::int64_t> readDateTime(std::string_view text);

/// The UTC offset in seconds of the computer's time zone at the wall-clock time
/// `wallSeconds` (seconds since 1970 as if the wall clock were UTC). Cached, so that
/// millions of conversions stay cheap; safe to call from any thread.
std::int64_t computerUtcOffsetAtWallClock(std::int64_t wallSeconds);

/// The zone database's zone called `id`, under this name or the other one it is known
/// by (Asia/Kolkata and Asia/Calcutta, US/Eastern and America/New_York, EET and
/// Europe/Athens): Qt on Windows knows many zones by one of their names only. Invalid
/// when the database has neither.
QTimeZone zoneNamed(std::string_view id);

/// The zone in which times written without one are read: the computer's zone (the
/// default), a fixed offset, or a named zone with its daylight-saving rules. It keeps
/// the offsets it looked up, so every reader (and every thread) works on its own copy;
/// a copy takes the choice, not the looked-up offsets.
class ZonelessZone {
public:
    ZonelessZone() = default;
    static ZonelessZone fixedOffset(std::int64_t seconds);
    /// A zone of the zone database ("America/New_York", "EET"); nullopt when unknown.
    static std::optional<ZonelessZone> named(std::string_view id);
    ZonelessZone(const ZonelessZone& other);
    ZonelessZone& operator=(const ZonelessZone& other);
    ~ZonelessZone();

    /// The zone's UTC offset at the wall-clock time `wallSeconds`. A repeated wall time
    /// takes the earlier instant; a skipped one is moved forward by the gap.
    std::int64_t offsetAtWallClock(std::int64_t wallSeconds) const;

    bool isComputer() const { return !fixed_ && id_.empty(); }
    std::optional<std::int64_t> fixed() const { return fixed_; }
    /// The named zone's id, empty for the others.
    const std::string& id() const { return id_; }

private:
    std::string id_;
    std::optional<std::int64_t> fixed_;
    mutable std::unique_ptr<ZoneOffsetSource> source_;
    mutable LocalOffsetCache cache_;
};

/// A time read, and whether it was written without a zone (and so read in the zone of
/// zone-less times).
struct TimeRead {
    std::int64_t seconds = 0;
    bool zoneless = false;
    bool operator==(const TimeRead&) const = default;
};

/// parseTimeCell with zone-less times read in `zone`.
std::optional<TimeRead> parseTimeCell(std::string_view cell, const ZonelessZone& zone);

/// parseTimeCell for a column read top to bottom: the date of the usual
/// YYYY-MM-DD hh:mm[:ss][Z] layout is remembered, so rows of one day share its
/// calendar work. The same reading as parseTimeCell, with a memory.
class TimeColumnReader {
public:
    explicit TimeColumnReader(const ZonelessZone& zone = {}) : zone_(zone) {}

    std::optional<TimeRead> read(std::string_view cell);

    /// The last date of the usual layout read, and its day number.
    struct Date {
        char text[10] = {};
        std::int64_t days = 0;
        bool known = false;
    };

private:
    ZonelessZone zone_;
    Date date_;
};

/// A time cell of a file whose numeric dates are written day first: d.m.y, d/m/y or
/// d-m-y (a two-digit year is 20xx), alone (midnight) or with a time of day and an
/// optional zone, honoured; UTC without one. Cells of other shapes read as
/// parseTimeCell reads them.
std::optional<std::int64_t> readDayFirstCell(std::string_view cell);
std::optional<TimeRead> readDayFirstCell(std::string_view cell, const ZonelessZone& zone);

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
