// Chart geometry: regions, price range, bar/price ↔ pixel conversions, ticks.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/data/candle.h"

namespace kvale {

/// The regions of the surface in logical pixels: plot area, price strip at the
/// right, time strip at the bottom.
struct ChartLayout {
    double width = 0;
    double height = 0;
    double priceWidth = 70;
    double timeHeight = 28;
    double chartLeft = 0;
    double chartTop = 0;
    double chartWidth = 0;
    double chartHeight = 0;

    /// Left edge of the price strip.
    double right() const { return chartLeft + chartWidth; }
    /// Top edge of the time strip.
    double bottom() const { return chartTop + chartHeight; }
};

/// Prices at the bottom (`min`) and top (`max`) edges of the plot area.
struct PriceRange {
    double min = 0;
    double max = 1;
};

/// Bar index and price to pixels and back, for one repaint, over the plot area
/// (chartLeft, chartTop, chartWidth, chartHeight).
struct ViewMap {
    double barWidth = 1;
    double candleBodyWidth = 1;
    double chartLeft = 0;
    double chartTop = 0;
    double chartWidth = 1;
    double chartHeight = 1;
    std::int64_t start = 0;
    double max = 1;
    double priceSpan = 1;

    /// Centre of bar i's slot.
    double indexToX(double i) const {
        return chartLeft + (i - static_cast<double>(start) + 0.5) * barWidth;
    }
    /// The slot under x; not limited to the window.
    std::int64_t xToIndex(double x) const {
        return static_cast<std::int64_t>(
            std::floor((x - chartLeft) / barWidth + static_cast<double>(start)));
    }
    double priceToY(double p) const { return chartTop + (max - p) / priceSpan * chartHeight; }
    /// Not limited: below the plot area it gives prices under `min`.
    double yToPrice(double y) const { return max - (y - chartTop) / chartHeight * priceSpan; }
    /// Right edge of the plot area.
    double chartRight() const { return chartLeft + chartWidth; }
    /// Bottom edge of the plot area.
    double chartBottom() const { return chartTop + chartHeight; }

    bool operator==(const ViewMap&) const = default;
};

/// A price that the range must show when its bar index is in the window (a drawing anchor).
struct PriceAnchor {
    std::int64_t idx = 0;
    double price = 0;
};

/// A time-axis tick: a bar index and that bar's opening time.
struct TimeTick {
    std::int64_t idx;
    std::int64_t t;
    bool operator==(const TimeTick&) const = default;
};

/// Everything one repaint computes before painting; the grid and both axes read the
/// same ticks.
struct ChartFrame {
    ChartLayout layout;
    PriceRange priceRange;
    ViewMap viewMap;
    std::int64_t visibleStart = 0;
    std::int64_t visibleEnd = -1;
    std::vector<double> priceTicks;   // priceTicksFor(priceRange, layout)
    std::vector<TimeTick> timeTicks;  // timeTicks of the visible window
};

ChartLayout computeLayout(double width, double height, double priceWidth = 70,
                          double timeHeight = 28);

/// Lows and highs of the bars in [start, end] and the anchors inside that window,
/// widened by `margin` of the span above and below (a flat window first by 1 % each side).
PriceRange computePriceRange(const CandleSeries& candles, std::int64_t start, std::int64_t end,
                             const std::vector<PriceAnchor>& anchors, double margin = 0.08);

ViewMap buildViewMap(const ChartLayout& layout, std::int64_t start, std::int64_t end,
                     const PriceRange& range, std::int64_t rightGap = 0);

/// Round grid prices from min to max, about `count` of them, by repeated addition.
std::vector<double> niceTicks(double min, double max, int count);

/// The grid prices of a frame: niceTicks over the range, one about every 50 pixels.
std::vector<double> priceTicksFor(const PriceRange& range, const ChartLayout& layout);

/// Ticks every 1, 2, 3, 5, 10, … bars from the left edge of the window.
std::vector<TimeTick> timeTicks(const CandleSeries& candles, std::int64_t startIdx,
                                std::int64_t endIdx, const ChartLayout& layout);

/// max(5, floor(0.15 × bars)) empty slots right of the last bar.
std::int64_t rightGapFor(std::int64_t windowBars);

/// The frame of one repaint for a surface, a series, the window handed to the chart
/// and the anchors of the committed drawings; `priceWidth` is the price strip's width.
ChartFrame computeChartFrame(double width, double height, const CandleSeries& candles,
                             std::int64_t startIdx, std::int64_t endIdx,
                             const std::vector<PriceAnchor>& anchors, double priceWidth = 70);

/// The first index whose time is at or after `time`, or -1 when every bar is earlier.
std::int64_t firstBarAtOrAfter(const CandleSeries& candles, std::int64_t time);

/// The last bar that opens at or before `time`: the bar holding it. 0 when every bar
/// is later, -1 for an empty series.
std::int64_t barHoldingTime(const CandleSeries& candles, std::int64_t time);

}  // namespace kvale
