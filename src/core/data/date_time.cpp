// Time cells of a CSV file.
//
//   local time          ZoneOffsetSource, LocalOffsetCache, the zone of zone-less times
//   ISO forms           readIso
//   loose forms         readLoose (numeric dates, month names, times, AM/PM, zones)
//   cells               the fixed-layout fast path, the day-first reading, parseTimeCell
//
// Everything here works on bytes: no allocation, no locale, no exceptions, so that a
// million cells parse in a few tens of milliseconds.
#include "core/data/date_time.h"

#include <QDateTime>
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/base/per_thread.h"
#include "core/data/civil_time.h"
#include "core/data/local_offset_cache.h"
#include "core/data/white_space.h"

namespace kvale {

namespace {

constexpr std::int64_t minTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t maxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t secondsPerDay = 86400;
// Far beyond any calendar year we read, yet far from overflow in offset arithmetic.
constexpr std::int64_t localLimit = std::int64_t{1} << 52;
// No zone on record is more than a day away from UTC; a source claiming more is clamped.
constexpr std::int64_t maxOffset = 2 * secondsPerDay;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > maxTime - b) {
        return maxTime;
    }
    if (b < 0 && a < minTime - b) {
        return minTime;
    }
    return a + b;
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr char toLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// ---------------------------------------------------------------- local time

// The computer's zone, opened once per thread on the first cache miss. Parses run on a
// fresh worker thread, so a zone change between imports is picked up.
class SystemZoneSource final : public OffsetSource {
public:
    OffsetSpan spanAt(std::int64_t utcSeconds) const override {
        return perThread<ComputerZone>().zone.spanAt(utcSeconds);
    }

private:
    struct ComputerZone {
        ZoneOffsetSource zone{QTimeZone::systemTimeZone()};
    };
};

const SystemZoneSource systemZone;

// ---------------------------------------------------------------- shared fields

struct DateTimeFields {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millis = 0;
    bool local = true;        // no zone written: the computer's local time
    std::int64_t offset = 0;  // seconds east of UTC when a zone was written
};

// The zone of the texts written without one, and whether any was read.
struct Wall {
    const ZonelessZone& zone;
    bool zoneless = false;

    std::int64_t offsetAt(std::int64_t wallSeconds) {
        zoneless = true;
        return zone.offsetAtWallClock(wallSeconds);
    }
};

bool validDate(int month, int day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Hour 24 is the midnight that ends the day, so it takes no minutes, seconds or fraction.
bool validTime(int hour, int minute, int second, int millis) {
    if (minute > 59 || second > 59) {
        return false;
    }
    return hour < 24 || (hour == 24 && minute == 0 && second == 0 && millis == 0);
}

// Days past the month's end count on into the next month: daysFromCivil is linear in
// the day, so 30 February lands on 1 or 2 March.
std::int64_t wallSeconds(const DateTimeFields& f) {
    return daysFromCivil(f.year, f.month, f.day) * secondsPerDay + f.hour * 3600 + f.minute * 60 +
           f.second;
}

std::int64_t toMillis(const DateTimeFields& f, Wall& zone) {
    const std::int64_t wall = wallSeconds(f);
    const std::int64_t utc = wall - (f.local ? zone.offsetAt(wall) : f.offset);
    return utc * 1000 + f.millis;
}

// ---------------------------------------------------------------- scanning

struct Scanner {
    const char* p;
    const char* end;

    bool atEnd() const { return p == end; }
    char peek() const { return p == end ? '\0' : *p; }
    bool take(char c) {
        if (p != end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    int spaces() {
        int n = 0;
        while (p != end && (*p == ' ' || *p == '\t')) {
            ++p;
            ++n;
        }
        return n;
    }
    // A run of digits; `digits` is its length and `value` is meaningful up to 9 digits.
    bool number(std::int64_t& value, int& digits) {
        value = 0;
        digits = 0;
        while (p != end && isDigit(*p)) {
            if (digits < 9) {
                value = value * 10 + (*p - '0');
            }
            ++digits;
            ++p;
        }
        return digits > 0;
    }
    std::string_view word() {
        const char* start = p;
        while (p != end && isAlpha(*p)) {
            ++p;
        }
        return {start, static_cast<std::size_t>(p - start)};
    }
};

bool wordIs(std::string_view word, std::string_view lowerName) {
    if (word.size() != lowerName.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (toLower(word[i]) != lowerName[i]) {
            return false;
        }
    }
    return true;
}

// Full English name or its first three letters.
bool nameMatches(std::string_view word, std::string_view lowerName) {
    return wordIs(word, lowerName) || (word.size() == 3 && wordIs(word, lowerName.substr(0, 3)));
}

int monthFromName(std::string_view word) {
    static constexpr std::string_view monthNames[] = {
        "january", "february", "march",     "april",   "may",      "june",
        "july",    "august",   "september", "october", "november", "december"};
    for (int i = 0; i < 12; ++i) {
        if (nameMatches(word, monthNames[i])) {
            return i + 1;
        }
    }
    return 0;
}

bool isWeekdayName(std::string_view word) {
    static constexpr std::string_view dayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                                    "thursday", "friday", "saturday"};
    return std::any_of(std::begin(dayNames), std::end(dayNames),
                       [word](std::string_view d) { return nameMatches(word, d); });
}

// Fraction digits after the decimal point: at least one; the first three give milliseconds.
bool fraction(Scanner& sc, int& millis) {
    millis = 0;
    int digits = 0;
    while (!sc.atEnd() && isDigit(sc.peek())) {
        if (digits < 3) {
            millis = millis * 10 + (sc.peek() - '0');
        }
        ++digits;
        ++sc.p;
    }
    for (int i = digits; i < 3; ++i) {
        millis *= 10;
    }
    return digits > 0;
}

// ---------------------------------------------------------------- ISO forms

enum class Match { NotThisForm, Rejected, Accepted };

bool fixedDigits(Scanner& sc, int count, int& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (sc.atEnd() || !isDigit(sc.peek())) {
            return false;
        }
        value = value * 10 + (*sc.p++ - '0');
    }
    return true;
}

// YYYY[-MM[-DD]][Thh:mm[:ss[.f…]][Z|±hh:mm]]. A text of this shape with a field out
// of range is rejected outright; a text of another shape may still be a loose form.
Match readIso(std::string_view text, std::int64_t& millis, Wall& zone) {
    Scanner sc{text.data(), text.data() + text.size()};
    DateTimeFields f;
    int year = 0;
    if (!fixedDigits(sc, 4, year)) {
        return Match::NotThisForm;
    }
    f.year = year;
    if (sc.take('-')) {
        if (!fixedDigits(sc, 2, f.month)) {
            return Match::NotThisForm;
        }
        if (sc.take('-') && !fixedDigits(sc, 2, f.day)) {
            return Match::NotThisForm;
        }
    }
    if (sc.atEnd()) {
        if (!validDate(f.month, f.day)) {
            return Match::Rejected;
        }
        f.local = false;  // a date alone is UTC midnight
        millis = toMillis(f, zone);
        return Match::Accepted;
    }
    if (!sc.take('T') && !sc.take('t')) {
        return Match::NotThisForm;
    }
    if (!fixedDigits(sc, 2, f.hour) || !sc.take(':') || !fixedDigits(sc, 2, f.minute)) {
        return Match::NotThisForm;
    }
    if (sc.take(':')) {
        if (!fixedDigits(sc, 2, f.second)) {
            return Match::NotThisForm;
        }
        if (sc.take('.') && !fraction(sc, f.millis)) {
            return Match::NotThisForm;
        }
    }
    if (sc.take('Z') || sc.take('z')) {
        f.local = false;
    } else if (sc.peek() == '+' || sc.peek() == '-') {
        const int sign = *sc.p++ == '-' ? -1 : 1;
        int hours = 0;
        int minutes = 0;
        if (!fixedDigits(sc, 2, hours) || !sc.take(':') || !fixedDigits(sc, 2, minutes)) {
            return Match::NotThisForm;
        }
        if (hours > 23 || minutes > 59) {
            return Match::Rejected;
        }
        f.local = false;
        f.offset = sign * (hours * 3600 + minutes * 60);
    }
    if (!sc.atEnd()) {
        return Match::NotThisForm;
    }
    if (!validDate(f.month, f.day) || !validTime(f.hour, f.minute, f.second, f.millis)) {
        return Match::Rejected;
    }
    millis = toMillis(f, zone);
    return Match::Accepted;
}

// ---------------------------------------------------------------- loose forms

struct Number {
    std::int64_t value = 0;
    int digits = 0;
};

bool readNumber(Scanner& sc, Number& n) {
    return sc.number(n.value, n.digits);
}

// Two-digit years: 0–49 are 2000–2049, 50–99 are 1950–1999. Only two or four digits
// make a year; anything else is not a date a reader would write.
bool yearFrom(const Number& n, std::int64_t& year) {
    if (n.digits == 4) {
        year = n.value;
        return true;
    }
    if (n.digits == 2) {
        year = n.value < 50 ? 2000 + n.value : 1900 + n.value;
        return true;
    }
    return false;
}

bool dayFrom(const Number& n, int& day) {
    if (n.digits > 2 || n.value < 1 || n.value > 31) {
        return false;
    }
    day = static_cast<int>(n.value);
    return true;
}

// Between the parts of a month-name date: spaces with at most one comma or hyphen.
bool nameSeparator(Scanner& sc) {
    int consumed = sc.spaces();
    if (sc.take(',') || sc.take('-')) {
        ++consumed;
    }
    consumed += sc.spaces();
    return consumed > 0;
}

// The day and the year of a month-name date, in either order; a four-digit first
// number is the year.
bool dayAndYear(const Number& a, const Number& b, DateTimeFields& f) {
    if (a.digits == 4) {
        return yearFrom(a, f.year) && dayFrom(b, f.day);
    }
    return dayFrom(a, f.day) && yearFrom(b, f.year);
}

// Numeric separators: one of - / . or a run of spaces, the same between both pairs.
char numericSeparator(Scanner& sc) {
    if (sc.spaces() > 0) {
        return ' ';
    }
    const char c = sc.peek();
    if (c == '-' || c == '/' || c == '.') {
        ++sc.p;
        return c;
    }
    return '\0';
}

// Numeric offset after a sign: h, hh, hhmm or hh:mm.
bool numericOffset(Scanner& sc, std::int64_t& offset) {
    const char signChar = sc.peek();
    if (signChar != '+' && signChar != '-') {
        return false;
    }
    ++sc.p;
    Number n;
    if (!readNumber(sc, n)) {
        return false;
    }
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    if (n.digits == 4) {
        hours = n.value / 100;
        minutes = n.value % 100;
    } else if (n.digits <= 2) {
        hours = n.value;
        if (sc.take(':')) {
            Number m;
            if (!readNumber(sc, m) || m.digits != 2 || n.digits != 2) {
                return false;
            }
            minutes = m.value;
        }
    } else {
        return false;
    }
    if (hours > 23 || minutes > 59) {
        return false;
    }
    offset = (signChar == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return true;
}

// Z, UTC, GMT (each optionally followed by an offset) or a bare numeric offset.
bool zone(Scanner& sc, DateTimeFields& f) {
    if (sc.peek() == '+' || sc.peek() == '-') {
        f.local = false;
        return numericOffset(sc, f.offset);
    }
    const std::string_view w = sc.word();
    if (wordIs(w, "z")) {
        f.local = false;
        return true;
    }
    if (wordIs(w, "utc") || wordIs(w, "gmt")) {
        f.local = false;
        if (sc.peek() == '+' || sc.peek() == '-') {
            return numericOffset(sc, f.offset);
        }
        return true;
    }
    return false;
}

// What may end a date-time: nothing, or a zone and trailing spaces.
bool zoneTail(Scanner& sc, DateTimeFields& f) {
    if (sc.atEnd()) {
        return true;
    }
    if (!zone(sc, f)) {
        return false;
    }
    sc.spaces();
    return sc.atEnd();
}

// H:M[:S[.f…]] with one or two digits per part, then an optional AM or PM.
bool timeOfDay(Scanner& sc, DateTimeFields& f) {
    Number h;
    Number m;
    Number s;
    if (!readNumber(sc, h) || h.digits > 2 || !sc.take(':') || !readNumber(sc, m) || m.digits > 2) {
        return false;
    }
    if (sc.take(':')) {
        if (!readNumber(sc, s) || s.digits > 2) {
            return false;
        }
        if (sc.take('.') && !fraction(sc, f.millis)) {
            return false;
        }
    }
    f.hour = static_cast<int>(h.value);
    f.minute = static_cast<int>(m.value);
    f.second = static_cast<int>(s.value);

    const char* beforeMarker = sc.p;
    sc.spaces();
    const std::string_view marker = sc.word();
    const bool am = wordIs(marker, "am");
    const bool pm = wordIs(marker, "pm");
    if (am || pm) {
        if (f.hour > 12) {
            return false;
        }
        f.hour = (f.hour % 12) + (pm ? 12 : 0);  // 12 AM is midnight, 12 PM noon
    } else {
        sc.p = beforeMarker;
    }
    return validTime(f.hour, f.minute, f.second, f.millis);
}

// Numeric dates (month-first unless the first number cannot be a month or day) and
// dates with English month names, then an optional time of day and zone.
std::optional<std::int64_t> readLoose(std::string_view text, Wall& zone) {
    Scanner sc{text.data(), text.data() + text.size()};
    DateTimeFields f;
    bool isoLikeDate = false;  // YYYY-M-D, which may take a T before the time

    if (isAlpha(sc.peek())) {
        std::string_view w = sc.word();
        if (isWeekdayName(w)) {
            const int gap = sc.spaces() + (sc.take(',') ? 1 : 0) + sc.spaces();
            if (gap == 0) {
                return std::nullopt;
            }
            if (!isAlpha(sc.peek()) && !isDigit(sc.peek())) {
                return std::nullopt;
            }
            w = isAlpha(sc.peek()) ? sc.word() : std::string_view{};
        }
        if (w.empty()) {
            // weekday then day-first: Tue, 05 Mar 2024
            Number a;
            Number b;
            if (!readNumber(sc, a) || !nameSeparator(sc)) {
                return std::nullopt;
            }
            f.month = monthFromName(sc.word());
            if (f.month == 0 || !nameSeparator(sc) || !readNumber(sc, b) || !dayAndYear(a, b, f)) {
                return std::nullopt;
            }
        } else {
            Number a;
            Number b;
            f.month = monthFromName(w);
            if (f.month == 0 || !nameSeparator(sc) || !readNumber(sc, a) || !nameSeparator(sc) ||
                !readNumber(sc, b) || !dayAndYear(a, b, f)) {
                return std::nullopt;
            }
        }
    } else {
        Number first;
        if (!readNumber(sc, first)) {
            return std::nullopt;
        }
        const char* afterFirst = sc.p;
        // A comma after the first number can only lead to a month name: 13,May, 1990.
        Scanner probe = sc;
        probe.spaces();
        const bool commaThenName = probe.take(',') && (probe.spaces(), isAlpha(probe.peek()));
        const char sep = commaThenName ? ',' : numericSeparator(sc);
        if (sep == '\0') {
            return std::nullopt;
        }
        if (isAlpha(sc.peek()) || commaThenName) {
            if (sep == '/' || sep == '.') {
                return std::nullopt;
            }
            sc.p = afterFirst;
            Number b;
            if (!nameSeparator(sc)) {
                return std::nullopt;
            }
            f.month = monthFromName(sc.word());
            if (f.month == 0 || !nameSeparator(sc) || !readNumber(sc, b) ||
                !dayAndYear(first, b, f)) {
                return std::nullopt;
            }
        } else {
            Number second;
            Number third;
            if (!readNumber(sc, second) || numericSeparator(sc) != sep || !readNumber(sc, third) ||
                second.digits > 2) {
                return std::nullopt;
            }
            const bool monthFirst = first.digits <= 2 && first.value >= 1 && first.value <= 31;
            if (monthFirst) {
                f.month = static_cast<int>(first.value);
                if (!dayFrom(second, f.day) || !yearFrom(third, f.year)) {
                    return std::nullopt;
                }
            } else {
                f.month = static_cast<int>(second.value);
                if (!yearFrom(first, f.year) || !dayFrom(third, f.day)) {
                    return std::nullopt;
                }
                isoLikeDate = sep == '-' && first.digits == 4;
            }
        }
    }
    if (!validDate(f.month, f.day)) {
        return std::nullopt;
    }

    if (!sc.atEnd()) {
        const bool t = isoLikeDate && (sc.take('T') || sc.take('t'));
        int gap = t ? 1 : sc.spaces();
        if (!t && sc.take(',')) {
            gap += 1 + sc.spaces();
        }
        if (gap == 0) {
            return std::nullopt;
        }
        if (isDigit(sc.peek())) {
            if (!timeOfDay(sc, f)) {
                return std::nullopt;
            }
            sc.spaces();
        } else if (t) {
            return std::nullopt;
        }
        if (!zoneTail(sc, f)) {
            return std::nullopt;
        }
    }
    return toMillis(f, zone);
}

std::optional<std::int64_t> readTrimmed(std::string_view text, Wall& zone) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t millis = 0;
    switch (readIso(text, millis, zone)) {
        case Match::Accepted:
            return millis;
        case Match::Rejected:
            return std::nullopt;
        case Match::NotThisForm:
            break;
    }
    return readLoose(text, zone);
}

// ---------------------------------------------------------------- cells

// Two ASCII digits at p, or -1.
inline int twoDigits(const char* p) {
    const unsigned a = static_cast<unsigned char>(p[0]) - unsigned{'0'};
    const unsigned b = static_cast<unsigned char>(p[1]) - unsigned{'0'};
    return (a > 9 || b > 9) ? -1 : static_cast<int>(a * 10 + b);
}

// The layouts nearly every export uses — YYYY-MM-DD, YYYY-MM-DD[ T]hh:mm[:ss][Z] — read
// without the general machinery. Anything unusual, even hour 24, goes the long way, so
// both roads give the same answers.
// `date`, when given, remembers the last date read, so the rows of one day share its
// calendar work.
[[gnu::always_inline]] inline bool fastLayout(std::string_view s, std::int64_t& seconds,
                                              TimeColumnReader::Date* date, Wall& zone) {
    const std::size_t n = s.size();
    if (n != 10 && n != 16 && n != 19 && n != 20) {
        return false;
    }
    const char* p = s.data();
    if (p[4] != '-' || p[7] != '-') {
        return false;
    }
    std::int64_t days = 0;
    if (date != nullptr && date->known && std::memcmp(p, date->text, 10) == 0) {
        days = date->days;
    } else {
        const int y1 = twoDigits(p);
        const int y2 = twoDigits(p + 2);
        const int month = twoDigits(p + 5);
        const int day = twoDigits(p + 8);
        if (y1 < 0 || y2 < 0 || month < 1 || month > 12 || day < 1 || day > 31) {
            return false;
        }
        days = daysFromCivil(y1 * 100 + y2, month, day);
        if (date != nullptr) {
            std::memcpy(date->text, p, 10);
            date->days = days;
            date->known = true;
        }
    }
    if (n == 10) {
        seconds = days * secondsPerDay;  // an ISO date alone is UTC
        return true;
    }
    const char sep = p[10];
    if ((sep != ' ' && sep != 'T' && sep != 't') || p[13] != ':') {
        return false;
    }
    const int hour = twoDigits(p + 11);
    const int minute = twoDigits(p + 14);
    int second = 0;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        return false;
    }
    bool utc = false;
    if (n >= 19) {
        second = twoDigits(p + 17);
        if (p[16] != ':' || second < 0 || second > 59) {
            return false;
        }
        if (n == 20) {
            if (p[19] != 'Z' && p[19] != 'z') {
                return false;
            }
            utc = true;
        }
    }
    const std::int64_t wall = days * secondsPerDay + hour * 3600 + minute * 60 + second;
    seconds = utc ? wall : wall - zone.offsetAt(wall);
    return true;
}

// dd.mm.yyyy hh:mm:ss written day first, matched as a backtracking regular-expression
// engine would match  ^(\d\d?)[./-](\d\d?)[./-](\d{2,4})[ T]?(\d\d?):?(\d\d?)?:?(\d\d?)?
// — greedy, except that the year gives its last digits to the hour when it must.
// The fields are then read as a UTC ISO date-time, which wants a four-digit year.
std::optional<std::int64_t> readDayFirst(std::string_view s) {
    const std::size_t n = s.size();
    std::size_t pos = 0;
    auto digitRun = [&](std::size_t from) {
        std::size_t i = from;
        while (i < n && isDigit(s[i])) {
            ++i;
        }
        return i - from;
    };
    auto isSep = [](char c) { return c == '.' || c == '/' || c == '-'; };
    auto value = [&](std::size_t from, std::size_t len) {
        int v = 0;
        for (std::size_t i = 0; i < len; ++i) {
            v = v * 10 + (s[from + i] - '0');
        }
        return v;
    };

    // Day and month: a one-digit match cannot help when two digits are followed by a
    // digit, so the greedy length is the only candidate.
    int dayMonth[2] = {0, 0};
    for (int& field : dayMonth) {
        const std::size_t len = digitRun(pos);
        if (len == 0 || len > 2 || pos + len >= n || !isSep(s[pos + len])) {
            return std::nullopt;
        }
        field = value(pos, len);
        pos += len + 1;
    }

    const std::size_t yearRun = digitRun(pos);
    std::size_t yearLen = 0;
    std::size_t hourPos = 0;
    for (std::size_t len = std::min<std::size_t>(yearRun, 4); len >= 2; --len) {
        const std::size_t q = pos + len;
        if (q + 1 < n && (s[q] == ' ' || s[q] == 'T') && isDigit(s[q + 1])) {
            hourPos = q + 1;
        } else if (q < n && isDigit(s[q])) {
            hourPos = q;
        } else {
            continue;
        }
        yearLen = len;
        break;
    }
    if (yearLen == 0) {
        return std::nullopt;
    }
    int year = value(pos, yearLen);
    if (yearLen == 3) {
        return std::nullopt;  // the ISO reading wants four digits
    }
    if (yearLen == 2) {
        year += 2000;
    }

    pos = hourPos;
    std::size_t len = std::min<std::size_t>(digitRun(pos), 2);
    const int hour = value(pos, len);
    pos += len;
    int minSec[2] = {0, 0};
    for (int& field : minSec) {
        if (pos < n && s[pos] == ':') {
            ++pos;
        }
        len = std::min<std::size_t>(digitRun(pos), 2);
        field = value(pos, len);
        pos += len;
    }

    const int day = dayMonth[0];
    const int month = dayMonth[1];
    if (!validDate(month, day) || !validTime(hour, minSec[0], minSec[1], 0)) {
        return std::nullopt;
    }
    return daysFromCivil(year, month, day) * secondsPerDay + hour * 3600 + minSec[0] * 60 +
           minSec[1];
}

// "a sep b sep c" at the start of `sc`: a and b of one or two digits, the same separator
// ('.', '/' or '-') twice, c of any length.
bool numericTriple(Scanner& sc, Number& a, Number& b, Number& c) {
    if (!readNumber(sc, a) || a.digits > 2) {
        return false;
    }
    const char sep = sc.peek();
    if (sep != '.' && sep != '/' && sep != '-') {
        return false;
    }
    ++sc.p;
    return readNumber(sc, b) && b.digits <= 2 && sc.take(sep) && readNumber(sc, c);
}

// d.m.y, d/m/y or d-m-y at the start of `sc` (the same separator twice; a two-digit
// year is 20xx as in the day-first reading, three digits are no year).
bool dayFirstDate(Scanner& sc, DateTimeFields& f) {
    Number day;
    Number month;
    Number year;
    if (!numericTriple(sc, day, month, year)) {
        return false;
    }
    if (year.digits == 2) {
        f.year = 2000 + year.value;
    } else if (year.digits == 4) {
        f.year = year.value;
    } else {
        return false;
    }
    f.day = static_cast<int>(day.value);
    f.month = static_cast<int>(month.value);
    return validDate(f.month, f.day);
}

// A whole day-first date-time: the date, then optionally a time of day and a zone.
std::optional<std::int64_t> readDayFirstStrict(std::string_view s, Wall& zone) {
    Scanner sc{s.data(), s.data() + s.size()};
    DateTimeFields f;
    if (!dayFirstDate(sc, f)) {
        return std::nullopt;
    }
    f.local = false;  // written without a zone, a day-first date is UTC
    if (!sc.atEnd()) {
        const bool t = sc.take('T');
        if (!t && sc.spaces() == 0) {
            return std::nullopt;
        }
        if (!isDigit(sc.peek()) || !timeOfDay(sc, f)) {
            return std::nullopt;
        }
        sc.spaces();
        if (!zoneTail(sc, f)) {
            return std::nullopt;
        }
    }
    return floorDiv(toMillis(f, zone), 1000);
}

}  // namespace

ZoneOffsetSource::ZoneOffsetSource(const QTimeZone& zone)
    : zone_(zone), transitions_(zone_.isValid() && zone_.hasTransitions()) {}

OffsetSpan ZoneOffsetSource::spanAt(std::int64_t utcSeconds) const {
    const std::int64_t t = std::clamp(utcSeconds, -localLimit, localLimit);
    const QDateTime at = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
    if (!zone_.isValid()) {
        // No zone database: ask the C library for this one instant and cache nothing.
        return {t, t + 1, QDateTime::fromSecsSinceEpoch(t, Qt::LocalTime).offsetFromUtc()};
    }
    const std::int64_t offset = zone_.offsetFromUtc(at);
    if (!transitions_) {
        if (zone_.hasDaylightTime()) {
            return {t, t + 1, offset};  // rules we cannot walk: trust each instant alone
        }
        return {minTime, maxTime, offset};
    }
    std::int64_t start = minTime;
    std::int64_t end = maxTime;
    const QTimeZone::OffsetData prev = zone_.previousTransition(at.addMSecs(1));
    if (prev.atUtc.isValid()) {
        start = std::min<std::int64_t>(prev.atUtc.toSecsSinceEpoch(), t);
    }
    const QTimeZone::OffsetData next = zone_.nextTransition(at);
    if (next.atUtc.isValid()) {
        end = std::max<std::int64_t>(next.atUtc.toSecsSinceEpoch(), t + 1);
    }
    return {start, end, offset};
}

// The local range of a span runs from its first to its last unambiguous wall-clock
// time under our rule: at each transition the boundary sits at utc + the larger of the
// two offsets. Repeated times thus stay with the earlier span (the earlier instant),
// and skipped times too (read with the offset before the skip, i.e. moved forward).
std::int64_t LocalOffsetCache::refill(std::int64_t localSeconds, const OffsetSource& source) {
    const std::int64_t local = std::clamp(localSeconds, -localLimit, localLimit);
    auto clampOffset = [](std::int64_t o) { return std::clamp(o, -maxOffset, maxOffset); };
    const std::int64_t guess = localEnd_ > localStart_ ? offset_ : 0;
    OffsetSpan span = source.spanAt(local - guess);
    for (int step = 0; step < 8; ++step) {
        const std::int64_t offset = clampOffset(span.offset);
        std::int64_t lo = minTime;
        std::int64_t hi = maxTime;
        if (span.utcStart > -localLimit) {
            const std::int64_t before = clampOffset(source.spanAt(span.utcStart - 1).offset);
            lo = saturatingAdd(span.utcStart, std::max(before, offset));
        }
        if (span.utcEnd < localLimit) {
            const std::int64_t after = clampOffset(source.spanAt(span.utcEnd).offset);
            hi = saturatingAdd(span.utcEnd, std::max(offset, after));
        }
        if (local < lo) {
            span = source.spanAt(span.utcStart - 1);
        } else if (local >= hi) {
            span = source.spanAt(span.utcEnd);
        } else {
            localStart_ = lo;
            localEnd_ = hi;
            offset_ = offset;
            return offset;
        }
    }
    // Only a zone whose spans are shorter than its offset changes gets here.
    return clampOffset(span.offset);
}

namespace {

// One per thread, shared by every reading of the computer's zone on it. A plain
// thread_local only while it has nothing to destroy (see perThread).
static_assert(std::is_trivially_destructible_v<LocalOffsetCache>);
thread_local LocalOffsetCache computerOffsets;

}  // namespace

std::int64_t computerUtcOffsetAtWallClock(std::int64_t wallSeconds) {
    return computerOffsets.offsetAt(wallSeconds, systemZone);
}

ZonelessZone ZonelessZone::fixedOffset(std::int64_t seconds) {
    ZonelessZone zone;
    zone.fixed_ = std::clamp(seconds, -maxOffset, maxOffset);
    return zone;
}

QTimeZone zoneNamed(std::string_view id) {
    // Zones known by two names, each as {current name, the other}: renamed zones, and
    // the old names and zone abbreviations that files still write, which the database
    // keeps as links. Qt on Windows knows only one of each pair.
    static constexpr std::pair<std::string_view, std::string_view> twoNames[] = {
        {"Asia/Kolkata", "Asia/Calcutta"},
        {"Europe/Kyiv", "Europe/Kiev"},
        {"Asia/Kathmandu", "Asia/Katmandu"},
        {"Asia/Ho_Chi_Minh", "Asia/Saigon"},
        {"Asia/Yangon", "Asia/Rangoon"},
        {"Asia/Dhaka", "Asia/Dacca"},
        {"Asia/Thimphu", "Asia/Thimbu"},
        {"Asia/Ulaanbaatar", "Asia/Ulan_Bator"},
        {"Asia/Macau", "Asia/Macao"},
        {"America/Nuuk", "America/Godthab"},
        {"America/Atikokan", "America/Coral_Harbour"},
        {"America/Argentina/Buenos_Aires", "America/Buenos_Aires"},
        {"America/Indiana/Indianapolis", "America/Indianapolis"},
        {"America/Kentucky/Louisville", "America/Louisville"},
        {"Atlantic/Faroe", "Atlantic/Faeroe"},
        {"Africa/Asmara", "Africa/Asmera"},
        {"Pacific/Chuuk", "Pacific/Truk"},
        {"Pacific/Pohnpei", "Pacific/Ponape"},
        {"Pacific/Kanton", "Pacific/Enderbury"},
        {"America/New_York", "US/Eastern"},
        {"America/Chicago", "US/Central"},
        {"America/Denver", "US/Mountain"},
        {"America/Los_Angeles", "US/Pacific"},
        {"America/Phoenix", "US/Arizona"},
        {"America/Anchorage", "US/Alaska"},
        {"Pacific/Honolulu", "US/Hawaii"},
        {"America/Toronto", "Canada/Eastern"},
        {"America/Vancouver", "Canada/Pacific"},
        {"America/New_York", "EST5EDT"},
        {"America/Chicago", "CST6CDT"},
        {"America/Denver", "MST7MDT"},
        {"America/Los_Angeles", "PST8PDT"},
        {"Europe/Athens", "EET"},
        {"Europe/Brussels", "CET"},
        {"Europe/Brussels", "MET"},
        {"Europe/Lisbon", "WET"},
        {"America/Panama", "EST"},
        {"America/Phoenix", "MST"},
        {"Pacific/Honolulu", "HST"},
        {"Europe/London", "GB"},
        {"Asia/Tokyo", "Japan"},
        {"Asia/Singapore", "Singapore"},
        {"Asia/Hong_Kong", "Hongkong"},
        {"Asia/Shanghai", "PRC"},
        {"Europe/Istanbul", "Turkey"},
        {"Australia/Sydney", "Australia/NSW"},
        {"UTC", "Etc/UTC"},
        {"UTC", "Etc/Universal"},
        {"UTC", "Universal"},
        {"UTC", "Zulu"},
        {"UTC", "Etc/Zulu"},
        {"UTC", "UCT"},
        {"UTC", "Etc/UCT"},
        {"UTC", "GMT"},
        {"UTC", "Etc/GMT"},
        {"UTC", "Etc/Greenwich"},
        {"UTC", "Greenwich"},
    };
    const auto open = [](std::string_view name) {
        return name.empty()
                   ? QTimeZone()
                   : QTimeZone(QByteArray(name.data(), static_cast<qsizetype>(name.size())));
    };
    QTimeZone zone = open(id);
    if (zone.isValid()) {
        return zone;
    }
    for (const auto& [current, other] : twoNames) {
        if (id == current || id == other) {
            zone = open(id == current ? other : current);
            if (zone.isValid()) {
                return zone;
            }
        }
    }
    return zone;
}

std::optional<ZonelessZone> ZonelessZone::named(std::string_view id) {
    if (!zoneNamed(id).isValid()) {
        return std::nullopt;
    }
    ZonelessZone zone;
    zone.id_.assign(id);
    return zone;
}

ZonelessZone::ZonelessZone(const ZonelessZone& other) : id_(other.id_), fixed_(other.fixed_) {}

ZonelessZone& ZonelessZone::operator=(const ZonelessZone& other) {
    if (this != &other) {
        id_ = other.id_;
        fixed_ = other.fixed_;
        source_.reset();
        cache_.clear();
    }
    return *this;
}

ZonelessZone::~ZonelessZone() = default;

std::int64_t ZonelessZone::offsetAtWallClock(std::int64_t wallSeconds) const {
    if (fixed_) {
        return *fixed_;
    }
    if (id_.empty()) {
        return computerOffsets.offsetAt(wallSeconds, systemZone);
    }
    if (!source_) {
        // Opened by the copy that asks, on the thread that asks: a zone object is not
        // shared between the threads of one parse.
        source_ = std::make_unique<ZoneOffsetSource>(zoneNamed(id_));
    }
    return cache_.offsetAt(wallSeconds, *source_);
}

std::optional<std::int64_t> readDateTime(std::string_view text) {
    const ZonelessZone computer;
    Wall zone{computer};
    return readTrimmed(trimWhiteSpace(text), zone);
}

namespace {

// The one reading of a time cell into `seconds`; false when the cell is not a time.
// `date` is the column reader's memory, or null. A flag beside the answer, not an
// optional: an optional returned here is written a byte at a time and read back whole,
// which stalls every row of a file.
bool readCell(std::string_view cell, TimeColumnReader::Date* date, Wall& zone,
              std::int64_t& seconds) {
    const std::string_view s = trimWhiteSpace(cell);
    const std::size_t n = s.size();
    if (n == 0) {
        return false;
    }
    if (n >= 10 && n <= 13) {
        std::int64_t value = 0;
        std::size_t i = 0;
        for (; i < n && isDigit(s[i]); ++i) {
            value = value * 10 + (s[i] - '0');
        }
        if (i == n) {
            seconds = n == 13 ? value / 1000 : value;  // thirteen digits are milliseconds
            return true;
        }
    }
    if (fastLayout(s, seconds, date, zone)) {
        return true;
    }
    if (const std::optional<std::int64_t> millis = readTrimmed(s, zone)) {
        seconds = floorDiv(*millis, 1000);
        return true;
    }
    if (const std::optional<std::int64_t> dayFirst = readDayFirst(s)) {
        seconds = *dayFirst;
        return true;
    }
    return false;
}

std::optional<std::int64_t> readCell(std::string_view cell, TimeColumnReader::Date* date,
                                     Wall& zone) {
    std::int64_t seconds = 0;
    if (readCell(cell, date, zone, seconds)) {
        return seconds;
    }
    return std::nullopt;
}

std::optional<TimeRead> withZone(std::optional<std::int64_t> seconds, const Wall& zone) {
    if (!seconds) {
        return std::nullopt;
    }
    return TimeRead{*seconds, zone.zoneless};
}

}  // namespace

std::optional<std::int64_t> parseTimeCell(std::string_view cell) {
    const ZonelessZone computer;
    Wall zone{computer};
    return readCell(cell, nullptr, zone);
}

std::optional<TimeRead> parseTimeCell(std::string_view cell, const ZonelessZone& zonelessZone) {
    Wall zone{zonelessZone};
    return withZone(readCell(cell, nullptr, zone), zone);
}

std::optional<TimeRead> TimeColumnReader::read(std::string_view cell) {
    Wall zone{zone_};
    std::int64_t seconds = 0;
    // The usual cell, a date and a time of day with nothing to trim, goes straight to the
    // layout readCell would reach it by; any other takes the whole way.
    const std::size_t n = cell.size();
    if ((n == 16 || n == 19 || n == 20) && cell.front() > ' ' && cell.back() > ' ' &&
        fastLayout(cell, seconds, &date_, zone)) {
        return TimeRead{seconds, zone.zoneless};
    }
    if (!readCell(cell, &date_, zone, seconds)) {
        return std::nullopt;
    }
    return TimeRead{seconds, zone.zoneless};
}

std::optional<DayMonthYear> looksDayMonthYear(std::string_view cell) {
    const std::string_view s = trimWhiteSpace(cell);
    Scanner sc{s.data(), s.data() + s.size()};
    Number a;
    Number b;
    Number c;
    if (!numericTriple(sc, a, b, c) || c.digits < 2 || c.digits > 4) {
        return std::nullopt;
    }
    return DayMonthYear{static_cast<int>(a.value), static_cast<int>(b.value),
                        static_cast<int>(c.digits == 2 ? 2000 + c.value : c.value)};
}

std::optional<TimeRead> readDayFirstCell(std::string_view cell, const ZonelessZone& zonelessZone) {
    const std::string_view s = trimWhiteSpace(cell);
    Wall zone{zonelessZone};
    if (const std::optional<std::int64_t> strict = readDayFirstStrict(s, zone)) {
        return TimeRead{*strict, false};
    }
    if (looksDayMonthYear(s)) {
        return withZone(readDayFirst(s), zone);  // never month first in a day-first file
    }
    return withZone(readCell(s, nullptr, zone), zone);
}

std::optional<std::int64_t> readDayFirstCell(std::string_view cell) {
    const auto read = readDayFirstCell(cell, ZonelessZone{});
    return read ? std::optional<std::int64_t>(read->seconds) : std::nullopt;
}

}  // namespace kvale
