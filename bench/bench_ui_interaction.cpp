// Interaction latency of the main window on the offscreen platform:
//  - a pointer move over a 5,000-bar chart, from the event to the painted frame;
//  - "Load Data" of a 1,000,000-row import, from the confirmation to the first chart frame.
// Playback has its own benchmark (bench_ui_playback).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "bench_series.h"
#include "bench_widgets_main.h"
#include "core/store/workspace_store.h"
#include "views/app/main_window.h"
#include "views/chart/chart_canvas.h"
#include "views/import/import_job.h"

namespace {

using namespace kvale;

using bench::minuteBars;

void BM_PointerMoveToFrame(benchmark::State& state) {
    MemoryStore store;
    MainWindow window(&store);
    window.show();
    window.engine().setBarsVisible(5000);
    window.engine().loadData(minuteBars(20000), "XAUUSD");
    window.engine().jumpTo(1709632800 + 10000 * 60);
    window.engine().setStartIdx(window.engine().replayIndex() - 4999);
    QApplication::processEvents();
    ChartCanvas* chart = window.chart();
    double x = 100;
    for (auto _ : state) {
        x = x > 900 ? 100 : x + 7;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 300), chart->mapToGlobal(QPointF(x, 300)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        chart->repaint();  // paints synchronously, as the next frame would
    }
}
BENCHMARK(BM_PointerMoveToFrame)->Unit(benchmark::kMillisecond);

void BM_LoadDataToFirstFrame(benchmark::State& state) {
    MemoryStore store;
    MainWindow window(&store);
    window.show();
    QApplication::processEvents();
    const CandleSeries bars = minuteBars(1000000);
    // The worker answers with the prepared million rows, so only the load is timed.
    window.importJob().setParser([&bars](std::string_view, std::string_view) {
        ImportResult result;
        result.candles = bars;
        result.instrument = "XAUUSD";
        return std::variant<ImportResult, ParseError>(std::move(result));
    });
    QTemporaryFile file;
    file.open();
    file.write("time,open,high,low,close\n");
    file.close();
    for (auto _ : state) {
        state.PauseTiming();
        window.onUpload(file.fileName());
        while (window.importJob().loading()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        state.ResumeTiming();
        window.onConfirm();
        window.chart()->repaint();
    }
}
BENCHMARK(BM_LoadDataToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return kvale::bench::runWidgetBenchmarks(argc, argv);
}
