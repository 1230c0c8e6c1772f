#include "views/app/playback_timer.h"

#include "core/replay/replay_engine.h"

namespace kvale {

PlaybackTimer::PlaybackTimer(ReplayEngine& engine, QObject* parent)
    : QObject(parent), engine_(engine) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { engine_.tick(); });
}

void PlaybackTimer::sync() {
    if (!engine_.isPlaying()) {
        timer_.stop();
        return;
    }
    if (!timer_.isActive() || generation_ != engine_.timerGeneration()) {
        generation_ = engine_.timerGeneration();
        // start() on a running timer restarts it, so the first tick after a change
        // comes one full new period later.
        timer_.start(engine_.timerPeriodMs());
    }
}

}  // namespace kvale
