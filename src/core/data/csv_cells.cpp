// Cell readers: numbers (the single-cell rule and the forms a file switches on: decimal
// commas, grouped thousands, K/M/B volumes), epoch counts, compact and broker dates, a
// date and a time of day from two cells.
#include "core/data/csv_cells.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include "core/base/per_thread.h"
#include "core/data/civil_time.h"
#include "core/data/date_time.h"
#include "core/data/local_offset_cache.h"

namespace kvale {
namespace {

using csv::isDigit;
using csv::powersOfTen;

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// An unsigned integer in base 2, 8 or 16 as the nearest double. Any number of digits:
// the first 64 significant bits are kept, the rest only decide the rounding.
std::optional<double> parseRadixInteger(std::string_view digits, int bitsPerDigit) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t mantissa = 0;
    int mantissaBits = 0;
    std::uint64_t droppedBits = 0;
    bool droppedOnes = false;
    for (const char c : digits) {
        const int d = hexValue(c);
        if (d < 0 || d >= (1 << bitsPerDigit)) {
            return std::nullopt;
        }
        for (int k = bitsPerDigit - 1; k >= 0; --k) {
            const unsigned bit = static_cast<unsigned>(d >> k) & 1U;
            if (mantissaBits == 0 && bit == 0) {
                continue;
            }
            if (mantissaBits < 64) {
                mantissa = mantissa << 1 | bit;
                ++mantissaBits;
            } else {
                ++droppedBits;
                droppedOnes = droppedOnes || bit != 0;
            }
        }
    }
    if (droppedBits == 0) {
        return static_cast<double>(mantissa);
    }
    if (droppedBits > 1100) {
        return std::nullopt;  // far beyond the largest double
    }
    // Round the 64 kept bits to 53, ties to even, the dropped bits acting as sticky.
    std::uint64_t top = mantissa >> 11;
    const std::uint64_t rest = mantissa & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (droppedOnes || (top & 1) != 0))) {
        ++top;
    }
    const double value = std::ldexp(static_cast<double>(top), static_cast<int>(droppedBits) + 11);
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Decimal exponent of the first significant digit; used only to tell an overflow
// from an underflow, so a saturated exponent is good enough.
std::int64_t decimalMagnitude(std::string_view intDigits, std::string_view fracDigits,
                              std::string_view expDigits, bool expNegative) {
    std::int64_t exponent = 0;
    for (const char c : expDigits) {
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
    }
    if (expNegative) {
        exponent = -exponent;
    }
    const std::size_t firstInt = intDigits.find_first_not_of('0');
    if (firstInt != std::string_view::npos) {
        return static_cast<std::int64_t>(intDigits.size() - firstInt) - 1 + exponent;
    }
    const std::size_t firstFrac = fracDigits.find_first_not_of('0');
    if (firstFrac != std::string_view::npos) {
        return -static_cast<std::int64_t>(firstFrac) - 1 + exponent;
    }
    return 0;
}

std::optional<double> parseDecimal(std::string_view s) {
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    const char* p = begin;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // Digits are gathered into an integer on the way; typical prices need no more.
    std::uint64_t mantissa = 0;
    const char* const intBegin = p;
    while (p != end && isDigit(*p)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    const std::string_view intDigits(intBegin, static_cast<std::size_t>(p - intBegin));
    std::string_view fracDigits;
    if (p != end && *p == '.') {
        const char* const fracBegin = ++p;
        while (p != end && isDigit(*p)) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        fracDigits = std::string_view(fracBegin, static_cast<std::size_t>(p - fracBegin));
    }
    if (intDigits.empty() && fracDigits.empty()) {
        return std::nullopt;
    }
    if (p == end && intDigits.size() + fracDigits.size() <= 15) {
        // Both operands are exact doubles (below 2^53 and 10^22), so the one division
        // rounds correctly. The mantissa cannot have wrapped with 15 digits.
        const double value = static_cast<double>(mantissa) / powersOfTen[fracDigits.size()];
        return negative ? -value : value;
    }
    std::string_view expDigits;
    bool expNegative = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) {
            expNegative = *p == '-';
            ++p;
        }
        const char* const expBegin = p;
        while (p != end && isDigit(*p)) {
            ++p;
        }
        if (p == expBegin) {
            return std::nullopt;
        }
        expDigits = std::string_view(expBegin, static_cast<std::size_t>(p - expBegin));
    }
    if (p != end) {
        return std::nullopt;
    }
    // The grammar is checked above; from_chars rounds correctly but takes no '+'.
    double value = 0;
    const char* const from = *begin == '+' ? begin + 1 : begin;
    const auto [ptr, ec] = std::from_chars(from, end, value);
    if (ec == std::errc() && ptr == end) {
        return value;
    }
    if (ec == std::errc::result_out_of_range) {
        if (decimalMagnitude(intDigits, fracDigits, expDigits, expNegative) < 0) {
            return 0.0;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<double> parseNumberCell(std::string_view cell) {
    if (cell.empty()) {
        return std::nullopt;
    }
    if (csv::mayBeSpace(cell.front()) || csv::mayBeSpace(cell.back())) {
        cell = csv::trimSpace(cell);
    }
    if (cell.empty()) {
        return std::nullopt;
    }
    if (cell.size() >= 2 && cell[0] == '0') {
        switch (cell[1] | 0x20) {
            case 'x':
                return parseRadixInteger(cell.substr(2), 4);
            case 'o':
                return parseRadixInteger(cell.substr(2), 3);
            case 'b':
                return parseRadixInteger(cell.substr(2), 1);
            default:
                break;
        }
    }
    return parseDecimal(cell);
}

std::string normalizeHeader(std::string_view field) {
    std::string lower;
    if (csv::isAscii(field)) {
        lower.assign(field);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    } else {
        lower = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()))
                    .toLower()
                    .toStdString();
    }
    // Trimming is implied: every run of white space goes, wherever it is.
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        const std::size_t space = csv::spaceAt(lower, i);
        if (space != 0) {
            i += space;
        } else if (lower[i] == '_' || lower[i] == '-') {
            ++i;
        } else {
            out.push_back(lower[i++]);
        }
    }
    return out;
}

namespace csv {

// A number written with a decimal comma, optionally grouped by dots: 1234,56, 1.234,56,
// 1.234 (a thousand), -0,5. Nothing else: no exponent, no radix forms.
std::optional<double> parseDecimalCommaCell(std::string_view cell) {
    cell = trimSpace(cell);
    char buffer[64];
    std::size_t n = 0;
    std::size_t i = 0;
    if (cell.empty() || cell.size() >= sizeof buffer) {
        return std::nullopt;
    }
    if (cell[0] == '-' || cell[0] == '+') {
        buffer[n++] = cell[i++];
    }
    std::size_t group = 0;  // digits since the last dot (or the start)
    bool grouped = false;
    bool any = false;
    for (; i < cell.size() && cell[i] != ','; ++i) {
        const char c = cell[i];
        if (isDigit(c)) {
            buffer[n++] = c;
            ++group;
            any = true;
        } else if (c == '.') {
            if (group == 0 || (grouped && group != 3) || (!grouped && group > 3)) {
                return std::nullopt;
            }
            grouped = true;
            group = 0;
        } else {
            return std::nullopt;
        }
    }
    if (!any || (grouped && group != 3)) {
        return std::nullopt;
    }
    if (i < cell.size()) {
        buffer[n++] = '.';
        ++i;
        if (i == cell.size()) {
            return std::nullopt;
        }
        for (; i < cell.size(); ++i) {
            if (!isDigit(cell[i])) {
                return std::nullopt;
            }
            buffer[n++] = cell[i];
        }
    }
    return parseNumberCell(std::string_view(buffer, n));
}

std::optional<double> parseGroupedCell(std::string_view cell) {
    cell = trimSpace(cell);
    if (cell.find(',') == std::string_view::npos) {
        return parseNumberCell(cell);
    }
    char buffer[64];
    std::size_t n = 0;
    std::size_t i = 0;
    if (cell.size() >= sizeof buffer) {
        return std::nullopt;
    }
    const bool negative = cell[0] == '-';
    if (cell[0] == '-' || cell[0] == '+') {
        buffer[n++] = cell[i++];
    }
    // Digits are gathered on the way, as parseNumberCell gathers them.
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    std::size_t group = 0;  // digits since the last comma (or the start)
    bool grouped = false;
    for (; i < cell.size() && cell[i] != '.'; ++i) {
        const char c = cell[i];
        if (isDigit(c)) {
            buffer[n++] = c;
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            ++group;
        } else if (c == ',') {
            if (group == 0 || (grouped && group != 3) || (!grouped && group > 3)) {
                return std::nullopt;
            }
            grouped = true;
            group = 0;
        } else {
            return std::nullopt;
        }
    }
    if (group != 3) {
        return std::nullopt;
    }
    // The fraction goes to the single-cell rule as written: digits only.
    std::size_t fraction = 0;
    bool plainFraction = true;
    for (std::size_t at = i; at < cell.size(); ++at) {
        const char c = cell[at];
        if (c != '.' && !isDigit(c)) {
            return std::nullopt;
        }
        plainFraction = plainFraction && (at == i ? c == '.' : isDigit(c));
        if (at != i && isDigit(c)) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
            ++fraction;
        }
        buffer[n++] = c;
    }
    if (plainFraction && digits + fraction <= 15) {
        // As parseNumberCell's own short path: both operands exact, one rounding.
        const double value = static_cast<double>(mantissa) / powersOfTen[fraction];
        return negative ? -value : value;
    }
    return parseNumberCell(std::string_view(buffer, n));
}

std::optional<double> readNumber(std::string_view cell, NumberForm form) {
    switch (form) {
        case NumberForm::Plain:
            break;
        case NumberForm::DecimalComma:
            return parseDecimalCommaCell(cell);
        case NumberForm::Grouped:
            return parseGroupedCell(cell);
    }
    return parseNumberCell(cell);
}

std::optional<double> readSuffixedVolume(std::string_view cell, NumberForm form) {
    cell = trimSpace(cell);
    if (cell.size() < 2 || cell.size() > 40) {
        return std::nullopt;
    }
    const char* exponent = nullptr;
    switch (cell.back()) {
        case 'K':
        case 'k':
            exponent = "e3";
            break;
        case 'M':
        case 'm':
            exponent = "e6";
            break;
        case 'B':
        case 'b':
            exponent = "e9";
            break;
        default:
            return std::nullopt;
    }
    const std::string_view number = cell.substr(0, cell.size() - 1);
    if (form != NumberForm::DecimalComma) {
        // The usual [sign]digits[.digits] of up to 15 digits: the digits and the power of
        // ten are exact doubles, so one multiplication or division rounds as reading the
        // text with its exponent would.
        std::size_t i = number.empty() || (number[0] != '-' && number[0] != '+') ? 0 : 1;
        std::uint64_t mantissa = 0;
        int digits = 0;
        int fraction = 0;
        bool dot = false;
        for (; i < number.size(); ++i) {
            const char c = number[i];
            if (isDigit(c)) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(c - '0');
                ++digits;
                fraction += dot ? 1 : 0;
            } else if (c == '.' && !dot) {
                dot = true;
            } else {
                break;
            }
        }
        if (i == number.size() && digits > 0 && digits <= 15) {
            const int power = (exponent[1] - '0') - fraction;
            const double value = power >= 0 ? static_cast<double>(mantissa) * powersOfTen[power]
                                            : static_cast<double>(mantissa) / powersOfTen[-power];
            return !number.empty() && number[0] == '-' ? -value : value;
        }
    }
    // Read in the file's form first, so 1,5K and 1.234,5K follow its decimal mark; the
    // number is then written again plainly with the exponent, and read once.
    if (!readNumber(number, form) || number.find_first_of("eExXoObB") != std::string_view::npos) {
        return std::nullopt;
    }
    std::string plain;
    for (const char c : number) {
        if (isDigit(c) || c == '-' || c == '+') {
            plain.push_back(c);
        } else if (c == (form == NumberForm::DecimalComma ? ',' : '.')) {
            plain.push_back('.');
        }
    }
    plain += exponent;
    return parseNumberCell(plain);
}

// Epoch counts too long for the single-cell rule: 16 digits are microseconds, 19 are
// nanoseconds.
std::optional<std::int64_t> readLongEpoch(std::string_view cell) {
    cell = trimSpace(cell);
    if ((cell.size() != 16 && cell.size() != 19) || !allDigits(cell)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : cell) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (cell.size() == 19 && value > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value / (cell.size() == 16 ? 1'000'000U : 1'000'000'000U));
}

// An epoch count written with a fraction, as a float column prints it ("1325412060.0"):
// the whole part read as a count of its length (10 to 12 digits seconds, 13
// milliseconds, 16 microseconds, 19 nanoseconds), the fraction dropped.
std::optional<std::int64_t> readFractionEpoch(std::string_view cell) {
    cell = trimSpace(cell);
    const std::size_t dot = cell.find('.');
    if (dot == std::string_view::npos || !allDigits(cell.substr(dot + 1))) {
        return std::nullopt;
    }
    const std::string_view whole = cell.substr(0, dot);
    if (whole.size() >= 10 && whole.size() <= 13 && allDigits(whole)) {
        return parseTimeCell(whole);  // the cell rules' own epoch counts
    }
    return readLongEpoch(whole);
}

// yyyymmdd (UTC midnight, as an ISO date), or yyyymmdd followed by a space or T and a
// time hhmmss, hhmm or hh:mm[:ss] (local time, as an ISO date-time without a zone).
std::optional<TimeRead> readCompact(std::string_view cell, const ZonelessZone& zone) {
    cell = trimSpace(cell);
    if (cell.size() < 8 || !allDigits(cell.substr(0, 8))) {
        return std::nullopt;
    }
    const int year = digitsValue(cell.substr(0, 4));
    const int month = digitsValue(cell.substr(4, 2));
    const int day = digitsValue(cell.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(year, month, day);
    if (cell.size() == 8) {
        return TimeRead{days * 86400, false};
    }
    std::string_view t = cell.substr(8);
    if (t[0] != ' ' && t[0] != 'T') {
        return std::nullopt;
    }
    t.remove_prefix(1);
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (allDigits(t) && (t.size() == 6 || t.size() == 4)) {
        hour = digitsValue(t.substr(0, 2));
        minute = digitsValue(t.substr(2, 2));
        second = t.size() == 6 ? digitsValue(t.substr(4, 2)) : 0;
    } else if ((t.size() == 5 || t.size() == 8) && allDigits(t.substr(0, 2)) && t[2] == ':' &&
               allDigits(t.substr(3, 2)) &&
               (t.size() == 5 || (t[5] == ':' && allDigits(t.substr(6, 2))))) {
        hour = digitsValue(t.substr(0, 2));
        minute = digitsValue(t.substr(3, 2));
        second = t.size() == 8 ? digitsValue(t.substr(6, 2)) : 0;
    } else {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t wall = days * 86400 + hour * 3600 + minute * 60 + second;
    return TimeRead{wall - zone.offsetAtWallClock(wall), true};
}

std::optional<TimeRead> readBrokerTime(std::string_view cell, const ZonelessZone& zonelessZone) {
    cell = trimSpace(cell);
    if (cell.size() < 17 || !allDigits(cell.substr(0, 8)) || cell[8] != ' ') {
        return std::nullopt;
    }
    std::size_t at = 8;
    while (at < cell.size() && cell[at] == ' ') {
        ++at;
    }
    const std::string_view t = cell.substr(at, 8);
    if (t.size() != 8 || !allDigits(t.substr(0, 2)) || t[2] != ':' || !allDigits(t.substr(3, 2)) ||
        t[5] != ':' || !allDigits(t.substr(6, 2))) {
        return std::nullopt;
    }
    const int year = digitsValue(cell.substr(0, 4));
    const int month = digitsValue(cell.substr(4, 2));
    const int day = digitsValue(cell.substr(6, 2));
    const int hour = digitsValue(t.substr(0, 2));
    const int minute = digitsValue(t.substr(3, 2));
    const int second = digitsValue(t.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t wall =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    std::string_view rest = cell.substr(at + 8);
    if (rest.empty()) {
        return TimeRead{wall - zonelessZone.offsetAtWallClock(wall), true};
    }
    const std::size_t name = rest.find_first_not_of(' ');
    if (name == 0 || name == std::string_view::npos) {
        return std::nullopt;
    }
    rest.remove_prefix(name);
    for (const char c : rest) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) ||
                        c == '/' || c == '_' || c == '-' || c == '+';
        if (!ok) {
            return std::nullopt;
        }
    }
    // One zone per file as a rule: the last one asked for is kept with its cache, an
    // unknown name too (without a source), so that a file of them is not looked up in
    // the zone database row by row.
    struct NamedZone {
        std::string name;
        std::unique_ptr<ZoneOffsetSource> source;
        LocalOffsetCache cache;
    };
    NamedZone& zone = perThread<NamedZone>();
    if (zone.name != rest) {
        zone.name.assign(rest);
        zone.cache.clear();
        const QTimeZone qzone = zoneNamed(rest);
        zone.source = qzone.isValid() ? std::make_unique<ZoneOffsetSource>(qzone) : nullptr;
    }
    if (!zone.source) {
        return std::nullopt;
    }
    return TimeRead{wall - zone.cache.offsetAt(wall, *zone.source), false};
}

// A time of day alone, as a separate column writes it: H:MM, HH:MM:SS(.fff) or hhmmss.
bool isTimeOfDay(std::string_view cell) {
    cell = trimSpace(cell);
    if (cell.size() == 6 && allDigits(cell)) {
        return digitsValue(cell.substr(0, 2)) < 24 && digitsValue(cell.substr(2, 2)) < 60 &&
               digitsValue(cell.substr(4, 2)) < 60;
    }
    const std::size_t colon = cell.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) {
        return false;
    }
    if (!allDigits(cell.substr(0, colon)) || cell.size() < colon + 3 ||
        !allDigits(cell.substr(colon + 1, 2))) {
        return false;
    }
    std::string_view rest = cell.substr(colon + 3);
    if (rest.empty()) {
        return true;
    }
    if (rest[0] != ':' || rest.size() < 3 || !allDigits(rest.substr(1, 2))) {
        return false;
    }
    rest.remove_prefix(3);
    return rest.empty() || (rest[0] == '.' && allDigits(rest.substr(1)));
}

// A date without a time of day, in any form a time column may hold.
bool isDateOnly(std::string_view cell) {
    cell = trimSpace(cell);
    if (cell.empty() || cell.find(':') != std::string_view::npos ||
        cell.find(' ') != std::string_view::npos) {
        return false;
    }
    if (cell.size() == 8 && allDigits(cell)) {
        return readCompact(cell).has_value();
    }
    return looksDayMonthYear(cell).has_value() || (!allDigits(cell) && parseTimeCell(cell));
}

std::optional<TimeRead> readTimeText(std::string_view text, TimeMode mode,
                                     const ZonelessZone& zone) {
    switch (mode) {
        case TimeMode::Single:
            return parseTimeCell(text, zone);
        case TimeMode::DayFirst:
            return readDayFirstCell(text, zone);
        case TimeMode::Compact:
            if (const auto t = readCompact(text, zone)) {
                return t;
            }
            return parseTimeCell(text, zone);
        case TimeMode::LongEpoch:
            if (const auto t = readLongEpoch(text)) {
                return TimeRead{*t, false};
            }
            // The cell rules refuse every count with a fraction, so reading those first
            // changes no text they read.
            if (const auto t = readFractionEpoch(text)) {
                return TimeRead{*t, false};
            }
            return parseTimeCell(text, zone);
        case TimeMode::Broker:
            if (const auto t = readBrokerTime(text, zone)) {
                return t;
            }
            if (const auto t = readCompact(text, zone)) {
                return t;
            }
            return parseTimeCell(text, zone);
    }
    return std::nullopt;
}

// Any reading this importer knows, for telling a data row from a header.
bool readsAsTime(std::string_view cell) {
    return parseTimeCell(cell) || readCompact(cell) || readLongEpoch(cell) ||
           readFractionEpoch(cell) || readDayFirstCell(cell) || readBrokerTime(cell);
}

// A date and a time of day from two cells, joined as one text: "2024.03.05 10:15",
// with a six-digit time written hh:mm:ss so every date form takes it.
std::optional<TimeRead> readDateAndTime(std::string_view date, std::string_view timeOfDay,
                                        TimeMode mode, const ZonelessZone& zone) {
    date = trimSpace(date);
    timeOfDay = trimSpace(timeOfDay);
    char buffer[96];
    if (date.empty() || timeOfDay.empty() || date.size() + timeOfDay.size() + 4 > sizeof buffer) {
        return std::nullopt;
    }
    std::size_t n = date.size();
    std::memcpy(buffer, date.data(), n);
    buffer[n++] = ' ';
    if (timeOfDay.size() == 6 && allDigits(timeOfDay)) {
        for (std::size_t i = 0; i < 6; ++i) {
            if (i == 2 || i == 4) {
                buffer[n++] = ':';
            }
            buffer[n++] = timeOfDay[i];
        }
    } else {
        std::memcpy(buffer + n, timeOfDay.data(), timeOfDay.size());
        n += timeOfDay.size();
    }
    return readTimeText(std::string_view(buffer, n), mode, zone);
}

namespace {

// Seconds into the day of H:MM, HH:MM, HH:MM:SS or hhmmss; −1 for anything else.
int plainTimeOfDay(std::string_view t) {
    int h = 0;
    int m = 0;
    int sec = 0;
    auto two = [&](std::size_t at) {
        return at + 2 <= t.size() && isDigit(t[at]) && isDigit(t[at + 1])
                   ? (t[at] - '0') * 10 + (t[at + 1] - '0')
                   : -1;
    };
    if (t.size() == 6 && allDigits(t)) {
        h = two(0);
        m = two(2);
        sec = two(4);
    } else {
        const std::size_t colon = t.find(':');
        if (colon == 1 && isDigit(t[0])) {
            h = t[0] - '0';
        } else if (colon == 2) {
            h = two(0);
        } else {
            return -1;
        }
        m = two(colon + 1);
        const std::size_t rest = colon + 3;
        if (t.size() == rest) {
            sec = 0;
        } else if (t.size() == rest + 3 && t[rest] == ':') {
            sec = two(rest + 1);
        } else {
            return -1;
        }
    }
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) {
        return -1;
    }
    return h * 3600 + m * 60 + sec;
}

}  // namespace

std::optional<TimeRead> DateAndTimeReader::read(std::string_view date, std::string_view timeOfDay) {
    date = trimSpace(date);
    if (date != lastDate_) {
        lastDate_.assign(date);
        kind_ = Kind::None;
        const bool dayMonthYear = looksDayMonthYear(date).has_value();
        if ((mode_ == TimeMode::DayFirst) == dayMonthYear) {
            // The date's wall-clock midnight, read at UTC: a local day's midnight may lie
            // up to 14 hours from it, so it cannot be found by rounding the instant.
            if (const auto midnight =
                    readDateAndTime(date, "00:00", mode_, ZonelessZone::fixedOffset(0))) {
                kind_ = dayMonthYear ? Kind::Utc : Kind::Local;
                base_ = midnight->seconds;
            }
        }
    }
    const int seconds = kind_ == Kind::None ? -1 : plainTimeOfDay(trimSpace(timeOfDay));
    if (seconds < 0) {
        return readDateAndTime(date, timeOfDay, mode_, zone_);
    }
    const std::int64_t wall = base_ + seconds;
    if (kind_ == Kind::Utc) {
        return TimeRead{wall, false};
    }
    return TimeRead{wall - zone_.offsetAtWallClock(wall), true};
}

}  // namespace csv
}  // namespace kvale
