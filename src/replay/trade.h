// Simulated orders and positions, and the book of operations on their list.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/candle.h"

namespace kvale {

/// Buy ("long") or sell ("short").
enum class TradeSide { Long, Short };
/// How the order enters: at once ("market") or at its price ("limit", "stop").
enum class OrderType { Market, Limit, Stop };
/// Where the trade stands; "closed_sl", "closed_tp" and "cancelled" are final.
enum class TradeStatus { Pending, Open, ClosedSl, ClosedTp, Cancelled };

/// Stored texts: "long", "short".
std::string_view tradeSideId(TradeSide side);
std::optional<TradeSide> tradeSideFromId(std::string_view id);
/// Stored texts: "market", "limit", "stop".
std::string_view orderTypeId(OrderType type);
std::optional<OrderType> orderTypeFromId(std::string_view id);
/// Stored texts: "pending", "open", "closed_sl", "closed_tp", "cancelled".
std::string_view tradeStatusId(TradeStatus status);
std::optional<TradeStatus> tradeStatusFromId(std::string_view id);

/// One order and, once filled, its position. Absent levels are nullopt; a level
/// of 0 is present (the overlay draws it) but, like an absent one, never triggers.
struct Trade {
    std::string id;
    TradeSide side = TradeSide::Long;
    OrderType orderType = OrderType::Market;
    TradeStatus status = TradeStatus::Open;
    std::int64_t entryTime = 0;
    double entryPrice = 0;
    std::optional<double> stopLoss;
    std::optional<double> takeProfit;
    double qty = 1;
    std::optional<std::int64_t> exitTime;
    std::optional<double> exitPrice;
    std::optional<double> pnl;

    bool operator==(const Trade&) const = default;
};

/// True when the level exists and is not 0.
inline bool levelActive(const std::optional<double>& level) {
    return level.has_value() && *level != 0;
}

/// An immutable, shared trade list: "nothing changed" is pointer equality.
using TradeList = std::shared_ptr<const std::vector<Trade>>;

/// The empty list, shared.
TradeList emptyTradeList();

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
/// Open trades with this id close as "closed_tp" at `price` and `time`, whatever the result.
TradeList closeTrade(const TradeList& trades, std::string_view id, double price, std::int64_t time);
/// Trades with this id take the given fields; no check, no evaluation.
TradeList updateTrade(const TradeList& trades, std::string_view id, const TradeFields& fields);
/// Trades with this id are removed, whatever their status.
TradeList deleteTrade(const TradeList& trades, std::string_view id);
/// Plays `bar` against every trade, each on its state from before this call. Allocates
/// nothing and returns `trades` itself when no trade fills or closes.
TradeList evaluateTrades(const TradeList& trades, const Candle& bar);

}  // namespace tradebook

}  // namespace kvale
