// Texts of prices, amounts and times as every view shows them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/data/candle.h"

namespace kvale {

/// `value` with exactly `decimals` digits after the point (0 … 17), taken from the
/// exact value of the double; an exact tie goes away from zero; a negative value
/// that rounds to zero keeps its sign ("-0.00"), negative zero does not.
std::string formatFixed(double value, int decimals);

/// The whole number nearest to x, an exact half going up (12.5 → 13, −2.5 → −2).
/// Inline: the paint passes round every candle edge with it.
inline double roundHalfUp(double x) {
    return std::floor(x + 0.5);
}

/// formatFixed(value, 2).
std::string formatPrice(double value);

/// The fewest and the most decimals an instrument's prices are shown with.
inline constexpr int minPriceDecimals = 2;
inline constexpr int maxPriceDecimals = 8;

/// formatFixed(value, decimals) with `decimals` held to minPriceDecimals … maxPriceDecimals:
/// a price or amount as precise as its instrument.
std::string formatPrice(double value, int decimals);

/// The multiple of 10^-decimals (one tick, decimals held to 2 … 8) nearest to `value`;
/// values too large to carry that many decimals are returned unchanged.
double roundToTick(double value, int decimals);

/// The fewest decimals, 2 … 8, at which every open, high, low and close of `candles` is
/// exact; 8 when some price needs more. A price that is a single-precision float's
/// expansion of a shorter decimal (504.8599853515625 for 504.86) counts as that decimal.
/// Trailing zeros are not seen: 1.085000 is read as 1.085.
int inferPriceDecimals(const CandleSeries& candles);

namespace price_detail {

inline constexpr std::array<double, maxPriceDecimals + 1> powersOfTen = {1,   10,  100, 1e3, 1e4,
                                                                         1e5, 1e6, 1e7, 1e8};
// Beyond this many ticks a double no longer holds every whole tick count.
inline constexpr double wholeTicks = 9.0e15;
// Relative distance from a whole tick still read as that tick: a few units in the last
// place of a double, far below any digit a price file writes.
inline constexpr double drift = 0x1p-49;

/// True when `price` is a whole number of ticks of 10^-decimals (2 … 8), give or take
/// a few units in the last place; also for prices too large to hold finer digits.
inline bool onTick(double price, int decimals) {
    const double ticks = price * powersOfTen[static_cast<std::size_t>(decimals)];
    if (!(std::fabs(ticks) < wholeTicks)) {
        return true;  // no finer digit is held; also NaN and infinities
    }
    // Truncating after adding a half finds the nearest whole tick without a call into
    // the maths library: a parse pays this four times a row.
    const auto whole =
        static_cast<double>(static_cast<std::int64_t>(ticks + (ticks < 0 ? -0.5 : 0.5)));
    return std::fabs(ticks - whole) <= std::fabs(whole) * drift;
}

/// priceDecimalsWith past its common case.
int raisePriceDecimals(int decimals, double price);

}  // namespace price_detail

/// The fewest decimals, `decimals` … 8, at which `price` is exact by the same rule: one
/// more price taken into a running count. Inline for its common case, a price exact at
/// the count so far, which a parse meets four times a row.
inline int priceDecimalsWith(int decimals, double price) {
    if (decimals >= maxPriceDecimals ||
        (decimals >= minPriceDecimals && price_detail::onTick(price, decimals))) {
        return std::min(decimals, maxPriceDecimals);
    }
    return price_detail::raisePriceDecimals(decimals, price);
}

/// priceDecimalsWith over the four prices of a bar. The four tests of the common case
/// are independent of each other and of the count, so they overlap with the work around
/// them instead of waiting one on another.
inline int barDecimalsWith(int decimals, double open, double high, double low, double close) {
    if (decimals >= maxPriceDecimals) {
        return maxPriceDecimals;
    }
    if (decimals >= minPriceDecimals &&
        (static_cast<int>(price_detail::onTick(open, decimals)) &
         static_cast<int>(price_detail::onTick(high, decimals)) &
         static_cast<int>(price_detail::onTick(low, decimals)) &
         static_cast<int>(price_detail::onTick(close, decimals))) != 0) {
        return decimals;
    }
    for (const double price : {open, high, low, close}) {
        decimals = price_detail::raisePriceDecimals(decimals, price);
    }
    return decimals;
}

/// The shortest decimal text that reads back as `value` (1 → "1", 0.5 → "0.5").
std::string formatShortest(double value);

/// "HH:MM" up to 30m, "HH:00" for 1H and 4H, "D Mon" for 1D and 1W, "Mon YYYY" for 1M (UTC).
std::string formatTimeLabel(std::int64_t time, Timeframe tf);

/// "D Mon YYYY" (UTC).
std::string formatDateLabel(std::int64_t time);

/// True for the timeframes whose time label shows no date (1m up to 4H).
bool isIntraday(Timeframe tf);

/// formatTimeLabel preceded by the date where the label alone shows none: "5 Mar 09:07"
/// (or "5 Mar 2024 09:07" with `withYear`) below 1D, formatTimeLabel from 1D up.
std::string formatDateTimeLabel(std::int64_t time, Timeframe tf, bool withYear);

}  // namespace kvale
