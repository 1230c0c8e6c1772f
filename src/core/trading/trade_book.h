// The book of operations on the trade list: pure functions from list to list.
#pragma once

#include <optional>
#include <string_view>

#include "core/data/candle.h"
#include "core/trading/trade.h"

namespace kvale {

/// Fields that `updateTrade` replaces; unset members stay as they are.
struct TradeFields {
    std::optional<double> entryPrice;
    std::optional<double> stopLoss;
    std::optional<double> takeProfit;
};

/// The operations on the trade list. Each returns the new list, or `trades` itself
/// (the same pointer) when nothing changed.
namespace tradebook {

/// Appends `trade` unchanged.
TradeList addTrade(const TradeList& trades, Trade trade);
/// Pending trades with this id become "cancelled".
TradeList cancelTrade(const TradeList& trades, std::string_view id);
/// Open trades with this id close as "closed_tp" at `price` and `time`, whatever the result,
/// marked as closed by hand.
TradeList closeTrade(const TradeList& trades, std::string_view id, double price, std::int64_t time);
/// Trades with this id take the given fields; no check, no evaluation.
TradeList updateTrade(const TradeList& trades, std::string_view id, const TradeFields& fields);
/// Trades with this id are removed, whatever their status.
TradeList deleteTrade(const TradeList& trades, std::string_view id);
/// Plays `bar` against every trade, each on its state from before this call. An order or
/// level inside the bar's range is done at its own price; one the bar opened past (a gap)
/// at the open. When the bar reaches both levels from an open between them, the stop-loss
/// is taken and the trade marked `bothLevelsReached`. Allocates nothing and returns
/// `trades` itself when no trade fills or closes.
TradeList evaluateTrades(const TradeList& trades, const Candle& bar);
/// Plays `count` one-minute bars from `first` (in time order) against the pending and
/// open trades of `instrument`, each trade on its own, with the rules of
/// `evaluateTrades`. A trade only meets minutes after its `entryTime` (its placement,
/// or its fill once filled), so a fill and its exit never fall on the same minute.
/// Returns `trades` itself when no trade fills or closes.
TradeList evaluateMinutes(const TradeList& trades, const Candle* first, std::size_t count,
                          std::string_view instrument);

}  // namespace tradebook

}  // namespace kvale
