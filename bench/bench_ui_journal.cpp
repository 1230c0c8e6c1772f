// The journal with 10,000 closed trades: from the dialog's inputs to a painted frame.
// Open: a new dialog takes the list and paints (what pressing "Journal" costs). Close
// one more: the list gains a closed trade while the journal is open (a replay step
// that closes a position). Step: a new list whose trades are all unchanged.
#include <benchmark/benchmark.h>

#include <QPixmap>

#include <string>
#include <vector>

#include "bench_trades.h"
#include "bench_widgets_main.h"
#include "views/trading/journal_dialog.h"

namespace {

using namespace kvale;

constexpr int tradeCount = 10000;

using bench::closedTrades;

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

// An open journal given the two lists in turn, one repaint each, as replay steps give it.
void showInTurn(benchmark::State& state, const TradeList& first, const TradeList& second) {
    QWidget host;
    JournalDialog dialog(&host);
    place(host, dialog);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        dialog.setInputs(flip ? first : second, "XAUUSD", Timeframe::M1);
        benchmark::DoNotOptimize(dialog.grab());
    }
}

void BM_OneMoreClosedTrade(benchmark::State& state) {
    std::vector<Trade> base = closedTrades(tradeCount + 1);
    const Trade last = base.back();
    base.pop_back();
    const TradeList before = listOf(base);
    base.push_back(last);
    const TradeList after = listOf(base);
    showInTurn(state, after, before);
}
BENCHMARK(BM_OneMoreClosedTrade)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_StepChangingNoTrade(benchmark::State& state) {
    const std::vector<Trade> trades = closedTrades(tradeCount);
    const TradeList a = listOf(trades);
    const TradeList b = listOf(trades);
    showInTurn(state, a, b);
}
BENCHMARK(BM_StepChangingNoTrade)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    return kvale::bench::runWidgetBenchmarks(argc, argv);
}
