/*
 * Builds the top-level window around a replay engine over a key-value store. The store is either
 * one the window opens and owns from a data directory, or one passed in and left to its caller.
 * Both constructors then set the title, icon and size.
 */
#include "app/main_window.h"

#include "app/app_identity.h"
#include "replay/workspace_store.h"

namespace kvale {

namespace {

// An empty directory gives an in-memory store, whose contents end with the process.
std::unique_ptr<KeyValueStore> openStore(const std::string& dataDirectory) {
    if (dataDirectory.empty()) {
        return std::make_unique<MemoryStore>();
    }
    return std::make_unique<SqliteStore>(workspaceDatabasePath(dataDirectory));
}

}  // namespace

MainWindow::MainWindow(const std::string& dataDirectory, QWidget* parent)
    : QWidget(parent), ownedStore_(openStore(dataDirectory)) {
    // ownedStore_ is declared before engine_, so it is made first and destroyed after the engine
    // that holds its pointer.
    engine_ = std::make_unique<ReplayEngine>(ownedStore_.get());
    build();
}

MainWindow::MainWindow(KeyValueStore* store, QWidget* parent)
    : QWidget(parent), engine_(std::make_unique<ReplayEngine>(store)) {
    build();
}

MainWindow::~MainWindow() = default;

void MainWindow::build() {
    setWindowTitle(QString::fromUtf8(productName));
    setWindowIcon(applicationIcon());
    resize(1400, 900);
    setMinimumSize(1000, 650);
}

}  // namespace kvale
