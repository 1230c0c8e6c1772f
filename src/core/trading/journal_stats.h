// The trading journal's figures, shared by the journal dialog, its PDF and its CSV.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trading/trade.h"

namespace kvale {

/// Summary of the closed trades ("closed_sl" and "closed_tp"); an absent P&L counts as 0.
/// Amounts are in the price units of the trades' instrument: one record never mixes two
/// (see `journalsByInstrument`).
struct JournalStats {
    std::vector<Trade> closedTrades;  ///< in list order, oldest first
    int wins = 0;                     ///< P&L ≥ 0, so a P&L of exactly 0 is a win
    int losses = 0;                   ///< P&L < 0
    double totalPnl = 0;
    double winRate = 0;       ///< percent of closed trades that won; 0 when none closed
    double avgWin = 0;        ///< mean P&L of the wins; 0 when none
    double avgLoss = 0;       ///< |mean P&L of the losses|, never negative; 0 when none
    double profitFactor = 0;  ///< gross profit over gross loss; 0, not infinite, without losses
    /// Decimals of the P&L amounts: the finest of the closed trades' (2 without any), so a
    /// one-tick result of any of them shows.
    int amountDecimals = 2;

    /// Closed trades that had a stop-loss when they filled: the ones with a result in R.
    int tradesWithRisk = 0;
    double sumR = 0;
    double avgR = 0;  ///< the expectancy: sumR over tradesWithRisk, 0 without any

    /// Cumulative P&L after each closed trade, in the order they closed.
    std::vector<double> equity;
    /// Largest fall of `equity` from an earlier peak (the start, 0, is one), ≥ 0.
    double maxDrawdown = 0;
    /// That fall as a percentage of its peak; absent when the peak was not above 0.
    std::optional<double> maxDrawdownShare;
    /// Most losses in a row, in the order they closed.
    int longestLosingStreak = 0;
};

/// The journal's figures over the whole trade list; pending, open and cancelled trades
/// take no part. The caller keeps instruments apart.
JournalStats computeJournalStats(const std::vector<Trade>& trades);

/// One instrument's share of the journal.
struct InstrumentJournal {
    std::string instrument;  ///< empty for records from before trades named one
    JournalStats stats;
};

/// The journal split by instrument, in order of each instrument's first trade in the
/// list; an instrument without a closed trade still has its (empty) record.
std::vector<InstrumentJournal> journalsByInstrument(const std::vector<Trade>& trades);

/// The trades of `instrument` (and those that name none), in list order.
std::vector<Trade> tradesOfInstrument(const std::vector<Trade>& trades,
                                      std::string_view instrument);

/// The instruments the trades name, in order of first appearance, with `loaded` first
/// when it is not empty.
std::vector<std::string> journalInstruments(const std::vector<Trade>& trades,
                                            std::string_view loaded);

/// True when the trades name more than one instrument (a record without one counts as
/// one more), so that a list of them must say which trade is which.
bool spansInstruments(const std::vector<Trade>& trades);

/// How a closed trade ended: "TP Hit", "SL Hit", or "Closed" for a close by hand.
std::string_view closeReasonText(const Trade& trade);

/// The closed trade's result in R (P&L over the risk it was opened with); absent without
/// a stop-loss at its fill.
std::optional<double> resultInR(const Trade& trade);
/// An excursion (in price) in R of the trade's risk; absent without one.
std::optional<double> excursionInR(const Trade& trade, const std::optional<double>& excursion);

/// "2024-03-05 14:07" (UTC), the journal's time of an entry or exit.
std::string journalTimeText(std::int64_t time);
/// A trade's duration: "45m", "3h 05m", "2d 04h"; "0m" for less than a minute.
std::string durationText(std::int64_t seconds);
/// "+1.52R", "-1.00R".
std::string rText(double r);

}  // namespace kvale
