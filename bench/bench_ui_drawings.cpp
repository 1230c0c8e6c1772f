// The drawings pass with 500 drawings of every kind over a 1,000-bar window at
// 1400 × 900: the pass alone over a filled background (target: at most 6 ms), and
// the whole frame with candles, axes and crosshair around it. "Repeated" frames
// keep the drawings' layer between frames, as the chart does while only the
// crosshair moves; "Scrolled" ones keep it under a view that moves every frame, so
// that it is painted again each time; the others paint each frame from nothing.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/drawing/hit_test.h"
#include "views/chart/chart_paint.h"

namespace {

using namespace kvale;

// The window spans every bar: the frame below covers indices 0 to bars - 1, so all 1,000 candles
// are in view.
constexpr int bars = 1000;
// With 13 kinds cycled, 500 = 13 × 38 + 6, so TrendLine, Ray, HLine, VLine, Fib and FibPd get 39
// drawings each and the other kinds 38.
constexpr int drawingCount = 500;

// Built once before any timing; contextFor keeps pointers into its candles and drawings, so a
// Scene must outlive every RenderContext made from it and must not gain or lose drawings after
// that.
struct Scene {
    CandleSeries candles;
    std::vector<Drawing> drawings;
    ChartFrame frame;
};

// The fixed seed 3 gives the same walk and drawings on every run, so results compare across runs.
Scene makeScene() {
    Scene s;
    std::mt19937 rng(3);
    std::normal_distribution<double> step(0, 1.5);
    double price = 2000;
    for (int i = 0; i < bars; ++i) {
        const double open = price;
        price += step(rng);
        // Each bar's high and low sit one unit beyond its body, and its time is one minute after
        // the previous bar's.
        s.candles.push_back({1700000000 + i * 60LL, open, std::max(open, price) + 1,
                             std::min(open, price) - 1, price, 10});
    }
    constexpr std::array<DrawingTool, 13> kinds = {
        DrawingTool::TrendLine, DrawingTool::Ray,   DrawingTool::HLine, DrawingTool::VLine,
        DrawingTool::Fib,       DrawingTool::FibPd, DrawingTool::Rect,  DrawingTool::Circle,
        DrawingTool::Gann,      DrawingTool::Pen,   DrawingTool::Text,  DrawingTool::LongPos,
        DrawingTool::ShortPos};
    // Anchors stop at bar 940 so that a second point up to 50 bars later, at 990 at most, stays
    // inside the series.
    std::uniform_int_distribution<std::int64_t> bar(0, bars - 60);
    std::uniform_int_distribution<std::int64_t> span(3, 50);
    std::uniform_real_distribution<double> offset(-15, 15);
    for (int i = 0; i < drawingCount; ++i) {
        const DrawingTool tool = kinds[static_cast<std::size_t>(i) % kinds.size()];
        // Colours cycle through drawingColors and line widths through 1, 2 and 3.
        Drawing d =
            newDrawing(tool, std::string(drawingColors[i % drawingColors.size()]), 1 + i % 3);
        const std::int64_t t = bar(rng);
        // Anchors sit near that bar's close, up to 15 above or below it.
        const double p = s.candles[static_cast<std::size_t>(t)].close;
        d.points = {{t, p + offset(rng)}};
        if (tool == DrawingTool::Pen) {
            // As the pointer leaves it: one point per move, a few moves per bar.
            d.points.push_back(d.points.front());
            // The first point is doubled, then 39 more are added, 41 in all; time moves on one bar
            // at k = 3, 6, …, 39, so a stroke spans 13 bars, and each step moves the price by at
            // most 1.5.
            for (int k = 1; k < 40; ++k) {
                const DrawingPoint& last = d.points.back();
                d.points.push_back({last.t + (k % 3 == 0), last.p + offset(rng) / 10});
            }
        } else if (tool == DrawingTool::Text) {
            d.text = "Note " + std::to_string(i);
            d.fontSize = 14;
        } else if (!isOneClickTool(tool)) {
            // The second point is 3 to 50 bars after the first; position tools also get a third
            // point on the first point's bar.
            d.points.push_back({t + span(rng), p + offset(rng)});
            if (isPositionTool(tool)) {
                d.points.push_back({t, p + offset(rng)});
            }
        }
        // Only the last drawing is selected, so the selected state is painted exactly once per
        // frame.
        d.selected = i == drawingCount - 1;
        s.drawings.push_back(std::move(d));
    }
    // The frame is computed once from the whole series and every drawing's anchors; the drawings
    // benchmarks reuse it, so their timings leave this geometry out.
    s.frame = computeChartFrame(1400, 900, s.candles, 0, bars - 1, drawingAnchors(s.drawings));
    return s;
}

// The context points at the scene's candles and drawings, not at copies. Trades are left unset;
// the whole-frame benchmarks add a list themselves.
RenderContext contextFor(const Scene& s, QPainter* painter) {
    RenderContext rc;
    rc.ctx = painter;
    rc.takeFrame(s.frame);
    rc.candles = &s.candles;
    rc.tf = Timeframe::M1;
    for (const Drawing& d : s.drawings) {
        rc.drawings.push_back(&d);
    }
    return rc;
}

// No layer is given, so each iteration paints the background over the last frame and then every
// drawing from nothing.
void BM_DrawingsPass(benchmark::State& state) {
    const Scene scene = makeScene();
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        const RenderContext rc = contextFor(scene, &painter);
        paintBackground(rc);
        paintDrawings(rc);
    }
}
BENCHMARK(BM_DrawingsPass)->Unit(benchmark::kMillisecond);

void BM_DrawingsPassRepeated(benchmark::State& state) {
    const Scene scene = makeScene();
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    // The layer lives across iterations: the first one fills it and later ones may reuse it, since
    // the view never changes.
    DrawingLayer layer;
    for (auto _ : state) {
        QPainter painter(&image);
        RenderContext rc = contextFor(scene, &painter);
        rc.layer = &layer;
        paintBackground(rc);
        paintDrawings(rc);
    }
}
BENCHMARK(BM_DrawingsPassRepeated)->Unit(benchmark::kMillisecond);

// Every frame with the view one bar further on: nothing can be kept.
void BM_DrawingsPassScrolled(benchmark::State& state) {
    Scene scene = makeScene();
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    DrawingLayer layer;
    std::int64_t shift = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        RenderContext rc = contextFor(scene, &painter);
        // Alternating the start between 0 and 1 makes every frame's view differ from the one
        // before it, while the rest of the frame's geometry is kept.
        rc.view.start = (shift++ % 2);
        rc.layer = &layer;
        paintBackground(rc);
        paintDrawings(rc);
    }
}
BENCHMARK(BM_DrawingsPassScrolled)->Unit(benchmark::kMillisecond);

// The pass over the drawings of one kind only, to see where the time goes.
void BM_DrawingsOfOneKind(benchmark::State& state) {
    Scene scene = makeScene();
    // DenseRange runs over each integer from TrendLine's value to ShortPos's, and each one is cast
    // back to a DrawingTool.
    const auto kind = static_cast<DrawingTool>(state.range(0));
    // The frame was already computed from all 500 drawings' anchors, so each kind is painted under
    // the same geometry as in the full scene.
    std::erase_if(scene.drawings, [&](const Drawing& d) { return d.tool != kind; });
    state.SetLabel(std::string(drawingToolId(kind)));
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        const RenderContext rc = contextFor(scene, &painter);
        // No background pass runs here: the time is the drawing pass alone, and frames paint over
        // one another in the image.
        paintDrawings(rc);
    }
}
BENCHMARK(BM_DrawingsOfOneKind)
    ->DenseRange(static_cast<int>(DrawingTool::TrendLine), static_cast<int>(DrawingTool::ShortPos))
    ->Unit(benchmark::kMillisecond);

void BM_DrawingsOfOneKindRepeated(benchmark::State& state) {
    Scene scene = makeScene();
    const auto kind = static_cast<DrawingTool>(state.range(0));
    std::erase_if(scene.drawings, [&](const Drawing& d) { return d.tool != kind; });
    state.SetLabel(std::string(drawingToolId(kind)));
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    DrawingLayer layer;
    for (auto _ : state) {
        QPainter painter(&image);
        RenderContext rc = contextFor(scene, &painter);
        rc.layer = &layer;
        paintDrawings(rc);
    }
}
BENCHMARK(BM_DrawingsOfOneKindRepeated)
    ->DenseRange(static_cast<int>(DrawingTool::TrendLine), static_cast<int>(DrawingTool::ShortPos))
    ->Unit(benchmark::kMillisecond);

void BM_FrameWith500Drawings(benchmark::State& state) {
    const Scene scene = makeScene();
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    // An empty trade list, so the trade pass has a list to read but nothing to draw.
    const std::vector<Trade> trades;
    for (auto _ : state) {
        QPainter painter(&image);
        RenderContext rc = contextFor(scene, &painter);
        rc.trades = &trades;
        // The crosshair carries both its pixel position and the bar index and price the view maps
        // it to.
        rc.crosshair = CrosshairPoint{700, 400, rc.view.xToIndex(700), rc.view.yToPrice(400)};
        paintChart(rc);
    }
}
BENCHMARK(BM_FrameWith500Drawings)->Unit(benchmark::kMillisecond);

// A crosshair move: the whole frame again, the drawings' layer kept.
void BM_FrameWith500DrawingsRepeated(benchmark::State& state) {
    const Scene scene = makeScene();
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    const std::vector<Trade> trades;
    DrawingLayer layer;
    double x = 600;
    for (auto _ : state) {
        QPainter painter(&image);
        RenderContext rc = contextFor(scene, &painter);
        rc.trades = &trades;
        rc.layer = &layer;
        // x runs 603, 606, … 801 and then falls back to 600, moving the crosshair 3 pixels each
        // frame.
        x = x > 800 ? 600 : x + 3;
        rc.crosshair = CrosshairPoint{x, 400, rc.view.xToIndex(x), rc.view.yToPrice(400)};
        paintChart(rc);
    }
}
BENCHMARK(BM_FrameWith500DrawingsRepeated)->Unit(benchmark::kMillisecond);

// A scroll: the whole frame with the view one bar further on each time.
void BM_FrameWith500DrawingsScrolled(benchmark::State& state) {
    const Scene scene = makeScene();
    QImage image(1400, 900, QImage::Format_ARGB32_Premultiplied);
    const std::vector<Trade> trades;
    DrawingLayer layer;
    std::int64_t shift = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        RenderContext rc = contextFor(scene, &painter);
        rc.trades = &trades;
        rc.layer = &layer;
        rc.view.start = (shift++ % 2);
        rc.crosshair = CrosshairPoint{700, 400, rc.view.xToIndex(700), rc.view.yToPrice(400)};
        paintChart(rc);
    }
}
BENCHMARK(BM_FrameWith500DrawingsScrolled)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is chosen only when neither a platform nor a display is set, so a
    // user's choice or a real display stays in use.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication app(argc, argv);  // fonts need it
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
