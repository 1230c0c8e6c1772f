// The cell readers of the CSV import: numbers in the forms a file may switch on, epoch
// counts beyond the single-cell rule, compact dates, a date and a time of day in two
// cells. Internal to the import, but for parseNumberCell, the single-cell rule of
// numbers, which the import's users share; the single-cell rule of times is
// parseTimeCell (date_time.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/data/date_time.h"
#include "core/data/white_space.h"

namespace kvale {

/// A price or volume cell: decimal (with exponent) or 0x/0o/0b integer, white space
/// trimmed; nullopt for anything else, and for numbers too large for a double.
std::optional<double> parseNumberCell(std::string_view cell);

/// A header field trimmed, lower-cased (all letters) and stripped of every run of
/// white space, underscores and hyphens: " Time-Stamp " → "timestamp".
std::string normalizeHeader(std::string_view field);

}  // namespace kvale

namespace kvale::csv {

using Byte = unsigned char;

inline std::size_t spaceAt(std::string_view s, std::size_t i) {
    return whiteSpaceAt(s.data() + i, s.size() - i);
}

inline std::string_view trimSpace(std::string_view s) {
    return trimWhiteSpace(s);
}

// False for every byte that cannot begin or end a white-space character.
inline bool mayBeSpace(char c) {
    const Byte b = static_cast<Byte>(c);
    return b <= ' ' || b >= 0x80;
}

inline bool isBlank(std::string_view line) {
    return line.empty() || (spaceAt(line, 0) != 0 && trimSpace(line).empty());
}

inline bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<Byte>(c) < 0x80; });
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

inline int digitsValue(std::string_view s) {
    int v = 0;
    for (const char c : s) {
        v = v * 10 + (c - '0');
    }
    return v;
}

inline constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// ---- Numbers ----

/// How a file writes its numbers: as the single-cell rule reads them, with a decimal
/// comma (1.234,56), or grouped by commas inside quoted cells (3,943.76).
enum class NumberForm { Plain, DecimalComma, Grouped };

/// 1234,56, 1.234,56, 1.234 (a thousand), -0,5; no exponent, no radix forms.
std::optional<double> parseDecimalCommaCell(std::string_view cell);

/// 3,943.76, 12,345, -1,000.5 (groups of three after the first one to three digits), or
/// what parseNumberCell reads.
std::optional<double> parseGroupedCell(std::string_view cell);

std::optional<double> readNumber(std::string_view cell, NumberForm form);

/// A volume with a K, M or B suffix (4.29M), the number read in the file's form and
/// scaled by a decimal exponent, so the value is the nearest double to what is written.
std::optional<double> readSuffixedVolume(std::string_view cell, NumberForm form);

// ---- Times ----

/// Epoch counts too long for the single-cell rule: 16 digits are microseconds, 19 are
/// nanoseconds.
std::optional<std::int64_t> readLongEpoch(std::string_view cell);

/// An epoch count written with a fraction, as a float column prints it.
std::optional<std::int64_t> readFractionEpoch(std::string_view cell);

/// yyyymmdd (UTC midnight), or yyyymmdd, a space or T and hhmmss, hhmm or hh:mm[:ss]
/// (a wall-clock time, read in `zone`).
std::optional<TimeRead> readCompact(std::string_view cell, const ZonelessZone& zone = {});

/// The bar times of a brokerage API: yyyymmdd, one or more spaces, hh:mm:ss, and
/// optionally spaces and a zone name (US/Eastern, Europe/London) that fixes the
/// instant; read in `zone` without one.
std::optional<TimeRead> readBrokerTime(std::string_view cell, const ZonelessZone& zone = {});

/// A time of day alone, as a separate column writes it: H:MM, HH:MM:SS(.fff) or hhmmss.
bool isTimeOfDay(std::string_view cell);

/// A date without a time of day, in any form a time column may hold.
bool isDateOnly(std::string_view cell);

/// How a file's time column is read, chosen once per file.
enum class TimeMode { Single, DayFirst, Compact, LongEpoch, Broker };

/// A time text in the file's form, zone-less times read in `zone`.
std::optional<TimeRead> readTimeText(std::string_view text, TimeMode mode,
                                     const ZonelessZone& zone = {});

/// Any reading this importer knows, for telling a data row from a header.
bool readsAsTime(std::string_view cell);

/// A date and a time of day from two cells, joined as one text.
std::optional<TimeRead> readDateAndTime(std::string_view date, std::string_view timeOfDay,
                                        TimeMode mode, const ZonelessZone& zone = {});

/// readDateAndTime for a column pair read top to bottom. Rows of one date share its
/// reading: the date is read once at midnight, and a plain time of day (H:MM, HH:MM:SS,
/// hhmmss) is added to it as the joined text would be read: to the UTC midnight of a
/// day-first date, or to the wall clock of any other, read in the zone. Anything else takes the
/// joined text.
class DateAndTimeReader {
public:
    explicit DateAndTimeReader(TimeMode mode, const ZonelessZone& zone = {})
        : mode_(mode), zone_(zone) {}

    std::optional<TimeRead> read(std::string_view date, std::string_view timeOfDay);

private:
    enum class Kind { None, Utc, Local };

    TimeMode mode_;
    ZonelessZone zone_;
    std::string lastDate_;
    Kind kind_ = Kind::None;
    std::int64_t base_ = 0;
};

}  // namespace kvale::csv
