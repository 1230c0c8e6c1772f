#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "core/store/workspace_store.h"
#include "views/app/app_identity.h"
#include "views/app/main_window.h"
#include "views/common/style.h"

namespace {

// A Windows program started from its menu entry has no terminal: without a box the
// failure would be silent.
void showFailure([[maybe_unused]] const QString& message) {
#ifdef _WIN32
    const QString whole = QStringLiteral("K-Vale failed to run: ") + message;
    const std::wstring text = whole.toStdWString();
    MessageBoxW(nullptr, text.c_str(), L"K-Vale", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#endif
}

// Qt's own response to a fatal start-up error (no display, no platform plug-in) is
// to abort; the user gets our message and exit status 101 instead.
void fatalHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "K-Vale failed to run: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
        showFailure(message);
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
        showFailure(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        std::fprintf(stderr, "K-Vale failed to run: unknown error\n");
        showFailure(QStringLiteral("unknown error"));
    }
    return kvale::failedStartExitCode;
}
