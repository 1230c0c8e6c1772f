#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/store/workspace_store.h"
#include "views/app/app_identity.h"
#include "views/app/main_window.h"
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
        kvale::settleUserFolderEnvironment();
        kvale::setApplicationIdentity();
        QApplication app(argc, argv);
        qInstallMessageHandler(previous);
        kvale::style::applyApplicationStyle();

        const std::string dataDirectory = kvale::resolveDataDirectory();
        kvale::MainWindow window(dataDirectory);
        window.show();
        // The window goes before the application: its import job stops and joins a
        // parse still running, and the store closes its database and lock.
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "K-Vale failed to run: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "K-Vale failed to run: unknown error\n");
    }
    return kvale::failedStartExitCode;
}
