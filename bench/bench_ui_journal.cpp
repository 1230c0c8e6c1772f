// The journal with 10,000 closed trades: from the dialog's inputs to a painted frame.
// Open: a new dialog takes the list and paints (what pressing "Journal" costs). Close
// one more: the list gains a closed trade while the journal is open (a replay step
// that closes a position). Step: a new list whose trades are all unchanged.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>

#include <string>
#include <vector>

#include "views/app/app_identity.h"
#include "views/common/style.h"
#include "views/trading/journal_dialog.h"

namespace {

using namespace kvale;

constexpr int tradeCount = 10000;

std::vector<Trade> closedTrades(int count) {
    std::vector<Trade> trades;
    trades.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Trade t;
        t.id = "t_" + std::to_string(i);
        t.instrument = "XAUUSD";
        t.side = i % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        t.orderType = static_cast<OrderType>(i % 3);
        t.entryTime = 1'700'000'000 + static_cast<std::int64_t>(i) * 600;
        t.entryPrice = 2000 + (i % 500) * 0.37;
        t.stopLoss = t.entryPrice - 5.25;
        t.takeProfit = t.entryPrice + 10.5;
        t.qty = 0.1 * (1 + i % 10);
        const bool stopped = i % 3 == 0;
        t.status = stopped ? TradeStatus::ClosedSl : TradeStatus::ClosedTp;
        t.exitTime = t.entryTime + 3600;
        t.exitPrice = stopped ? *t.stopLoss : *t.takeProfit;
        t.pnl = (*t.exitPrice - t.entryPrice) * t.qty * (t.side == TradeSide::Long ? 1 : -1);
        t.initialRisk = 5.25;
        t.mae = 0.25 * (i % 20);
        t.mfe = 0.5 * (i % 21);
        trades.push_back(t);
    }
    return trades;
}

TradeList listOf(std::vector<Trade> trades) {
    return std::make_shared<const std::vector<Trade>>(std::move(trades));
}

// The dialog as the layer shows it on a 1400 × 900 window.
void place(QWidget& host, JournalDialog& dialog) {
    host.resize(1400, 900);
    dialog.setGeometry(80, 67, 1240, 765);
}

void BM_OpenJournal(benchmark::State& state) {
    const TradeList trades = listOf(closedTrades(tradeCount));
    QWidget host;
    for (auto _ : state) {
        JournalDialog dialog(&host);
        place(host, dialog);
        dialog.setInputs(trades, "XAUUSD", Timeframe::M1);
        benchmark::DoNotOptimize(dialog.grab());
    }
}
BENCHMARK(BM_OpenJournal)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_OneMoreClosedTrade(benchmark::State& state) {
    std::vector<Trade> base = closedTrades(tradeCount + 1);
    const Trade last = base.back();
    base.pop_back();
    const TradeList before = listOf(base);
    base.push_back(last);
    const TradeList after = listOf(base);
    QWidget host;
    JournalDialog dialog(&host);
    place(host, dialog);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        dialog.setInputs(flip ? after : before, "XAUUSD", Timeframe::M1);
        benchmark::DoNotOptimize(dialog.grab());
    }
}
BENCHMARK(BM_OneMoreClosedTrade)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_StepChangingNoTrade(benchmark::State& state) {
    const std::vector<Trade> trades = closedTrades(tradeCount);
    const TradeList a = listOf(trades);
    const TradeList b = listOf(trades);
    QWidget host;
    JournalDialog dialog(&host);
    place(host, dialog);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        dialog.setInputs(flip ? a : b, "XAUUSD", Timeframe::M1);
        benchmark::DoNotOptimize(dialog.grab());
    }
}
BENCHMARK(BM_StepChangingNoTrade)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    kvale::setApplicationIdentity();
    QApplication app(argc, argv);
    kvale::style::applyApplicationStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
