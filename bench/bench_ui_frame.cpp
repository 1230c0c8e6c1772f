// One whole chart frame, all ten passes, into an image the size of the initial
// window, with the per-repaint geometry included. Arguments: bars in the window and
// the device pixel ratio.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "core/drawing/hit_test.h"
#include "views/chart/chart_paint.h"

namespace {

using namespace kvale;

// Logical size of the surface; the image is this size multiplied by the device pixel ratio.
constexpr double surfaceW = 1400;
constexpr double surfaceH = 900;
// The widest window, 5,000 bars, ends on the last bar and starts at bar 1,000.
constexpr std::int64_t seriesBars = 6000;

struct Fixture {
    CandleSeries candles;
    std::vector<Drawing> drawings;
    std::vector<Trade> trades;
};

// A deterministic random walk of one-minute bars around 2000.
CandleSeries randomWalk(std::int64_t n) {
    // A 64-bit linear congruential step; next() divides the top 53 bits by 2^53, giving a double
    // in [0, 1) that is the same on every run.
    CandleSeries s;
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    const auto next = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
    };
    double price = 2000;
    for (std::int64_t i = 0; i < n; ++i) {
        const double open = price;
        // The close moves at most 2 from the open, and each wick reaches up to 1.5 beyond the
        // body.
        const double close = open + (next() - 0.5) * 4;
        const double high = std::max(open, close) + next() * 1.5;
        const double low = std::min(open, close) - next() * 1.5;
        s.push_back({1709251200 + 60 * i, open, high, low, close, 0});
        price = close;
    }
    return s;
}

Fixture makeFixture() {
    Fixture f;
    f.candles = randomWalk(seriesBars);
    const std::int64_t last = seriesBars - 1;
    const auto price = [&](std::int64_t i) { return f.candles[static_cast<std::size_t>(i)].close; };

    // Twenty drawings of mixed kinds, anchored inside the narrowest window.
    const DrawingTool kinds[] = {DrawingTool::TrendLine, DrawingTool::Ray,    DrawingTool::HLine,
                                 DrawingTool::VLine,     DrawingTool::Fib,    DrawingTool::FibPd,
                                 DrawingTool::Rect,      DrawingTool::Circle, DrawingTool::Gann,
                                 DrawingTool::Pen,       DrawingTool::Text,   DrawingTool::LongPos,
                                 DrawingTool::ShortPos};
    for (int k = 0; k < 20; ++k) {
        const DrawingTool tool = kinds[k % std::size(kinds)];
        Drawing d =
            newDrawing(tool, std::string(drawingColors[k % drawingColors.size()]), 1 + k % 3);
        // Anchors run from bar 5,889 (k = 0) to 5,984 (k = 19), all inside the 120-bar window,
        // which starts at 5,880.
        const std::int64_t a = last - 110 + 5 * k;
        // Pen strokes get 40 points, one-click tools 1, position tools 3 and the rest 2.
        const int pointCount = tool == DrawingTool::Pen ? 40
                               : isOneClickTool(tool)   ? 1
                               : isPositionTool(tool)   ? 3
                                                        : 2;
        for (int j = 0; j < pointCount; ++j) {
            // Pen points are one bar apart and the others eight; std::min keeps any point from
            // going past the last bar.
            const std::int64_t t = std::min(last, a + j * (tool == DrawingTool::Pen ? 1 : 8));
            // A freehand stroke follows the pointer smoothly; other anchors straddle the bars.
            const double p = tool == DrawingTool::Pen ? price(a) + 3 * std::sin(j / 6.0)
                                                      : price(t) + (j % 2 == 0 ? 1.5 : -1.5);
            d.points.push_back({t, p});
        }
        if (tool == DrawingTool::Text) {
            d.text = "Note";
        }
        d.selected = k == 7;
        f.drawings.push_back(std::move(d));
    }

    // Twenty trades over the whole series, every status.
    const TradeStatus statuses[] = {TradeStatus::Open, TradeStatus::Pending, TradeStatus::ClosedTp,
                                    TradeStatus::ClosedSl, TradeStatus::Cancelled};
    for (int k = 0; k < 20; ++k) {
        Trade t;
        t.id = "t_bench";
        t.status = statuses[k % std::size(statuses)];
        t.side = k % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        // Entries fall every 245 bars from bar 1,099 to 5,754, all inside the 5,000-bar window.
        const std::int64_t entry = last - 4900 + 245 * k;
        t.entryTime = f.candles[static_cast<std::size_t>(entry)].time;
        t.entryPrice = price(entry);
        const double dir = t.side == TradeSide::Long ? 1 : -1;
        t.stopLoss = t.entryPrice - dir * 5;
        t.takeProfit = t.entryPrice + dir * 10;
        if (t.status == TradeStatus::ClosedTp || t.status == TradeStatus::ClosedSl) {
            // Closed trades exit 150 bars after entry, never past the last bar, at their target or
            // their stop.
            const std::int64_t exit = std::min(last, entry + 150);
            t.exitTime = f.candles[static_cast<std::size_t>(exit)].time;
            t.exitPrice = t.status == TradeStatus::ClosedTp ? *t.takeProfit : *t.stopLoss;
        }
        f.trades.push_back(std::move(t));
    }
    return f;
}

// The fixture is a function-local static, built on the first call, which comes before the first
// timing loop, and shared by every benchmark and argument after that.
const Fixture& fixture() {
    static const Fixture f = makeFixture();
    return f;
}

// Frames whose every price text has `decimals` decimals.
void paintFrames(benchmark::State& state, int decimals) {
    const Fixture& f = fixture();
    const std::int64_t bars = state.range(0);
    const double ratio = static_cast<double>(state.range(1));
    const std::int64_t endIdx = seriesBars - 1;
    // For example, 5,000 bars start at index 1,000 and 120 bars at 5,880.
    const std::int64_t startIdx = endIdx - bars + 1;

    // The backing store outlives frames, as the widget's does.
    QImage image(static_cast<int>(surfaceW * ratio), static_cast<int>(surfaceH * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);

    for (auto _ : state) {
        QPainter painter(&image);
        // The frame geometry is computed inside the loop, so each timed frame includes it, as each
        // repaint does.
        const ChartFrame frame = computeChartFrame(surfaceW, surfaceH, f.candles, startIdx, endIdx,
                                                   drawingAnchors(f.drawings));
        RenderContext rc;
        rc.ctx = &painter;
        rc.takeFrame(frame);
        rc.candles = &f.candles;
        rc.priceDecimals = decimals;
        // The crosshair sits at (840, 360), 60% across and 40% down.
        const double cx = surfaceW * 0.6;
        const double cy = surfaceH * 0.4;
        rc.crosshair =
            CrosshairPoint{cx, cy, frame.viewMap.xToIndex(cx), frame.viewMap.yToPrice(cy)};
        for (const Drawing& d : f.drawings) {
            rc.drawings.push_back(&d);
        }
        rc.trades = &f.trades;
        paintChart(rc);
        // Painting is ended before the pixels are read, and DoNotOptimize keeps the work that
        // writes them from being dropped.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_ChartFrame(benchmark::State& state) {
    paintFrames(state, 2);
}
// Both window widths are run at ratios 1 and 2.
BENCHMARK(BM_ChartFrame)
    ->ArgNames({"bars", "ratio"})
    ->Args({5000, 1})
    ->Args({120, 1})
    ->Args({5000, 2})
    ->Args({120, 2})
    ->Unit(benchmark::kMillisecond);

// The same frames with five-decimal price texts: no slower than two.
void BM_ChartFrameFiveDecimals(benchmark::State& state) {
    paintFrames(state, 5);
}
// Only ratio 1 is run, to compare against the two-decimal frames of the same sizes.
BENCHMARK(BM_ChartFrameFiveDecimals)
    ->ArgNames({"bars", "ratio"})
    ->Args({5000, 1})
    ->Args({120, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // A GUI application has to exist before any QPainter paints text into the image.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
