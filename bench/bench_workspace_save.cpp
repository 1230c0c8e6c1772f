// One workspace save as the engine does it after every change: the document of 500
// drawings and 500 trades, serialised and committed to a real SQLite file.
// Target: the full save at most 3 ms median.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdint>
#include <stdexcept>

#include "core/base/record_id.h"
#include "core/store/workspace.h"
#include "core/store/workspace_store.h"

namespace {

using namespace kvale;

// The two lists that one save writes. They are built once per benchmark, outside the timed loop,
// so only the save, serialisation or parse is measured.
struct Document {
    std::vector<Drawing> drawings;
    std::vector<Trade> trades;
};

// Deterministic: a fixed seed and a fixed step, so every run and every benchmark here gets the
// same 500 drawings and 500 trades.
Document makeDocument() {
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    // One linear congruential step on the 64-bit state, which returns the state's upper 31 bits.
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    // Cycled by index, so over 500 drawings the first 6 tools appear 39 times each and the other 7
    // appear 38 times each.
    constexpr std::array<DrawingTool, 13> kinds = {
        DrawingTool::TrendLine, DrawingTool::Ray,   DrawingTool::HLine, DrawingTool::VLine,
        DrawingTool::Fib,       DrawingTool::FibPd, DrawingTool::Rect,  DrawingTool::Circle,
        DrawingTool::Gann,      DrawingTool::Pen,   DrawingTool::Text,  DrawingTool::LongPos,
        DrawingTool::ShortPos};
    Document doc;
    for (int i = 0; i < 500; ++i) {
        Drawing d;
        // The millisecond part rises by one per drawing, so ids also differ in their time digits.
        d.id = makeId("d_", next(), 1700000000000 + i);
        d.tool = kinds[static_cast<std::size_t>(i) % kinds.size()];
        d.color = std::string(drawingColors[static_cast<std::size_t>(i) % drawingColors.size()]);
        d.width = 1 + static_cast<double>(i % 3);
        // Each drawing gets between 2 and 20 points, since next() % 19 is 0 to 18.
        const int count = 2 + static_cast<int>(next() % 19);
        for (int k = 0; k < count; ++k) {
            d.points.push_back(DrawingPoint{static_cast<std::int64_t>(next() % 100000),
                                            2000 + static_cast<double>(next() % 100000) / 100.0});
        }
        if (d.tool == DrawingTool::Text) {
            d.text = "Level " + std::to_string(i);
            d.fontSize = 14;
        }
        // This holds for i = 0, 50, …, 450, so 10 drawings carry their own fib levels and the rest
        // leave them unset.
        if (i % 50 == 0) {
            d.fibLevels = std::vector<FibLevel>{{0, "#ffffff"}, {0.618, "#f0b90b"}, {1, "#ffffff"}};
        }
        // Exactly one drawing has the selected flag set.
        if (i == 7) {
            d.selected = true;
        }
        doc.drawings.push_back(std::move(d));
    }
    for (int i = 0; i < 500; ++i) {
        Trade t;
        t.id = makeId("t_", next(), 1700000000000 + i);
        t.side = i % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        // These cycle through the first three OrderType values and the first five TradeStatus
        // values by their underlying numbers.
        t.orderType = static_cast<OrderType>(i % 3);
        t.status = static_cast<TradeStatus>(i % 5);
        t.entryTime = 1700000000 + i * 60;
        t.entryPrice = 2000 + static_cast<double>(next() % 100000) / 100.0;
        t.stopLoss = t.entryPrice - 5.25;
        // Two trades in three get a take-profit. The rest leave it unset, so both present and
        // absent optionals are serialised.
        if (i % 3 != 0) {
            t.takeProfit = t.entryPrice + 10.5;
        }
        // Quantities run from 0.1 to 1.0 in steps of 0.1.
        t.qty = 0.1 * (1 + i % 10);
        // Both closed statuses exit at the stop loss. With qty 0.3 the pnl is -5.25 × 0.3 =
        // -1.575.
        if (t.status == TradeStatus::ClosedSl || t.status == TradeStatus::ClosedTp) {
            t.exitTime = t.entryTime + 3600;
            t.exitPrice = *t.stopLoss;
            t.pnl = (*t.stopLoss - t.entryPrice) * t.qty;
        }
        doc.trades.push_back(std::move(t));
    }
    return doc;
}

// Argument 1: synchronous=FULL (the program's setting); 0: NORMAL, for comparison.
// FULL makes a commit durable across a power cut, at the price of one more flush.
void BM_WorkspaceSave(benchmark::State& state) {
    const Document doc = makeDocument();
    // QTemporaryDir removes its directory, and the database file in it, when it goes out of scope.
    QTemporaryDir dir;
    SqliteStore store(workspaceDatabasePath(dir.path().toStdString()));
    // A store that failed to open would time nothing real, so the run is marked as failed instead.
    if (!store.isOpen()) {
        state.SkipWithError("store did not open");
        return;
    }
    // range(0) is the 0 or 1 passed by Arg below.
    store.setFullSync(state.range(0) != 0);
    for (auto _ : state) {
        // Each iteration serialises the whole document and commits it, so both costs are timed
        // together.
        const bool ok =
            store.set(workspaceKey, serializeWorkspace(doc.drawings, doc.trades, "XAUUSD"));
        benchmark::DoNotOptimize(ok);
    }
}
// Five repetitions are run, and only their aggregates (mean, median, deviation) are reported. The
// target applies to the median.
BENCHMARK(BM_WorkspaceSave)
    ->ArgName("full")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// Serialisation alone, so that its share of the full save can be told apart from the commit.
void BM_WorkspaceSerialize(benchmark::State& state) {
    const Document doc = makeDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(serializeWorkspace(doc.drawings, doc.trades, "XAUUSD"));
    }
}
BENCHMARK(BM_WorkspaceSerialize)->Unit(benchmark::kMillisecond);

// The text is produced once, outside the loop; only parsing it is timed.
void BM_WorkspaceParse(benchmark::State& state) {
    const Document doc = makeDocument();
    const std::string text = serializeWorkspace(doc.drawings, doc.trades, "XAUUSD");
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseWorkspace(text));
    }
}
BENCHMARK(BM_WorkspaceParse)->Unit(benchmark::kMillisecond);

}  // namespace
