// The main thread's cost of one replay step while playing at 20x (20 steps a second):
// the engine's step, every view it feeds and the painted frame, with no dialog open and
// with the journal dialog open over the blurred window. The "core_share" counter is the
// share of one core that 20 such steps a second take.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <ctime>
#include <memory>

#include "bench_series.h"
#include "core/store/workspace_store.h"
#include "views/app/app_identity.h"
#include "views/app/main_window.h"
#include "views/common/style.h"

namespace {

using namespace kvale;

using bench::minuteBars;

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_PlaybackStep(benchmark::State& state) {
    MemoryStore store;
    MainWindow window(&store);
    window.show();
    window.engine().loadData(minuteBars(200000), "XAUUSD");
    window.engine().setSpeed(20);
    if (state.range(0) != 0) {
        window.onOpenJournal();
    }
    for (int i = 0; i < 200; ++i) {
        window.engine().next();
    }
    QApplication::processEvents();
    const double cpuStart = threadCpuSeconds();
    std::int64_t steps = 0;
    for (auto _ : state) {
        window.engine().next();
        // Delivers the repaint that the step asked for, as the event loop would.
        QApplication::processEvents();
        ++steps;
    }
    const double perStep = (threadCpuSeconds() - cpuStart) / static_cast<double>(steps);
    state.counters["core_share"] = perStep * 20;
    state.SetLabel(state.range(0) != 0 ? "journal open" : "no dialog");
}
BENCHMARK(BM_PlaybackStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

int main(int argc, char** argv) {
    // A real display when there is one (the measure that matters); offscreen otherwise.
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
