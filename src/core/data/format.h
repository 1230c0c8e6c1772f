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

/// The shortest decimal text that reads back as `value` (1 → "1", 0.5 → "0.5").
std::string formatShortest(double value);

/// "HH:MM" up to 30m, "HH:00" for 1H and 4H, "D Mon" for 1D and 1W, "Mon YYYY" for 1M (UTC).
std::string formatTimeLabel(std::int64_t time, Timeframe tf);

/// "D Mon YYYY" (UTC).
std::string formatDateLabel(std::int64_t time);

}  // namespace kvale
