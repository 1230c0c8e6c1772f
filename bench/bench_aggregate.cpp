// Folding five million one-minute bars into each coarser timeframe, as the engine
// does the first time a timeframe is selected.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "core/data/candle.h"
#include "core/data/civil_time.h"

namespace kvale {
namespace {

constexpr std::size_t candles = 5'000'000;

// Trading weeks from Sunday 22:00 to Friday 22:00 UTC with a random-walk price.
const CandleSeries& minuteSeries() {
    static const CandleSeries series = [] {
        CandleSeries s;
        s.reserve(candles);
        std::int64_t t = daysFromCivil(2010, 1, 3) * 86400 + 22 * 3600;  // a Sunday
        double price = 1100;
        std::uint64_t state = 88172645463325252ULL;
        while (s.size() < candles) {
            const std::int64_t weekEnd = t + 5 * 86400;
            for (; t < weekEnd && s.size() < candles; t += 60) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                const double step = static_cast<double>(state % 2001) / 1000.0 - 1.0;
                const double open = price;
                price = std::fabs(price + step) + 0.01;
                const double spread = static_cast<double>(state >> 54) / 1000.0;
                s.push_back({t, open, std::fmax(open, price) + spread,
                             std::fmin(open, price) - spread, price,
                             static_cast<double>(state % 500)});
            }
            t += 2 * 86400;
        }
        return s;
    }();
    return series;
}

void BM_Aggregate(benchmark::State& state) {
    const Timeframe tf = allTimeframes[static_cast<std::size_t>(state.range(0))];
    const CandleSeries& series = minuteSeries();
    std::size_t bars = 0;
    for (auto _ : state) {
        CandleSeries out = aggregateCandles(series, tf);
        bars = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(timeframeId(tf)));
    state.counters["bars"] = static_cast<double>(bars);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(series.size()));
}

// Every timeframe but "1m", which hands the series back unchanged.
BENCHMARK(BM_Aggregate)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvale
