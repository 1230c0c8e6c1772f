// Drives the replay engine's playback with a Qt timer on the user-interface thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace kvale {

class ReplayEngine;

/// Starts, stops and restarts one repeating timer as the engine asks, and ticks it.
class PlaybackTimer : public QObject {
    Q_OBJECT
public:
    explicit PlaybackTimer(ReplayEngine& engine, QObject* parent = nullptr);

    /// Brings the timer in line with the engine; call after every engine notification.
    void sync();
    bool isActive() const { return timer_.isActive(); }
    int interval() const { return timer_.interval(); }

private:
    ReplayEngine& engine_;
    QTimer timer_;
    std::uint64_t generation_ = 0;
};

}  // namespace kvale
