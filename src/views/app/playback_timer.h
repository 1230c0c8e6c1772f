// Drives the replay engine's playback with a Qt timer on the user-interface thread.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

#include "core/replay/replay_engine.h"

namespace kvale {

/// Starts, stops and restarts one repeating timer as asked, and calls `onTick` on each
/// of its ticks. It knows the engine's request, not the engine.
class PlaybackTimer : public QObject {
    Q_OBJECT
public:
    explicit PlaybackTimer(std::function<void()> onTick, QObject* parent = nullptr);

    /// Brings the timer in line with the request; call after every engine notification.
    void sync(const TimerRequest& request);
    bool isActive() const { return timer_.isActive(); }
    int interval() const { return timer_.interval(); }

private:
    std::function<void()> onTick_;
    QTimer timer_;
    std::uint64_t generation_ = 0;
};

}  // namespace kvale
