// Texts of prices, amounts and times as every view shows them.
#pragma once

#include <cstdint>
#include <string>

#include "core/data/candle.h"

namespace kvale {

/// `value` with exactly `decimals` digits after the point (0 … 17), taken from the
/// exact value of the double; an exact tie goes away from zero; a negative value
/// that rounds to zero keeps its sign ("-0.00"), negative zero does not.
std::string formatFixed(double value, int decimals);

/// The whole number nearest to x, an exact half going up (12.5 → 13, −2.5 → −2).
double roundHalfUp(double x);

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
