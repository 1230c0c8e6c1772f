/*
 * Computes the journal's summary figures from a trade list. computeJournalStats keeps only the
 * closed trades and sums their wins and losses. From those sums it derives the averages, the
 * profit factor and the expectancy in R. addCurveFigures then replays the same trades in exit-time
 * order to build the equity curve, the drawdown and the losing streak. The other functions split a
 * list by instrument in order of first appearance and format times, durations and R values as
 * text.
 */
#include "core/trading/journal_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numeric>

#include "core/data/civil_time.h"
#include "core/data/format.h"

namespace kvale {

namespace {

// Only stop-loss and take-profit closes count, so pending, open and cancelled trades never reach
// any figure.
bool isClosed(const Trade& t) {
    return t.status == TradeStatus::ClosedSl || t.status == TradeStatus::ClosedTp;
}

// Equity, drawdown and streaks follow the order in which trades closed, not the order
// they were placed in; trades closed on the same minute keep their list order.
void addCurveFigures(JournalStats& stats) {
    // Sorting indices rather than the trades leaves closedTrades in list order while the curve
    // follows exit order; a trade without exitTime sorts as 0, ahead of all others.
    std::vector<std::size_t> order(stats.closedTrades.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return stats.closedTrades[a].exitTime.value_or(0) <
               stats.closedTrades[b].exitTime.value_or(0);
    });
    double equity = 0;
    double peak = 0;
    int streak = 0;
    stats.equity.reserve(order.size());
    for (const std::size_t i : order) {
        const double pnl = stats.closedTrades[i].pnl.value_or(0.0);
        equity += pnl;
        stats.equity.push_back(equity);
        peak = std::max(peak, equity);
        // Example: P&Ls +10, -4, -6 give equity 10, 6, 0 with peak 10, so the falls are 0, 4 and
        // 10, and the drawdown ends at 10, a share of 100%.
        const double fall = peak - equity;
        // An equal fall later, from a peak above 0, gives the share the first could not.
        if (fall > stats.maxDrawdown ||
            (fall > 0 && fall == stats.maxDrawdown && !stats.maxDrawdownShare && peak > 0)) {
            stats.maxDrawdown = fall;
            stats.maxDrawdownShare =
                peak > 0 ? std::optional<double>(fall / peak * 100.0) : std::nullopt;
        }
        // Only a negative P&L extends the streak; a win or a result of exactly 0 resets it.
        streak = pnl < 0 ? streak + 1 : 0;
        stats.longestLosingStreak = std::max(stats.longestLosingStreak, streak);
    }
}

}  // namespace

JournalStats computeJournalStats(const std::vector<Trade>& trades) {
    JournalStats stats;
    double winSum = 0;
    double lossSum = 0;
    for (const Trade& t : trades) {
        if (!isClosed(t)) {
            continue;
        }
        stats.closedTrades.push_back(t);
        // The finest precision wins: one trade with 5 decimals and one with 2 give 5.
        stats.amountDecimals = std::max(stats.amountDecimals, t.priceDecimals);
        const double pnl = t.pnl.value_or(0.0);
        stats.totalPnl += pnl;
        // A P&L of exactly 0 counts as a win, matching the header's definition of wins.
        if (pnl >= 0) {
            ++stats.wins;
            winSum += pnl;
        } else {
            ++stats.losses;
            lossSum += pnl;
        }
        // Trades without a positive initial risk or quantity get no R, so they stay out of
        // tradesWithRisk and avgR.
        if (const auto r = resultInR(t)) {
            ++stats.tradesWithRisk;
            stats.sumR += *r;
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
        // Example: 2 wins averaging 15 and 3 losses averaging 5 give 30 / 15 = 2; the guard means
        // losses > 0, so the divisor is never 0.
        stats.profitFactor = (stats.avgWin * stats.wins) / (stats.avgLoss * stats.losses);
    }
    if (stats.tradesWithRisk > 0) {
        stats.avgR = stats.sumR / stats.tradesWithRisk;
    }
    addCurveFigures(stats);
    return stats;
}

std::vector<std::string> journalInstruments(const std::vector<Trade>& trades,
                                            std::string_view loaded) {
    std::vector<std::string> out;
    if (!loaded.empty()) {
        out.emplace_back(loaded);
    }
    for (const Trade& t : trades) {
        // Duplicates are found by a linear search, so the work grows with the square of the number
        // of distinct instruments.
        if (std::find(out.begin(), out.end(), t.instrument) == out.end()) {
            out.push_back(t.instrument);
        }
    }
    return out;
}

std::vector<InstrumentJournal> journalsByInstrument(const std::vector<Trade>& trades) {
    std::vector<InstrumentJournal> out;
    // Matching is by exact name, so trades naming no instrument form their own record under the
    // empty name.
    for (const std::string& name : journalInstruments(trades, {})) {
        std::vector<Trade> own;
        std::copy_if(trades.begin(), trades.end(), std::back_inserter(own),
                     [&](const Trade& t) { return t.instrument == name; });
        out.push_back({name, computeJournalStats(own)});
    }
    return out;
}

std::vector<Trade> tradesOfInstrument(const std::vector<Trade>& trades,
                                      std::string_view instrument) {
    std::vector<Trade> out;
    std::copy_if(trades.begin(), trades.end(), std::back_inserter(out),
                 [&](const Trade& t) { return belongsTo(t, instrument); });
    return out;
}

bool spansInstruments(const std::vector<Trade>& trades) {
    // On an empty list any_of never calls the lambda, so front() is not touched and the result is
    // false.
    return std::any_of(trades.begin(), trades.end(),
                       [&](const Trade& t) { return t.instrument != trades.front().instrument; });
}

std::string_view closeReasonText(const Trade& trade) {
    if (trade.closedByHand) {
        return "Closed";
    }
    return trade.status == TradeStatus::ClosedTp ? "TP Hit" : "SL Hit";
}

std::optional<double> resultInR(const Trade& trade) {
    if (!isClosed(trade) || !trade.initialRisk || *trade.initialRisk <= 0 || trade.qty <= 0) {
        return std::nullopt;
    }
    // The risk is per unit, so it is scaled by the quantity: P&L 30 with risk 5 and quantity 2 is
    // 3R.
    return trade.pnl.value_or(0.0) / (*trade.initialRisk * trade.qty);
}

std::optional<double> excursionInR(const Trade& trade, const std::optional<double>& excursion) {
    if (!excursion || !trade.initialRisk || *trade.initialRisk <= 0) {
        return std::nullopt;
    }
    // Unlike resultInR, the quantity plays no part here: the excursion is a price distance,
    // compared with the per-unit risk.
    return *excursion / *trade.initialRisk;
}

std::string journalTimeText(std::int64_t time) {
    const CivilTime c = civilFromSeconds(time);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(c.year),
                  c.month, c.day, c.hour, c.minute);
    return text;
}

std::string durationText(std::int64_t seconds) {
    // Negative durations show as "0m"; for example, 11100 seconds is 185 minutes and gives "3h
    // 05m", and 3120 minutes gives "2d 04h".
    const std::int64_t minutes = std::max<std::int64_t>(0, seconds) / 60;
    char text[48];
    if (minutes < 60) {
        std::snprintf(text, sizeof text, "%lldm", static_cast<long long>(minutes));
    } else if (minutes < 24 * 60) {
        std::snprintf(text, sizeof text, "%lldh %02lldm", static_cast<long long>(minutes / 60),
                      static_cast<long long>(minutes % 60));
    } else {
        std::snprintf(text, sizeof text, "%lldd %02lldh", static_cast<long long>(minutes / 1440),
                      static_cast<long long>(minutes % 1440 / 60));
    }
    return text;
}

std::string rText(double r) {
    const std::string digits = formatFixed(r, 2);
    // A value that compares ≥ 0 but formats with a leading '-' gets no '+' in front of it; for
    // example, 1.5 gives "+1.50R".
    return (r >= 0 && digits.front() != '-' ? "+" : "") + digits + "R";
}

}  // namespace kvale
