// The trading journal's figures, shared by the journal dialog and its PDF.
#pragma once

#include <string_view>
#include <vector>

#include "core/trading/trade.h"

namespace kvale {

/// Summary of the closed trades ("closed_sl" and "closed_tp"); an absent P&L counts as 0.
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
};

/// The journal's figures over the whole trade list; pending, open and cancelled trades
/// take no part.
JournalStats computeJournalStats(const std::vector<Trade>& trades);

/// True when the trades name more than one instrument (a record without one counts as
/// one more), so that a list of them must say which trade is which.
bool spansInstruments(const std::vector<Trade>& trades);

/// How a closed trade ended: "TP Hit", "SL Hit", or "Closed" for a close by hand.
std::string_view closeReasonText(const Trade& trade);

}  // namespace kvale
