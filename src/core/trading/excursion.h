// How far an open position went against and for its trader, from the minutes it saw.
#pragma once

#include <limits>
#include <memory>

#include "core/data/candle.h"

namespace kvale {

enum class TradeSide;

/// The lowest low and highest high a position has seen since its fill.
struct PriceExtremes {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();

    void take(const Candle& minute) {
        low = minute.low < low ? minute.low : low;
        high = minute.high > high ? minute.high : high;
    }
    void take(double price) {
        low = price < low ? price : low;
        high = price > high ? price : high;
    }
};

/// Adverse and favourable excursion in price, both ≥ 0.
struct Excursion {
    double adverse = 0;
    double favourable = 0;
};

/// The excursion of a position entered at `entry` that has seen `seen`. The entry itself
/// is a price the position stood at, so neither side is ever negative.
Excursion excursionOf(TradeSide side, double entry, const PriceExtremes& seen);

/// The running extremes of an open trade, shared by every copy of the record so that
/// following the minutes never makes a new trade list; it takes no part in comparing
/// trades and is not stored (reloaded minutes rebuild it, since a trade replays every
/// minute after its fill).
class ExcursionTrack {
public:
    PriceExtremes& extremes() const {
        if (!state_) {
            state_ = std::make_shared<PriceExtremes>();
        }
        return *state_;
    }
    bool operator==(const ExcursionTrack&) const { return true; }

private:
    mutable std::shared_ptr<PriceExtremes> state_;
};

}  // namespace kvale
