#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/chart/chart_geometry.h"

namespace kvale {
namespace {

constexpr double largest = std::numeric_limits<double>::max();
constexpr double inf = std::numeric_limits<double>::infinity();

CandleSeries bars(double low, double high) {
    CandleSeries series;
    for (int i = 0; i < 5; ++i) {
        series.push_back({i * 60, high, high, low, low, 0});
    }
    return series;
}

// Prices valid for import but near the largest double must still give a scale that
// can be drawn: finite edges, a finite span, and the bars inside it where they fit.
TEST(PriceRangeExtremes, EdgesAndSpanStayFinite) {
    struct Row {
        const char* name;
        CandleSeries candles;
        std::vector<PriceAnchor> anchors;
    };
    const std::vector<Row> rows = {
        {"flat at the largest double", bars(largest, largest), {}},
        {"near the largest double", bars(1e308, 1.7e308), {}},
        {"a drawing far below", bars(1e308, 1.5e308), {{2, -1e308}}},
        {"drawings at infinity and NaN",
         bars(2000, 2010),
         {{1, inf}, {2, -inf}, {3, std::numeric_limits<double>::quiet_NaN()}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PriceRange r = computePriceRange(row.candles, 0, 4, row.anchors);
        EXPECT_TRUE(std::isfinite(r.min) && std::isfinite(r.max));
        EXPECT_TRUE(std::isfinite(r.max - r.min));
        EXPECT_GT(r.max, r.min);
        EXPECT_GE(r.max, row.candles.front().high);
        const ViewMap map = buildViewMap(computeLayout(800, 500), 0, 4, r, 5);
        const double y = map.priceToY(row.candles.front().high);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_GE(y, 0);
    }
    // Ordinary prices are untouched by the anchors that cannot be drawn.
    const PriceRange plain = computePriceRange(bars(2000, 2010), 0, 4, {{1, inf}});
    EXPECT_NEAR(plain.min, 1999.2, 1e-9);
    EXPECT_NEAR(plain.max, 2010.8, 1e-9);
}

}  // namespace
}  // namespace kvale
