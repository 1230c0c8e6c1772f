// Simulated orders and positions: the trade record and its stored texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/candle.h"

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

/// "t_" + 8 random base-36 characters + the current time in milliseconds in base 36.
std::string newTradeId();

/// One order and, once filled, its position. Absent levels are nullopt; a level
/// of 0 is present (the overlay draws it) but, like an absent one, never triggers.
struct Trade {
    std::string id;
    TradeSide side = TradeSide::Long;
    OrderType orderType = OrderType::Market;
    TradeStatus status = TradeStatus::Open;
    // The placement until the order fills, then the fill.
    std::int64_t entryTime = 0;
    // When the order was placed; absent on records from before it was kept, whose
    // placement is taken to be `entryTime`.
    std::optional<std::int64_t> placedTime;
    double entryPrice = 0;
    std::optional<double> stopLoss;
    std::optional<double> takeProfit;
    double qty = 1;
    std::optional<std::int64_t> exitTime;
    std::optional<double> exitPrice;
    std::optional<double> pnl;
    // The instrument of the data the trade was made on. Empty on records from before
    // trades had one: those belong to every instrument.
    std::string instrument;
    // A close by hand keeps the stored status "closed_tp" that older readers expect;
    // this says the trader closed it, whatever its result.
    bool closedByHand = false;
    /// The decimals of the data the trade was placed on: its prices and P&L are shown
    /// with them whatever data is loaded later.
    int priceDecimals = 2;

    bool operator==(const Trade&) const = default;
};

/// True when the trade was made on `instrument`, or on no instrument in particular.
inline bool belongsTo(const Trade& trade, std::string_view instrument) {
    return trade.instrument.empty() || trade.instrument == instrument;
}

/// When the trade was placed: `placedTime`, or `entryTime` on older records.
inline std::int64_t placementTime(const Trade& trade) {
    return trade.placedTime.value_or(trade.entryTime);
}

/// True when the level exists and is not 0.
inline bool levelActive(const std::optional<double>& level) {
    return level.has_value() && *level != 0;
}

/// An immutable, shared trade list: "nothing changed" is pointer equality.
using TradeList = std::shared_ptr<const std::vector<Trade>>;

/// The empty list, shared.
TradeList emptyTradeList();

}  // namespace kvale
