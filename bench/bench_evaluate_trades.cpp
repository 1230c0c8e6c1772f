// evaluateTrades runs on every step of playback; the quiet case must not allocate.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/trading/trade.h"
#include "core/trading/trade_book.h"

namespace {

// Counts every call into the replaced global operator new in the process. The benchmarks read it
// before and after the call under test, so the difference is what that call allocated. Relaxed
// order is enough because only the count matters.
std::atomic<std::size_t> allocations{0};

// Used by the throwing forms. A zero-byte request still gets a one-byte block, so each call
// returns a distinct non-null pointer, and a failed malloc throws std::bad_alloc.
void* countedAlloc(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return countedAlloc(size);
}
void* operator new[](std::size_t size) {
    return countedAlloc(size);
}
// The nothrow form counts too, but returns null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Every delete form frees with std::free, matching the malloc in the new forms; the sized forms do
// not need their size argument.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace kvale {
namespace {

constexpr int tradeCount = 10'000;
constexpr double price = 2000;
constexpr std::int64_t barTime = 1'700'000'000;

// Every side, order type and status that is still live, with levels and entries far
// enough from `price` that the quiet bar below reaches none of them.
std::vector<Trade> liveBook() {
    std::vector<Trade> trades;
    trades.reserve(tradeCount);
    for (int i = 0; i < tradeCount; ++i) {
        Trade t;
        t.id = "t_bench" + std::to_string(i) + "xxxxxxxx";
        t.side = i % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        const bool isLong = t.side == TradeSide::Long;
        // The offset runs from 50 to 66, so every level below stays at least 40 away from the
        // quiet bar's 1995 to 2005 range. For i = 4 the trade is a pending long limit with entry
        // 1946 and stop 1936.
        const double offset = 50 + i % 17;
        switch (i % 3) {
            case 0:
                t.orderType = OrderType::Market;
                t.status = TradeStatus::Open;
                t.entryPrice = price;
                t.stopLoss = isLong ? price - offset : price + offset;
                t.takeProfit = isLong ? price + offset : price - offset;
                break;
            case 1:
                t.orderType = OrderType::Limit;
                t.status = TradeStatus::Pending;
                t.entryPrice = isLong ? price - offset : price + offset;
                t.stopLoss = isLong ? t.entryPrice - 10 : t.entryPrice + 10;
                break;
            default:
                t.orderType = OrderType::Stop;
                t.status = TradeStatus::Pending;
                t.entryPrice = isLong ? price + offset : price - offset;
                t.takeProfit = isLong ? t.entryPrice + 30 : t.entryPrice - 30;
                break;
        }
        // Entry is a minute before the bar, so the bar comes after every trade's entry.
        t.entryTime = barTime - 60;
        t.qty = 1 + i % 5;
        trades.push_back(std::move(t));
    }
    return trades;
}

const Candle quietBar{barTime, price, price + 5, price - 5, price + 1, 100};

void BM_EvaluateQuiet(benchmark::State& state) {
    const TradeList trades = std::make_shared<const std::vector<Trade>>(liveBook());
    std::size_t allocated = 0;
    for (auto _ : state) {
        const std::size_t before = allocations.load(std::memory_order_relaxed);
        TradeList result = tradebook::evaluateTrades(trades, quietBar);
        // The count taken between the two loads covers the evaluateTrades call; kAvgIterations
        // divides the running total by the number of iterations.
        allocated += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(result);
        // This compares pointers. Any new list, even one equal in content, counts as a change and
        // ends the run with an error.
        if (result != trades) {
            state.SkipWithError("a quiet bar changed the list");
            break;
        }
    }
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
    state.counters["trades"] = tradeCount;
}
BENCHMARK(BM_EvaluateQuiet)->Unit(benchmark::kMicrosecond);

// One open position at the end of the list closes: the full copy of the list, for scale.
void BM_EvaluateOneCloses(benchmark::State& state) {
    std::vector<Trade> book = liveBook();
    // The last entry (i = 9999) is already an open market trade, but a short. It is turned long
    // with a stop at 1999, which the bar's low of 1995 reaches.
    Trade& last = book.back();
    last.status = TradeStatus::Open;
    last.orderType = OrderType::Market;
    last.side = TradeSide::Long;
    last.entryPrice = price;
    last.stopLoss = price - 1;
    const TradeList trades = std::make_shared<const std::vector<Trade>>(std::move(book));
    std::size_t allocated = 0;
    for (auto _ : state) {
        const std::size_t before = allocations.load(std::memory_order_relaxed);
        // Every iteration starts from the same unchanged input, so the closing and the copy of the
        // list happen again each time.
        TradeList result = tradebook::evaluateTrades(trades, quietBar);
        allocated += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(result);
        if (result == trades) {
            state.SkipWithError("the position did not close");
            break;
        }
    }
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(allocated), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EvaluateOneCloses)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvale
