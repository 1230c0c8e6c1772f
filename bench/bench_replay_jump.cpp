// A forward jump plays every minute it passes over against the open trades: a year of
// one-minute bars with ten open positions must stay well under 50 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_series.h"
#include "core/replay/replay_engine.h"

namespace kvale {
namespace {

constexpr std::size_t yearOfMinutes = 365 * 1440;
constexpr int openTrades = 10;

// Levels far outside the walk, so every minute is tested and none settles a trade.
void addOpenTrades(ReplayEngine& engine) {
    for (int i = 0; i < openTrades; ++i) {
        Trade t;
        t.id = "t_bench" + std::to_string(i);
        t.side = i % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        t.orderType = OrderType::Market;
        t.status = TradeStatus::Open;
        t.entryTime = engine.replayMinuteTime();
        t.entryPrice = 2000;
        t.stopLoss = t.side == TradeSide::Long ? 500.0 : 3500.0;
        t.takeProfit = t.side == TradeSide::Long ? 3500.0 : 500.0;
        engine.addTrade(t);
    }
}

void BM_JumpForwardOverAYear(benchmark::State& state) {
    ReplayEngine engine;
    engine.loadData(bench::minuteBars(yearOfMinutes), "XAUUSD");
    addOpenTrades(engine);
    const std::int64_t last = engine.baseCandles().back().time;
    const TradeList before = engine.trades();
    for (auto _ : state) {
        state.PauseTiming();
        engine.reset();  // back in time: tests nothing
        state.ResumeTiming();
        engine.jumpTo(last);
        if (engine.trades() != before) {
            state.SkipWithError("a level far from the walk was reached");
            break;
        }
    }
    state.counters["minutes"] = static_cast<double>(yearOfMinutes);
}
BENCHMARK(BM_JumpForwardOverAYear)->Unit(benchmark::kMillisecond);

// A switch to a coarse timeframe in the middle of a bucket folds the revealed minutes
// of the forming bar: at most a month of minutes on "1M".
void BM_SwitchIntoFormingMonth(benchmark::State& state) {
    ReplayEngine engine;
    engine.loadData(bench::minuteBars(yearOfMinutes), "XAUUSD");
    const std::int64_t middle = engine.baseCandles()[yearOfMinutes / 2].time;
    engine.jumpTo(bucketStart(middle, Timeframe::MN1) + 28 * 86400);  // 28 days formed
    for (auto _ : state) {
        engine.setTf(Timeframe::MN1);
        engine.setTf(Timeframe::M1);
    }
}
BENCHMARK(BM_SwitchIntoFormingMonth)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kvale
