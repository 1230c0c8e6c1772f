#include "core/trading/journal_stats.h"

#include <algorithm>
#include <cmath>

namespace kvale {

JournalStats computeJournalStats(const std::vector<Trade>& trades) {
    JournalStats stats;
    double winSum = 0;
    double lossSum = 0;
    for (const Trade& t : trades) {
        if (t.status != TradeStatus::ClosedSl && t.status != TradeStatus::ClosedTp) {
            continue;
        }
        stats.closedTrades.push_back(t);
        stats.amountDecimals = std::max(stats.amountDecimals, t.priceDecimals);
        const double pnl = t.pnl.value_or(0.0);
        stats.totalPnl += pnl;
        if (pnl >= 0) {
            ++stats.wins;
            winSum += pnl;
        } else {
            ++stats.losses;
            lossSum += pnl;
        }
    }
    const auto closed = static_cast<double>(stats.closedTrades.size());
    if (closed > 0) {
        stats.winRate = static_cast<double>(stats.wins) / closed * 100.0;
    }
    if (stats.wins > 0) {
        stats.avgWin = winSum / stats.wins;
    }
    if (stats.losses > 0) {
        stats.avgLoss = std::fabs(lossSum / stats.losses);
    }
    // Averages times counts rather than the raw sums: that is the figure's definition,
    // and the two can differ in the last digit.
    if (stats.avgLoss > 0) {
        stats.profitFactor = (stats.avgWin * stats.wins) / (stats.avgLoss * stats.losses);
    }
    return stats;
}

bool spansInstruments(const std::vector<Trade>& trades) {
    return std::any_of(trades.begin(), trades.end(),
                       [&](const Trade& t) { return t.instrument != trades.front().instrument; });
}

std::string_view closeReasonText(const Trade& trade) {
    if (trade.closedByHand) {
        return "Closed";
    }
    return trade.status == TradeStatus::ClosedTp ? "TP Hit" : "SL Hit";
}

}  // namespace kvale
