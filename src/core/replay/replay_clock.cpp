/*
 * Replays one-minute candles at a chosen timeframe. The minute index `minute_` is the position;
 * `index_` and whether the shown bar is still forming are derived from it. `load` swaps in new
 * data with a fresh fold cache, derives `series_` for the timeframe, and places the replay at the
 * end of bar 0. Changing the timeframe rebuilds `series_` from the shared cache and keeps the
 * minute. `revealed` rebuilds the current bar from only the minutes revealed so far.
 */
#include "core/replay/replay_clock.h"

#include <algorithm>

#include "core/chart/chart_geometry.h"

namespace kvale {

namespace {

// Both `base_` and `series_` start at this shared empty series, so they are never null and are
// dereferenced without checks.
const SeriesPtr& emptySeries() {
    static const SeriesPtr empty = std::make_shared<const CandleSeries>();
    return empty;
}

}  // namespace

ReplayClock::ReplayClock()
    : base_(emptySeries()), cache_(std::make_shared<Cache>()), series_(emptySeries()) {}

void ReplayClock::load(SeriesPtr minutes, Instrument instrument) {
    if (!minutes) {
        minutes = emptySeries();
    }
    base_ = std::move(minutes);
    instrument_ = std::move(instrument);
    // Folds of the old data must not be reused, so the map is replaced rather than cleared; copies
    // made earlier keep the old map.
    cache_ = std::make_shared<Cache>();
    derive();
    // Both positions are reset before `toBar`, so with empty data `toBar` returns early and both
    // stay -1.
    minute_ = -1;
    index_ = -1;
    toBar(0);
}

bool ReplayClock::relabel(const std::string& name) {
    if (hasData() && name != instrument_.name) {
        return false;
    }
    instrument_.name = name;
    return true;
}

void ReplayClock::derive() {
    if (base_->empty()) {
        series_ = emptySeries();
        return;
    }
    if (tf_ == Timeframe::M1) {
        // M1 shares the base pointer; the `series_ == base_` tests elsewhere use that to map bars
        // and minutes one to one.
        series_ = base_;
        return;
    }
    // `operator[]` inserts a null entry on first use; it is filled once and then seen by every
    // clock sharing this cache.
    auto& entry = (*cache_)[tf_];
    if (!entry) {
        entry = std::make_shared<const CandleSeries>(aggregateCandles(*base_, tf_));
    }
    series_ = entry;
}

void ReplayClock::setTimeframe(Timeframe tf) {
    tf_ = tf;
    derive();
    // Without data the minute is -1 and there is no bar to look up.
    if (minute_ >= 0) {
        setMinute(minute_);
    }
}

std::int64_t ReplayClock::barOfMinute(std::int64_t minute) const {
    if (series_ == base_) {
        return minute;
    }
    // Every bucket opens at or before its first minute, so some bar holds the minute.
    return barHoldingTime(*series_, (*base_)[static_cast<std::size_t>(minute)].time);
}

void ReplayClock::setMinute(std::int64_t minute) {
    minute_ = minute;
    index_ = barOfMinute(minute);
}

std::int64_t ReplayClock::firstMinuteOf(std::int64_t i) const {
    if (series_ == base_) {
        return i;
    }
    return firstBarAtOrAfter(*base_, (*series_)[static_cast<std::size_t>(i)].time);
}

std::int64_t ReplayClock::lastMinuteOf(std::int64_t i) const {
    if (series_ == base_) {
        return i;
    }
    // A bar's last minute is the one before the next bar's first minute. On M5 with minutes
    // 10:00–10:09 at indices 0–9, bar 0 ends at firstBarAtOrAfter(10:05) − 1 = 4. The final bar
    // runs to the last minute.
    if (i + 1 < static_cast<std::int64_t>(series_->size())) {
        return firstBarAtOrAfter(*base_, (*series_)[static_cast<std::size_t>(i + 1)].time) - 1;
    }
    return static_cast<std::int64_t>(base_->size()) - 1;
}

std::int64_t ReplayClock::minuteTime() const {
    return minute_ < 0 ? 0 : (*base_)[static_cast<std::size_t>(minute_)].time;
}

bool ReplayClock::forming() const {
    // False without data, because `index_` is then -1.
    return index_ >= 0 && minute_ < lastMinuteOf(index_);
}

bool ReplayClock::canStep() const {
    return forming() || (index_ >= 0 && index_ + 1 < static_cast<std::int64_t>(series_->size()));
}

bool ReplayClock::step() {
    if (forming()) {
        // The bar the replay stands in is completed first.
        minute_ = lastMinuteOf(index_);
        return true;
    }
    if (!canStep()) {
        return false;
    }
    // `canStep` has passed with nothing forming, so bar `index_ + 1` exists; `toBar` places the
    // replay at its end.
    toBar(index_ + 1);
    return true;
}

bool ReplayClock::back() {
    // Also covers no data, where `index_` is -1.
    if (index_ <= 0) {
        return false;
    }
    toBar(index_ - 1);
    return true;
}

void ReplayClock::toBar(std::int64_t i) {
    if (i < 0 || i >= static_cast<std::int64_t>(series_->size())) {
        return;
    }
    minute_ = lastMinuteOf(i);
    index_ = i;
}

void ReplayClock::toTime(std::int64_t time) {
    if (base_->empty()) {
        return;
    }
    const std::int64_t k = firstBarAtOrAfter(*base_, time);
    // A negative `k` means no minute lies at or after `time`, so the replay goes to the last
    // minute.
    setMinute(k < 0 ? static_cast<std::int64_t>(base_->size()) - 1 : k);
}

SeriesPtr ReplayClock::revealed() const {
    if (!forming()) {
        return series_;
    }
    // The bars before the current one are whole; the current one is folded from the
    // minutes revealed so far, and nothing after it is handed on.
    const auto k = static_cast<std::size_t>(index_);
    // Holds bars 0..k only. Bar k's time comes from the series; its prices and volume are rebuilt
    // from minutes first..minute_.
    auto series = std::make_shared<CandleSeries>(series_->begin(),
                                                 series_->begin() + static_cast<long>(k) + 1);
    const auto first = static_cast<std::size_t>(firstMinuteOf(index_));
    const auto last = static_cast<std::size_t>(minute_);
    Candle bar = (*series_)[k];
    const Candle& open = (*base_)[first];
    bar.open = open.open;
    bar.high = open.high;
    bar.low = open.low;
    bar.volume = 0;
    for (std::size_t m = first; m <= last; ++m) {
        const Candle& c = (*base_)[m];
        bar.high = std::max(bar.high, c.high);
        bar.low = std::min(bar.low, c.low);
        bar.volume += c.volume;
    }
    bar.close = (*base_)[last].close;
    series->back() = bar;
    return series;
}

}  // namespace kvale
