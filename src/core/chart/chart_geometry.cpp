/*
 * Turns a candle series and a window of bar indices into what a chart paint needs: the split
 * between plot and axes, the price range over visible bars and drawing anchors, the mapping from
 * bars and prices to pixels, and the price and time ticks. computeChartFrame runs these steps in
 * order, each using the results before it. The two searches at the end map a time to a bar index
 * and rely on candles sorted by time.
 */
#include "core/chart/chart_geometry.h"

#include <algorithm>
#include <limits>

namespace kvale {

ChartLayout computeLayout(double width, double height, double priceWidth, double timeHeight) {
    ChartLayout layout;
    layout.width = width;
    layout.height = height;
    layout.priceWidth = priceWidth;
    layout.timeHeight = timeHeight;
    // Nothing is clamped here, so a size smaller than the axis strips gives a negative plot width
    // or height.
    layout.chartWidth = width - priceWidth;
    layout.chartHeight = height - timeHeight;
    return layout;
}

PriceRange computePriceRange(const CandleSeries& candles, std::int64_t start, std::int64_t end,
                             const std::vector<PriceAnchor>& anchors, double margin) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    const auto count = static_cast<std::int64_t>(candles.size());
    // The start is raised to 0 and the loop stops at the last candle, so a window past either end
    // reads only existing candles.
    for (std::int64_t u = std::max<std::int64_t>(start, 0); u <= end && u < count; ++u) {
        const Candle& c = candles[static_cast<std::size_t>(u)];
        lo = std::min(lo, c.low);
        hi = std::max(hi, c.high);
    }
    for (const PriceAnchor& a : anchors) {
        // A drawing with a price that is not finite cannot stretch the scale.
        if (a.idx >= start && a.idx <= end && std::isfinite(a.price)) {
            lo = std::min(lo, a.price);
            hi = std::max(hi, a.price);
        }
    }
    // With no candle and no usable anchor in the window, the range defaults to 0 to 1.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return {0, 1};
    }
    // Near the largest doubles the widened edges and the span overflow to infinity,
    // which leaves nothing to draw: every step is held inside the finite range, and a
    // span too wide for a double keeps the upper part of the window.
    constexpr double largest = std::numeric_limits<double>::max();
    const auto finite = [largest](double v) { return std::clamp(v, -largest, largest); };
    // A flat range is widened by 1% each way, so 2000 becomes 1980 to 2020. A flat 0 stays 0 to 0,
    // which buildViewMap then handles.
    if (lo == hi) {
        lo = finite(lo - 0.01 * lo);
        hi = finite(hi + 0.01 * hi);
    }
    const double span = finite(hi - lo);
    PriceRange range{finite(lo - span * margin), finite(hi + span * margin)};
    // This is reached only when the whole finite range is wider than a double can hold. The window
    // then keeps its top and spans the largest double below it.
    if (!std::isfinite(range.max - range.min)) {
        range.min = range.max - largest;
    }
    return range;
}

ViewMap buildViewMap(const ChartLayout& layout, std::int64_t start, std::int64_t end,
                     const PriceRange& range, std::int64_t rightGap) {
    ViewMap map;
    // There is always at least one slot. For example, 100 visible bars with a gap of 15 on a 1150
    // px plot give 10 px bars and 7 px bodies.
    const std::int64_t slots = std::max<std::int64_t>(end - start + 1 + rightGap, 1);
    map.barWidth = layout.chartWidth / static_cast<double>(slots);
    map.candleBodyWidth = std::max(1.0, 0.7 * map.barWidth);
    map.chartLeft = layout.chartLeft;
    map.chartTop = layout.chartTop;
    map.chartWidth = layout.chartWidth;
    map.chartHeight = layout.chartHeight;
    map.start = start;
    map.max = range.max;
    const double span = range.max - range.min;
    // priceSpan is never zero, even for the flat 0 to 0 range.
    map.priceSpan = span == 0 ? 1 : span;
    return map;
}

// Rounds the raw step to 1, 2, 5 or 10 times a power of ten. For example, 1990 to 2030 with count
// 5 gives a raw step of 8, normalised 8, so the step is 10 and the ticks are 1990, 2000, …, 2030.
std::vector<double> niceTicks(double min, double max, int count) {
    count = std::max(count, 1);
    const double range = max - min;
    // Written as !(range > 0) so that a NaN range also returns the single tick.
    if (!(range > 0)) {
        return {min};
    }
    const double raw = range / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double normalised = raw / magnitude;
    double step = 10 * magnitude;
    if (normalised < 1.5) {
        step = magnitude;
    } else if (normalised < 3) {
        step = 2 * magnitude;
    } else if (normalised < 7) {
        step = 5 * magnitude;
    }
    std::vector<double> ticks;
    // A raw step that underflows to zero, or overflows to infinity, would give no usable step.
    if (!(step > 0) || !std::isfinite(step)) {
        return {min};
    }
    // Repeated addition, as the labels expect; the bound guards against a step so
    // small next to the values that adding it changes nothing.
    for (double v = std::ceil(min / step) * step; v <= max && ticks.size() < 10000; v += step) {
        ticks.push_back(v);
    }
    return ticks;
}

std::vector<double> priceTicksFor(const PriceRange& range, const ChartLayout& layout) {
    constexpr double pixelsPerTick = 50;
    return niceTicks(range.min, range.max,
                     static_cast<int>(std::floor(layout.chartHeight / pixelsPerTick)));
}

std::vector<TimeTick> timeTicks(const CandleSeries& candles, std::int64_t startIdx,
                                std::int64_t endIdx, const ChartLayout& layout) {
    std::vector<TimeTick> ticks;
    // Room is allowed for one label per 60 px of plot width.
    const auto maxLabels = static_cast<std::int64_t>(std::floor(layout.chartWidth / 60));
    const std::int64_t bars = endIdx - startIdx + 1;
    if (bars <= 0 || maxLabels <= 0) {
        return ticks;
    }
    // The step is a ceiling division rounded up to the next nice value. For example, 250 bars with
    // 12 labels give 21, which becomes 30. A step above 1000 stays as computed.
    std::int64_t step = (bars + maxLabels - 1) / maxLabels;
    for (std::int64_t nice : {1, 2, 3, 5, 10, 15, 20, 30, 50, 100, 200, 500, 1000}) {
        if (nice >= step) {
            step = nice;
            break;
        }
    }
    const auto count = static_cast<std::int64_t>(candles.size());
    for (std::int64_t i = startIdx; i <= endIdx && i < count; i += step) {
        // Negative indices are skipped, but the steps still count from startIdx, so labels keep
        // the same spacing as the window scrolls past the start.
        if (i >= 0) {
            ticks.push_back({i, candles[static_cast<std::size_t>(i)].time});
        }
    }
    return ticks;
}

std::int64_t rightGapFor(std::int64_t windowBars) {
    // The gap is at least 5 bars, and 15% of the window from 40 bars up. For example, 20 bars give
    // 5 and 100 bars give 15.
    return std::max<std::int64_t>(
        5, static_cast<std::int64_t>(std::floor(0.15 * static_cast<double>(windowBars))));
}

ChartFrame computeChartFrame(double width, double height, const CandleSeries& candles,
                             std::int64_t startIdx, std::int64_t endIdx,
                             const std::vector<PriceAnchor>& anchors, double priceWidth) {
    ChartFrame frame;
    frame.layout = computeLayout(width, height, priceWidth);
    frame.visibleEnd = std::min(endIdx, static_cast<std::int64_t>(candles.size()) - 1);
    frame.visibleStart = std::max<std::int64_t>(0, startIdx);
    frame.priceRange = computePriceRange(candles, frame.visibleStart, frame.visibleEnd, anchors);
    // This uses the unclamped indices, so the gap follows the requested window even when it runs
    // past the data.
    const std::int64_t windowBars = endIdx - startIdx + 1;
    frame.viewMap = buildViewMap(frame.layout, frame.visibleStart, frame.visibleEnd,
                                 frame.priceRange, rightGapFor(windowBars));
    frame.priceTicks = priceTicksFor(frame.priceRange, frame.layout);
    frame.timeTicks = timeTicks(candles, frame.visibleStart, frame.visibleEnd, frame.layout);
    return frame;
}

std::int64_t firstBarAtOrAfter(const CandleSeries& candles, std::int64_t time) {
    const auto it = std::lower_bound(candles.begin(), candles.end(), time,
                                     [](const Candle& c, std::int64_t t) { return c.time < t; });
    // Returns the first candle at or after the time, or -1 when every candle is earlier.
    return it == candles.end() ? -1 : static_cast<std::int64_t>(it - candles.begin());
}

std::int64_t barHoldingTime(const CandleSeries& candles, std::int64_t time) {
    if (candles.empty()) {
        return -1;
    }
    const auto it = std::upper_bound(candles.begin(), candles.end(), time,
                                     [](std::int64_t t, const Candle& c) { return t < c.time; });
    // Returns the last candle at or before the time. With times 60, 120 and 180 and a time of 150,
    // upper_bound lands on index 2, which gives bar 1. A time before the first candle gives 0.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(it - candles.begin()) - 1);
}

}  // namespace kvale
