// The start of every widget benchmark: the application, its identity and style.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>

#include "views/app/app_identity.h"
#include "views/common/style.h"

namespace kvale::bench {

// Runs the benchmarks of this program on a real display when there is one (the
// measure that matters), offscreen otherwise, with the program's identity and style.
inline int runWidgetBenchmarks(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    setApplicationIdentity();
    QApplication app(argc, argv);
    style::applyApplicationStyle();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace kvale::bench
