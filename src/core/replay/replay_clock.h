// The replay's position in time: the data, the timeframe and the last revealed minute.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "core/data/candle.h"
#include "core/data/instrument.h"

namespace kvale {

/// The one-minute data with its instrument, the timeframe shown and the replay minute,
/// the only position: the bar shown, whether it is still forming and what a step
/// reveals are all derived from that minute, so no two positions can disagree.
/// Copies share the folded series; equality compares the position and the data.
class ReplayClock {
public:
    ReplayClock();

    /// New data: the replay stands at the end of the first bar of the timeframe.
    void load(SeriesPtr minutes, Instrument instrument);
    /// The name shown before any data is loaded; with data the name is the data's.
    /// False when refused (data is loaded under another name).
    bool relabel(const std::string& name);
    /// Another timeframe: the replay minute stays, the bar holding it is shown.
    void setTimeframe(Timeframe tf);

    /// Completes the forming bar, or reveals the next bar whole. False at the end.
    bool step();
    /// Back to the previous bar, complete. On the first bar the replay stays: completing
    /// a forming first bar would reveal minutes not yet seen. False when it stays.
    bool back();
    /// To bar `i` of the current series, complete; nothing when there is no such bar.
    void toBar(std::int64_t i);
    /// To the minute at (or next after) `time`, the last one when every minute is
    /// earlier; nothing without data.
    void toTime(std::int64_t time);

    const SeriesPtr& minutes() const { return base_; }
    const SeriesPtr& series() const { return series_; }
    Timeframe tf() const { return tf_; }
    const Instrument& instrument() const { return instrument_; }
    bool hasData() const { return !base_->empty(); }
    /// Index into `minutes` of the last revealed minute; -1 without data.
    std::int64_t minute() const { return minute_; }
    /// The bar of `series` that holds the replay minute; -1 without data.
    std::int64_t index() const { return index_; }
    /// Opening time of the replay minute (0 without data).
    std::int64_t minuteTime() const;
    /// True while the shown bar still has minutes to reveal.
    bool forming() const;
    bool canStep() const;
    /// The first and last minutes of bar `i` of the current series.
    std::int64_t firstMinuteOf(std::int64_t i) const;
    std::int64_t lastMinuteOf(std::int64_t i) const;
    /// The current series as revealed: bars up to the shown one, that one folded only
    /// from the minutes revealed so far. The series itself when the bar is complete.
    SeriesPtr revealed() const;

    bool operator==(const ReplayClock&) const = default;

private:
    using Cache = std::map<Timeframe, SeriesPtr>;
    void derive();
    std::int64_t barOfMinute(std::int64_t minute) const;
    void setMinute(std::int64_t minute);

    SeriesPtr base_;
    Instrument instrument_;
    // Folding is costly and the same for every copy of this data.
    std::shared_ptr<Cache> cache_;
    Timeframe tf_ = Timeframe::M1;
    SeriesPtr series_;
    std::int64_t minute_ = -1;
    // Derived from `minute_` alone, kept for speed.
    std::int64_t index_ = -1;
};

}  // namespace kvale
