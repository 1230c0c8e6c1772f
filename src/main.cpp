#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "views/app/app_identity.h"
#include "views/app/main_window.h"
#include "core/store/workspace_store.h"
#include "views/common/style.h"

namespace {

// Qt's own response to a fatal start-up error (no display, no platform plug-in) is
// to abort; the user gets our message and exit status 101 instead.
void fatalHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "K-Vale failed to run: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(kvale::failedStartExitCode);
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const QtMessageHandler previous = qInstallMessageHandler(fatalHandler);
        kvale::setApplicationIdentity();
        QApplication app(argc, argv);
        qInstallMessageHandler(previous);
        kvale::style::applyApplicationStyle();

        const std::string dataDirectory = kvale::resolveDataDirectory();
        kvale::MainWindow window(dataDirectory);
        window.show();
        const int status = app.exec();
        // A parse still running on its worker is abandoned with the process: leave at
        // once rather than tear down what the worker may still be using. Every change
        // is already in the store, so nothing is lost.
        std::fflush(nullptr);
        std::_Exit(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "K-Vale failed to run: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "K-Vale failed to run: unknown error\n");
    }
    return kvale::failedStartExitCode;
}
