// Start-up time: from process start to the main window's first painted frame.
// Each iteration starts this same executable as a child with "--probe"; the child
// builds the application and the main window exactly as the program does, and exits
// from the first paint event of the window. The parent times fork → exit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "views/app/app_identity.h"
#include "views/app/main_window.h"
#include "views/common/style.h"

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string selfPath;

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            QMetaObject::invokeMethod(
                qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool painted_ = false;
};

int probe(int argc, char** argv) {
    kvale::setApplicationIdentity();
    QApplication app(argc, argv);
    kvale::style::applyApplicationStyle();
    QTemporaryDir data;
    kvale::MainWindow window(data.path().toStdString());
    // The first Paint event of any widget of the window means a frame is being drawn;
    // it exits once the paint has been delivered.
    FirstPaint filter;
    app.installEventFilter(&filter);
    window.show();
    return app.exec();
}

#ifdef __linux__
void BM_StartToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            execl(selfPath.c_str(), selfPath.c_str(), "--probe", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("probe failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) {
        return probe(argc, argv);
    }
    selfPath = argv[0];
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
