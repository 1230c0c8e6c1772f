// What playing costs, measured as the program plays: the engine's own timer drives
// ten seconds of playback at 20x (20 steps a second) through the event loop, so every
// step and repaint happen as they do for a user; an open dialog keeps the blurred
// backdrop it took on opening. core_share is the processor time of the whole process
// (every thread) over the wall time: the share of one core that playing takes.
// Arguments: 0 no dialog, 1 Settings open, 2 the journal open (with a hundred closed
// trades).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <ctime>
#include <vector>

#include "bench_series.h"
#include "bench_widgets_main.h"
#include "core/store/workspace_store.h"
#include "views/app/main_window.h"

namespace {

using namespace kvale;

using bench::minuteBars;

constexpr int playSeconds = 10;

// Closed trades for the journal to list, one an hour.
void addClosedTrades(ReplayEngine& engine, const CandleSeries& bars) {
    for (int k = 0; k < 100; ++k) {
        const Candle& entry = bars.at(60 * static_cast<std::size_t>(k));
        Trade t;
        t.id = "bench-" + std::to_string(k);
        t.side = k % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        t.orderType = OrderType::Market;
        t.status = k % 3 == 0 ? TradeStatus::ClosedSl : TradeStatus::ClosedTp;
        t.entryPrice = entry.close;
        t.qty = 1;
        t.entryTime = entry.time;
        t.exitPrice = entry.close + (k % 3 == 0 ? -2 : 3);
        t.exitTime = entry.time + 1800;
        t.pnl = (*t.exitPrice - t.entryPrice) * (t.side == TradeSide::Long ? 1 : -1);
        t.instrument = "XAUUSD";
        engine.addTrade(t);
    }
}

void BM_PlaybackAt20x(benchmark::State& state) {
    const int dialog = static_cast<int>(state.range(0));
    MemoryStore store;
    MainWindow window(&store);
    window.resize(1400, 900);
    window.show();
    const CandleSeries bars = minuteBars(20000);
    window.engine().loadData(bars, "XAUUSD");
    // After the closed trades, so the journal lists what the replay has passed.
    window.engine().jumpTo(bars[7000].time);
    window.engine().setSpeed(20);
    if (dialog == 2) {
        addClosedTrades(window.engine(), bars);
        window.onOpenJournal();
    } else if (dialog == 1) {
        window.onOpenSettings();
    }
    QApplication::processEvents();
    double share = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        const std::int64_t before = window.engine().replayIndex();
        window.engine().play();
        const std::clock_t cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(playSeconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall0;
        window.engine().pause();
        steps = window.engine().replayIndex() - before;
        share = cpu / wall.count();
        state.SetIterationTime(cpu);
    }
    state.counters["core_share"] = share;
    // Fewer than 20 a second means the program could not keep up.
    state.counters["steps"] = static_cast<double>(steps);
    state.SetLabel(dialog == 2 ? "journal open" : dialog == 1 ? "settings open" : "no dialog");
}
BENCHMARK(BM_PlaybackAt20x)
    ->ArgNames({"dialog"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return kvale::bench::runWidgetBenchmarks(argc, argv);
}
