// The journal PDF of 1,000 closed trades (21 pages), built and saved to a real file as
// "Download PDF" does it. Target: at most 50 ms median.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/trading/journal_pdf.h"

namespace {

using namespace kvale;

std::vector<Trade> closedTrades(int count) {
    std::vector<Trade> trades;
    for (int i = 0; i < count; ++i) {
        Trade t;
        t.id = "t_" + std::to_string(i);
        t.side = i % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        t.orderType = static_cast<OrderType>(i % 3);
        t.entryTime = 1'700'000'000 + i * 60;
        t.entryPrice = 2000 + i * 0.37;
        t.stopLoss = t.entryPrice - 5.25;
        if (i % 3 != 0) {
            t.takeProfit = t.entryPrice + 10.5;
        }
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

void BM_WriteJournalPdf(benchmark::State& state) {
    const JournalSubject subject{closedTrades(1000), "XAUUSD", "XAUUSD", false};
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath(QStringLiteral("journal.pdf")).toStdString();
    for (auto _ : state) {
        if (!writeJournalPdf(path, subject, "1H", "3/5/24 2:07:09 PM")) {
            state.SkipWithError("write failed");
            return;
        }
    }
}
BENCHMARK(BM_WriteJournalPdf)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
