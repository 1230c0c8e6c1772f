#include "views/app/playback_timer.h"

#include <utility>

namespace kvale {

PlaybackTimer::PlaybackTimer(std::function<void()> onTick, QObject* parent)
    : QObject(parent), onTick_(std::move(onTick)) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (onTick_) {
            onTick_();
        }
    });
}

void PlaybackTimer::sync(const TimerRequest& request) {
    if (!request.playing) {
        timer_.stop();
        return;
    }
    if (!timer_.isActive() || generation_ != request.generation) {
        generation_ = request.generation;
        // start() on a running timer restarts it, so the first tick after a change
        // comes one full new period later.
        timer_.start(request.periodMs);
    }
}

}  // namespace kvale
