// The journal PDF of 1,000 closed trades (21 pages), built and saved to a real file as
// "Download PDF" does it. Target: at most 50 ms median.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "bench_trades.h"
#include "core/trading/journal_pdf.h"

namespace {

using namespace kvale;

using bench::closedTrades;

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
