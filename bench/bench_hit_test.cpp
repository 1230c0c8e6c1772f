// A press on the chart with the cursor: 2,000 drawings of every kind, walked from the
// last to the first with the anchor test and the body test for each, as a press does
// for the selected drawing (here for all, the worse case), at a point that hits none.
// Target: at most 200 µs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "core/chart/chart_geometry.h"
#include "core/drawing/hit_test.h"

namespace {

using namespace kvale;

constexpr int bars = 1000;
constexpr int drawingCount = 2000;

CandleSeries makeCandles() {
    CandleSeries candles;
    std::mt19937 rng(7);
    std::normal_distribution<double> step(0, 1.5);
    double price = 2000;
    for (int i = 0; i < bars; ++i) {
        const double open = price;
        price += step(rng);
        candles.push_back({1700000000 + i * 60LL, open, std::max(open, price) + 1,
                           std::min(open, price) - 1, price, 10});
    }
    return candles;
}

std::vector<Drawing> makeDrawings(double lo, double hi) {
    constexpr std::array<DrawingTool, 13> kinds = {
        DrawingTool::TrendLine, DrawingTool::Ray,   DrawingTool::HLine, DrawingTool::VLine,
        DrawingTool::Fib,       DrawingTool::FibPd, DrawingTool::Rect,  DrawingTool::Circle,
        DrawingTool::Gann,      DrawingTool::Pen,   DrawingTool::Text,  DrawingTool::LongPos,
        DrawingTool::ShortPos};
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::int64_t> bar(0, bars - 60);
    std::uniform_int_distribution<std::int64_t> span(3, 50);
    // Prices stay clear of the top of the plot area, where the press lands.
    std::uniform_real_distribution<double> price(lo, lo + (hi - lo) * 0.7);
    std::vector<Drawing> drawings;
    for (int i = 0; i < drawingCount; ++i) {
        Drawing d;
        d.tool = kinds[static_cast<std::size_t>(i) % kinds.size()];
        const std::int64_t t = bar(rng);
        const double p = price(rng);
        d.points = {{t, p}};
        if (d.tool == DrawingTool::Pen) {
            for (int k = 1; k < 40; ++k) {
                d.points.push_back({t + k, price(rng)});
            }
        } else if (d.tool == DrawingTool::Text) {
            d.text = "Note " + std::to_string(i);
        } else if (d.tool != DrawingTool::HLine && d.tool != DrawingTool::VLine) {
            d.points.push_back({t + span(rng), price(rng)});
            if (d.tool == DrawingTool::LongPos || d.tool == DrawingTool::ShortPos) {
                d.points.push_back({t, price(rng)});
            }
        }
        drawings.push_back(std::move(d));
    }
    return drawings;
}

void BM_PressAgainst2000Drawings(benchmark::State& state) {
    const CandleSeries candles = makeCandles();
    const ChartFrame probe = computeChartFrame(1400, 900, candles, 0, bars - 1, {});
    const std::vector<Drawing> drawings = makeDrawings(probe.priceRange.min, probe.priceRange.max);
    const ChartFrame frame =
        computeChartFrame(1400, 900, candles, 0, bars - 1, drawingAnchors(drawings));
    const ToScreen toScreen{frame.viewMap};
    // Over the right part of the empty slots near the top edge: below every drawing's reach.
    const double x = frame.layout.right() - 20;
    const double y = frame.layout.chartTop + 10;
    for (const Drawing& d : drawings) {
        if (hitTestDrawing(d, x, y, toScreen) || hitTestHandle(d, x, y, toScreen) >= 0) {
            state.SkipWithError("the press point hits a drawing");
            return;
        }
    }
    for (auto _ : state) {
        int found = -1;
        for (auto it = drawings.rbegin(); it != drawings.rend(); ++it) {
            if (hitTestHandle(*it, x, y, toScreen) >= 0 || hitTestDrawing(*it, x, y, toScreen)) {
                found = static_cast<int>(drawings.rend() - it - 1);
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PressAgainst2000Drawings)->Unit(benchmark::kMicrosecond);

}  // namespace
