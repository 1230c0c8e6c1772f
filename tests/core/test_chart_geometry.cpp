/*
 * Pins the numbers of the chart geometry: the plot area of a surface, the right-hand gap and bar
 * widths, and price ranges with their padding. It also covers conversions between bar index, price
 * and pixel, nice price ticks, time tick steps, and the frame that cuts a window to the series.
 * Most expectations are worked from an 800 by 500 surface whose plot area is 730 by 472, so each
 * can be checked by hand.
 */
#include <gtest/gtest.h>

#include "core/chart/chart_geometry.h"
#include "core/drawing/hit_test.h"

namespace kvale {
namespace {

// Every bar opens at low and closes at high, so the unpadded price extent of any run is exactly
// low to high.
CandleSeries flatBars(std::size_t count, double low, double high) {
    CandleSeries series;
    for (std::size_t i = 0; i < count; ++i) {
        series.push_back({static_cast<std::int64_t>(i) * 60, low, high, low, high, 0});
    }
    return series;
}

TEST(ChartGeometry, LayoutOfDefaultSurface) {
    const ChartLayout layout = computeLayout(800, 500);
    EXPECT_EQ(layout.chartWidth, 730);
    EXPECT_EQ(layout.chartHeight, 472);
    EXPECT_EQ(layout.right(), 730);
    EXPECT_EQ(layout.bottom(), 472);
    // 472 / 50 floors to 9 and 730 / 60 to 12, the same limits the tick tests below use for price
    // and time labels.
    EXPECT_EQ(static_cast<int>(layout.chartHeight / 50), 9);
    EXPECT_EQ(static_cast<int>(layout.chartWidth / 60), 12);
}

TEST(ChartGeometry, RightGapAndBarWidths) {
    struct Row {
        std::int64_t bars;
        std::int64_t gap;
        double barWidth;
        double bodyWidth;
    };
    // Bar width is 730 / (bars + gap) and the body 70 % of it, raised to 1 px when smaller; at
    // 5000 bars 0.7 × 730 / 5750 is about 0.09. The gaps here equal 15 % of the count with a floor
    // of 5: 18 for 120, and 3 raised to 5 for 20.
    const Row rows[] = {
        {120, 18, 730.0 / 138, 0.7 * 730.0 / 138},
        {20, 5, 730.0 / 25, 0.7 * 730.0 / 25},
        {1, 5, 730.0 / 6, 0.7 * 730.0 / 6},
        {5000, 750, 730.0 / 5750, 1.0},
    };
    const ChartLayout layout = computeLayout(800, 500);
    for (const auto& row : rows) {
        EXPECT_EQ(rightGapFor(row.bars), row.gap) << row.bars;
        const ViewMap map = buildViewMap(layout, 0, row.bars - 1, {0, 1}, row.gap);
        EXPECT_DOUBLE_EQ(map.barWidth, row.barWidth) << row.bars;
        EXPECT_DOUBLE_EQ(map.candleBodyWidth, row.bodyWidth) << row.bars;
    }
    // One bar is centred in the first of six slots.
    const ViewMap one = buildViewMap(layout, 7, 7, {0, 1}, 5);
    // Six slots of 730 / 6 each; the lone bar sits half a slot in, at 730 / 12.
    EXPECT_DOUBLE_EQ(one.indexToX(7), 730.0 / 12);
}

TEST(ChartGeometry, PriceRanges) {
    CandleSeries bars = flatBars(10, 1900, 1935);
    // Bars from 1900 to 1935 span 35 and are padded by 2.8 on each side, 8 % of the span.
    EXPECT_NEAR(computePriceRange(bars, 0, 9, {}).min, 1897.2, 1e-9);
    EXPECT_NEAR(computePriceRange(bars, 0, 9, {}).max, 1937.8, 1e-9);

    // A flat price of 2000 still gets a non-empty range, while flat zero stays 0..0 and an empty
    // series gives 0..1.
    const PriceRange flat = computePriceRange(flatBars(5, 2000, 2000), 0, 4, {});
    EXPECT_NEAR(flat.min, 1976.8, 1e-9);
    EXPECT_NEAR(flat.max, 2023.2, 1e-9);

    const PriceRange zero = computePriceRange(flatBars(5, 0, 0), 0, 4, {});
    EXPECT_EQ(zero.min, 0);
    EXPECT_EQ(zero.max, 0);
    const ViewMap map = buildViewMap(computeLayout(800, 500), 0, 4, zero, 5);
    EXPECT_EQ(map.priceToY(0), 0);  // span taken as 1: price 0 at the top edge

    const PriceRange none = computePriceRange({}, 0, 10, {});
    EXPECT_EQ(none.min, 0);
    EXPECT_EQ(none.max, 1);

    Drawing high;
    high.points = {{5, 2100}};
    // The drawing's level of 2100 enters the range only while its anchor falls within the bars
    // given, as the next case shows.
    EXPECT_GT(computePriceRange(bars, 0, 9, drawingAnchors({high})).max, 2100);
    high.points = {{12, 2100}};  // beyond the replay position: no effect
    EXPECT_NEAR(computePriceRange(bars, 0, 9, drawingAnchors({high})).max, 1937.8, 1e-9);
}

TEST(ChartGeometry, ConversionsRoundTrip) {
    const ChartLayout layout = computeLayout(1400, 900);
    // Window 100..219 with a gap of 18. Indices 90 to 259 reach both sides of the window and into
    // the gap, and each must convert to x and back to the same integer.
    const ViewMap map = buildViewMap(layout, 100, 219, {1900, 2000}, 18);
    for (std::int64_t i = 90; i < 260; ++i) {
        EXPECT_EQ(map.xToIndex(map.indexToX(static_cast<double>(i))), i);
    }
    EXPECT_GT(map.xToIndex(layout.right() + 10), 219 + 18);  // over the price strip
    EXPECT_DOUBLE_EQ(map.priceToY(2000), 0);
    EXPECT_DOUBLE_EQ(map.priceToY(1900), layout.chartHeight);
    EXPECT_NEAR(map.yToPrice(map.priceToY(1934.56)), 1934.56, 1e-9);
    EXPECT_LT(map.yToPrice(layout.height), 1900);  // over the time strip
}

TEST(ChartGeometry, NiceTicks) {
    // From 1900.37 to 1935.12 a step of 5 gives 1905..1935, seven ticks within the limit of 9.
    // Equal bounds give that one value, and a limit of 0 acts like 1.
    const auto a = niceTicks(1900.37, 1935.12, 9);
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a.front(), 1905);
    EXPECT_EQ(a.back(), 1935);
    const auto b = niceTicks(1897.2, 1937.8, 9);
    ASSERT_EQ(b.size(), 8u);
    EXPECT_EQ(b.front(), 1900);
    EXPECT_EQ(b.back(), 1935);
    EXPECT_EQ(niceTicks(5, 5, 9), std::vector<double>{5});
    EXPECT_EQ(niceTicks(0, 10, 0), niceTicks(0, 10, 1));
    const auto small = niceTicks(0.1, 0.5, 4);  // repeated addition of 0.1
    ASSERT_EQ(small.size(), 5u);
    EXPECT_EQ(small[2], 0.1 + 0.1 + 0.1);  // 0.30000000000000004, not 3 × 0.1
}

TEST(ChartGeometry, TimeTickSteps) {
    const ChartLayout layout = computeLayout(800, 500);  // 12 labels at most
    const CandleSeries bars = flatBars(25000, 1, 2);
    const std::pair<std::int64_t, std::int64_t> rows[] = {{120, 10}, {60, 5},     {30, 3},
                                                          {200, 20}, {5000, 500}, {20000, 1667}};
    for (const auto& [count, step] : rows) {
        // Each row shows count bars from index 3: the first tick lies at 3, the step is the
        // distance to the second, and the second's time is read from its bar. Steps are not a
        // plain ceiling of count / 12: 200 bars step 20, while 20000 step 1667.
        const auto ticks = timeTicks(bars, 3, 3 + count - 1, layout);
        ASSERT_GE(ticks.size(), 2u) << count;
        EXPECT_EQ(ticks[0].idx, 3) << count;
        EXPECT_EQ(ticks[1].idx - ticks[0].idx, step) << count;
        ASSERT_GE(ticks[1].idx, 0) << count;
        ASSERT_LT(static_cast<std::size_t>(ticks[1].idx), bars.size()) << count;
        EXPECT_EQ(ticks[1].t, bars[static_cast<std::size_t>(ticks[1].idx)].time);
    }
    // An end before the start gives no ticks, and so does a surface 120 px wide.
    EXPECT_TRUE(timeTicks(bars, 10, 9, layout).empty());
    EXPECT_TRUE(timeTicks(bars, 0, 10, computeLayout(120, 300)).empty());
}

TEST(ChartGeometry, FrameClampsWindowToSeries) {
    const CandleSeries bars = flatBars(50, 10, 20);
    // The window 10..80 is cut to the 50 bars, ending at 49, while the gap still comes from 71
    // bars (10), so there are 40 + 10 slots. With times 0, 60, 120 and on, the first at or after
    // 61 is bar 2, and a time past the last bar gives −1.
    const ChartFrame frame = computeChartFrame(800, 500, bars, 10, 80, {});
    EXPECT_EQ(frame.visibleStart, 10);
    EXPECT_EQ(frame.visibleEnd, 49);
    // The gap follows the window as handed over (71 bars → 10), the slots the clamp.
    EXPECT_DOUBLE_EQ(frame.viewMap.barWidth, 730.0 / (40 + 10));
    EXPECT_EQ(firstBarAtOrAfter(bars, 61), 2);
    EXPECT_EQ(firstBarAtOrAfter(bars, 60 * 49 + 1), -1);
}

}  // namespace
}  // namespace kvale
