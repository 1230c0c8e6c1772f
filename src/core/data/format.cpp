#include "core/data/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "core/data/civil_time.h"

namespace kvale {

namespace {

constexpr int maxDecimals = 17;
// Digits printed beyond the requested ones on the first attempt; enough to settle
// the rounding for nearly every value without the full expansion.
constexpr int guardDigits = 20;
// Widest fixed text of a double: 309 integer digits, the point and at most 1074
// fractional digits (the exact expansion of the smallest subnormal).
constexpr std::size_t fixedBuffer = 309 + 1 + 1074 + 16;

constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string nonFinite(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    return value < 0 ? "-inf" : "inf";
}

// Count of fractional digits in the exact decimal expansion of a finite |value|.
int exactFractionDigits(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    int exponent = -1074;
    if (biased != 0) {
        mantissa |= std::uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    if (mantissa == 0) {
        return 0;
    }
    exponent += std::countr_zero(mantissa);
    return exponent < 0 ? -exponent : 0;  // m · 2^-k has exactly k fractional digits
}

// Adds one unit in the last place of a digit text such as "12.99"; returns false
// when the carry runs off the front (the caller then prepends a '1').
bool incrementDigits(char* first, char* last) {
    for (char* p = last; p != first;) {
        --p;
        if (*p == '.') {
            continue;
        }
        if (*p != '9') {
            ++*p;
            return true;
        }
        *p = '0';
    }
    return false;
}

void appendTwoDigits(std::string& out, int value) {
    out.push_back(static_cast<char>('0' + value / 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void appendInteger(std::string& out, std::int64_t value) {
    std::array<char, 24> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    out.append(buf.data(), res.ptr);
}

std::string_view monthName(int month) {
    return months[static_cast<std::size_t>(std::clamp(month, 1, 12) - 1)];
}

}  // namespace

std::string formatFixed(double value, int decimals) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    decimals = std::clamp(decimals, 0, maxDecimals);
    const bool negative = std::signbit(value) && value != 0.0;
    const double magnitude = std::fabs(value);

    char buf[fixedBuffer];
    char* const begin = buf + 1;  // room for a carry digit in front
    const int exact = exactFractionDigits(magnitude);

    // Print more digits than kept and decide the rounding from the tail. The tail
    // is trustworthy unless it reads "5000…" after rounding of its own; then the
    // exact expansion settles it.
    int precision = std::min(exact, decimals + guardDigits);
    precision = std::max(precision, decimals);
    auto res =
        std::to_chars(begin, buf + fixedBuffer, magnitude, std::chars_format::fixed, precision);
    if (res.ec != std::errc()) {
        return nonFinite(value);  // cannot happen with the buffer above; stay safe anyway
    }
    const int tail = precision - decimals;
    if (tail > 0 && precision < exact) {
        const char* t = res.ptr - tail;
        const char* tailEnd = res.ptr;
        if (*t == '5' && std::all_of(t + 1, tailEnd, [](char c) { return c == '0'; })) {
            precision = exact;
            res = std::to_chars(begin, buf + fixedBuffer, magnitude, std::chars_format::fixed,
                                precision);
            if (res.ec != std::errc()) {
                return nonFinite(value);
            }
        }
    }

    char* keptEnd = res.ptr - (precision - decimals);
    // The tail is now either exact (ending in a non-zero digit) or settled away from
    // "5000…": a tail from '5' up is on or above the midpoint, and both go up.
    const bool roundUp = precision > decimals && *keptEnd >= '5';
    if (decimals == 0 && keptEnd > begin && keptEnd[-1] == '.') {
        --keptEnd;
    }
    char* first = begin;
    if (roundUp && !incrementDigits(begin, keptEnd)) {
        *--first = '1';
    }

    std::string out;
    out.reserve(static_cast<std::size_t>(keptEnd - first) + 1);
    if (negative) {
        out.push_back('-');
    }
    out.append(first, keptEnd);
    return out;
}

std::string formatPrice(double value) {
    return formatFixed(value, 2);
}

namespace {

int clampPriceDecimals(int decimals) {
    return std::clamp(decimals, minPriceDecimals, maxPriceDecimals);
}

// True when `value` is a whole tick at `decimals` (price_detail::onTick), or the
// single-precision float nearest to one (a file of floats printed in full).
bool exactAt(double value, int decimals) {
    if (price_detail::onTick(value, decimals)) {
        return true;
    }
    const double scale = price_detail::powersOfTen[static_cast<std::size_t>(decimals)];
    const double ticks = value * scale;
    const auto single = static_cast<float>(value);
    return static_cast<double>(single) == value &&
           static_cast<float>(std::round(ticks) / scale) == single;
}

}  // namespace

std::string formatPrice(double value, int decimals) {
    return formatFixed(value, clampPriceDecimals(decimals));
}

double roundToTick(double value, int decimals) {
    const double scale =
        price_detail::powersOfTen[static_cast<std::size_t>(clampPriceDecimals(decimals))];
    const double ticks = value * scale;
    if (!(std::fabs(ticks) < price_detail::wholeTicks)) {
        return value;
    }
    return std::round(ticks) / scale;
}

int price_detail::raisePriceDecimals(int decimals, double price) {
    // Exact at some decimals means exact at every count above, so a running count
    // settles each price with one test in nearly every case.
    decimals = clampPriceDecimals(decimals);
    while (decimals < maxPriceDecimals && !exactAt(price, decimals)) {
        ++decimals;
    }
    return decimals;
}

int inferPriceDecimals(const CandleSeries& candles) {
    int decimals = minPriceDecimals;
    for (const Candle& c : candles) {
        decimals = barDecimalsWith(decimals, c.open, c.high, c.low, c.close);
        if (decimals == maxPriceDecimals) {
            break;
        }
    }
    return decimals;
}

std::string formatShortest(double value) {
    if (!std::isfinite(value)) {
        return nonFinite(value);
    }
    if (value == 0.0) {
        return "0";
    }
    std::array<char, 64> buf{};
    const double magnitude = std::fabs(value);
    // Fixed notation for every everyday magnitude; the exponent form only where
    // fixed text would run to dozens of zeros.
    const bool fixed = magnitude >= 1e-15 && magnitude < 1e21;
    const auto res =
        fixed ? std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed)
              : std::to_chars(buf.data(), buf.data() + buf.size(), value);
    if (res.ec != std::errc()) {
        return nonFinite(value);
    }
    return std::string(buf.data(), res.ptr);
}

std::string formatTimeLabel(std::int64_t time, Timeframe tf) {
    const CivilTime c = civilFromSeconds(time);
    std::string out;
    switch (tf) {
        case Timeframe::H1:
        case Timeframe::H4:
            appendTwoDigits(out, c.hour);
            out += ":00";
            break;
        case Timeframe::D1:
        case Timeframe::W1:
            appendInteger(out, c.day);
            out.push_back(' ');
            out += monthName(c.month);
            break;
        case Timeframe::MN1:
            out += monthName(c.month);
            out.push_back(' ');
            appendInteger(out, c.year);
            break;
        default:
            appendTwoDigits(out, c.hour);
            out.push_back(':');
            appendTwoDigits(out, c.minute);
            break;
    }
    return out;
}

bool isIntraday(Timeframe tf) {
    return tf != Timeframe::D1 && tf != Timeframe::W1 && tf != Timeframe::MN1;
}

std::string formatDateTimeLabel(std::int64_t time, Timeframe tf, bool withYear) {
    if (!isIntraday(tf)) {
        return formatTimeLabel(time, tf);
    }
    std::string out = withYear ? formatDateLabel(time) : formatTimeLabel(time, Timeframe::D1);
    out.push_back(' ');
    out += formatTimeLabel(time, tf);
    return out;
}

std::string formatDateLabel(std::int64_t time) {
    const CivilTime c = civilFromSeconds(time);
    std::string out;
    appendInteger(out, c.day);
    out.push_back(' ');
    out += monthName(c.month);
    out.push_back(' ');
    appendInteger(out, c.year);
    return out;
}

}  // namespace kvale
