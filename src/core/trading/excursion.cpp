/*
 * Measures how far a position moved against and for its side.
 */
#include "core/trading/excursion.h"

#include <algorithm>

#include "core/trading/trade.h"

namespace kvale {

Excursion excursionOf(TradeSide side, double entry, const PriceExtremes& seen) {
    // Long at 100, low 98, high 105: adverse 2, favourable 5.
    const double low = std::min(seen.low, entry);
    const double high = std::max(seen.high, entry);
    if (side == TradeSide::Long) {
        return {entry - low, high - entry};
    }
    return {high - entry, entry - low};
}

}  // namespace kvale
