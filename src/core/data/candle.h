// Price bars, timeframes and the fold of one-minute bars into coarser timeframes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kvale {

/// One price bar; `time` is the bar's opening time in seconds since 1970 UTC.
struct Candle {
    std::int64_t time;
    double open, high, low, close, volume;
    bool operator==(const Candle&) const = default;
};

/// Bars in strictly increasing `time`.
using CandleSeries = std::vector<Candle>;
/// Shared, immutable candle series: switching timeframes never copies bars.
using SeriesPtr = std::shared_ptr<const CandleSeries>;

/// Bar interval, in the order every menu lists them.
enum class Timeframe { M1, M5, M15, M30, H1, H4, D1, W1, MN1 };

/// All timeframes in menu order.
inline constexpr std::array<Timeframe, 9> allTimeframes = {
    Timeframe::M1, Timeframe::M5, Timeframe::M15, Timeframe::M30, Timeframe::H1,
    Timeframe::H4, Timeframe::D1, Timeframe::W1,  Timeframe::MN1};

/// The identifier, which is also the label: "1m", "5m", … "1W", "1M".
std::string_view timeframeId(Timeframe tf);

/// Inverse of timeframeId; case-sensitive ("1M" is a month, "1m" a minute).
std::optional<Timeframe> timeframeFromId(std::string_view id);

/// A bar's length in seconds, a month counted as 30 days: the spacing of places beyond
/// either end of a series.
std::int64_t nominalBarSeconds(Timeframe tf);

/// Start of the UTC bucket of `tf` that holds `time` (weeks start on Monday).
std::int64_t bucketStart(std::int64_t time, Timeframe tf);

/// Folds `series` into bars of `tf`; "1m" and an empty series come back unchanged.
CandleSeries aggregateCandles(const CandleSeries& series, Timeframe tf);

/// Guesses the timeframe from the median spacing of the first 200 bars; "1m" when unsure.
Timeframe detectTimeframe(const CandleSeries& series);

}  // namespace kvale
