// The one top-level window: owns the replay engine and composes every view.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "replay/replay_engine.h"

namespace kvale {

class KeyValueStore;

/// The main window. Owns the store and the engine for the life of the process.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    /// `dataDirectory` holds the workspace store; empty means nothing is persisted.
    explicit MainWindow(const std::string& dataDirectory, QWidget* parent = nullptr);
    /// For tests: an engine over the given store (not owned; may be null).
    explicit MainWindow(KeyValueStore* store, QWidget* parent = nullptr);
    ~MainWindow() override;

    ReplayEngine& engine() { return *engine_; }

private:
    void build();

    std::unique_ptr<KeyValueStore> ownedStore_;
    std::unique_ptr<ReplayEngine> engine_;
};

}  // namespace kvale
